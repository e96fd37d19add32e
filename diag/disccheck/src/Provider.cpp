// Entry points of the optical diagnostics provider: the three factories and
// the function tables, whose functions hand every request with the latest
// broker to the framework's common handlers.
#include <testbed/Handlers.h>
#include "OpticalServices.h"

using namespace NQORVTAVIX20;

extern "C" {
// Null until a factory below has run. The forwarding functions read it at each call, so a later
// factory call changes the broker for all three tables at once. The services also log through it
// and test it for null first.
__attribute__((visibility("default"))) const CMPIBroker* broker = nullptr;
}

namespace {

// The flag t tells whether the broker is shutting down; it is passed on, and the handler's status
// is returned unchanged.
CMPIStatus DiagServiceProviderCleanup(CMPIInstanceMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonCleanup(broker, mi, c, t);
}
// Yields object paths only, so unlike the next function it takes no property list.
CMPIStatus DiagServiceProviderEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                                const CMPIObjectPath* op) {
  return DiagServiceProviderCommonEnumInstanceNames(broker, mi, c, r, op);
}
// The list p names the wanted properties, and in CMPI a null list means no restriction. It is
// passed on as it came, so any filtering is left to the handler.
CMPIStatus DiagServiceProviderEnumInstances(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                            const CMPIObjectPath* op, const char** p) {
  return DiagServiceProviderCommonEnumInstances(broker, mi, c, r, op, p);
}
// Has the same signature as the enumeration above, but op names one instance here instead of a
// class.
CMPIStatus DiagServiceProviderGetInstance(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                          const CMPIObjectPath* op, const char** p) {
  return DiagServiceProviderCommonGetInstance(broker, mi, c, r, op, p);
}
// The path op and the instance i are separate arguments, and both go on unchecked.
CMPIStatus DiagServiceProviderCreateInstance(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                             const CMPIObjectPath* op, const CMPIInstance* i) {
  return DiagServiceProviderCommonCreateInstance(broker, mi, c, r, op, i);
}
// Here p limits which properties of i are to be changed, not which ones are returned.
CMPIStatus DiagServiceProviderModifyInstance(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                             const CMPIObjectPath* op, const CMPIInstance* i, const char** p) {
  return DiagServiceProviderCommonModifyInstance(broker, mi, c, r, op, i, p);
}
CMPIStatus DiagServiceProviderDeleteInstance(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                             const CMPIObjectPath* op) {
  return DiagServiceProviderCommonDeleteInstance(broker, mi, c, r, op);
}
// q is the query text and l the name of its language.
CMPIStatus DiagServiceProviderExecQuery(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r,
                                        const CMPIObjectPath* op, const char* q, const char* l) {
  return DiagServiceProviderCommonExecQuery(broker, mi, c, r, op, q, l);
}
CMPIStatus DiagServiceProviderMethodCleanup(CMPIMethodMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonMethodCleanup(broker, mi, c, t);
}
// m selects the method by name, so one entry serves every method of the class. Results travel two
// ways: through r and through the out arguments.
CMPIStatus DiagServiceProviderInvokeMethod(CMPIMethodMI* mi, const CMPIContext* c, const CMPIResult* r,
                                           const CMPIObjectPath* op, const char* m, const CMPIArgs* in,
                                           CMPIArgs* out) {
  return DiagServiceProviderCommonInvokeMethod(broker, mi, c, r, op, m, in, out);
}
CMPIStatus DiagServiceProviderAssociationCleanup(CMPIAssociationMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonAssociationCleanup(broker, mi, c, t);
}
// The filters run in the order association class, result class, role, result role. All four are
// plain strings, so the compiler would not notice two of them swapped.
CMPIStatus DiagServiceProviderAssociators(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                                          const CMPIObjectPath* op, const char* a, const char* rc, const char* ro,
                                          const char* rr, const char** p) {
  return DiagServiceProviderCommonAssociators(broker, mi, c, r, op, a, rc, ro, rr, p);
}
// The same four filters as above, without a property list because only paths are returned.
CMPIStatus DiagServiceProviderAssociatorNames(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                                              const CMPIObjectPath* op, const char* a, const char* rc,
                                              const char* ro, const char* rr) {
  return DiagServiceProviderCommonAssociatorNames(broker, mi, c, r, op, a, rc, ro, rr);
}
// The association itself is the result here, so rc filters the association class and there is no
// separate association or result role argument.
CMPIStatus DiagServiceProviderReferences(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                                         const CMPIObjectPath* op, const char* rc, const char* ro, const char** p) {
  return DiagServiceProviderCommonReferences(broker, mi, c, r, op, rc, ro, p);
}
CMPIStatus DiagServiceProviderReferenceNames(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                                             const CMPIObjectPath* op, const char* rc, const char* ro) {
  return DiagServiceProviderCommonReferenceNames(broker, mi, c, r, op, rc, ro);
}

// Filled by position, so the order must follow CMPIInstanceMIFT. Several entries share a
// signature, such as EnumInstances with GetInstance and EnumInstanceNames with DeleteInstance;
// swapping them would compile and answer the wrong request.
const CMPIInstanceMIFT instMIFT__ = {CMPI_VERSION,
                                     CMPI_VERSION,
                                     "instancedisccheck",
                                     DiagServiceProviderCleanup,
                                     DiagServiceProviderEnumInstanceNames,
                                     DiagServiceProviderEnumInstances,
                                     DiagServiceProviderGetInstance,
                                     DiagServiceProviderCreateInstance,
                                     DiagServiceProviderModifyInstance,
                                     DiagServiceProviderDeleteInstance,
                                     DiagServiceProviderExecQuery};
const CMPIMethodMIFT methMIFT__ = {CMPI_VERSION, CMPI_VERSION, "methoddisccheck",
                                   DiagServiceProviderMethodCleanup, DiagServiceProviderInvokeMethod};
// The four query functions differ in their signatures, so a wrong order here fails to compile.
const CMPIAssociationMIFT assocMIFT__ = {CMPI_VERSION,
                                         CMPI_VERSION,
                                         "associationdisccheck",
                                         DiagServiceProviderAssociationCleanup,
                                         DiagServiceProviderAssociators,
                                         DiagServiceProviderAssociatorNames,
                                         DiagServiceProviderReferences,
                                         DiagServiceProviderReferenceNames};
// The handle is null because the provider keeps no state per handle. These three objects are
// static: the factories return the same address at each call, and nobody may free it.
CMPIInstanceMI instanceMI = {nullptr, &instMIFT__};
CMPIMethodMI methodMI = {nullptr, &methMIFT__};
CMPIAssociationMI associationMI = {nullptr, &assocMIFT__};

} // namespace

extern "C" {

// CMPI brokers find the factory by its symbol, built from the provider name and
// _Create_InstanceMI, hence the C linkage and the default visibility. Renaming it would keep the
// provider from loading.
__attribute__((visibility("default"))) CMPIInstanceMI* disccheck_Create_InstanceMI(const CMPIBroker* b,
                                                                                       const CMPIContext* ctx) {
  // Set before the registration, so that code reached from there already finds the new broker.
  broker = b;
  OpticalInstanceImpl::Initialize(broker, ctx);
  return &instanceMI;
}

// Registers nothing: the services are set up by the instance factory alone. The context is unused.
__attribute__((visibility("default"))) CMPIMethodMI* disccheck_Create_MethodMI(const CMPIBroker* b,
                                                                                   const CMPIContext*) {
  broker = b;
  return &methodMI;
}

// Like the method factory, it only renews the broker and returns its static object.
__attribute__((visibility("default"))) CMPIAssociationMI* disccheck_Create_AssociationMI(const CMPIBroker* b,
                                                                                             const CMPIContext*) {
  broker = b;
  return &associationMI;
}

} // extern "C"
