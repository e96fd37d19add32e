/*
 * Declares C-linkage entry points that put the CMPI instance, method and association calls of a
 * provider onto the one process-wide InstanceRegistry. Each takes the arguments of the matching MI
 * function with the broker added in front, so a provider's function table needs a small forwarding
 * function per entry that supplies the broker. Instances must be registered before a request can
 * find them. All three MI kinds share that registry, so a record added by a method call is there
 * for a later instance request.
 */
#pragma once
// The common request handlers a diagnostics provider's MI functions forward
// to, the provider's kept broker first. They answer from the registry;
// creating, modifying, deleting, queries and References are refused (7).
// No exception leaves a handler: one that arises gives rc 1 with its text.
#include <testbed/Export.h>
#include <cmpi/Cmpi.h>

#ifdef __cplusplus
extern "C" {
#endif

// C linkage rules out overloading, so the three MI kinds have cleanup functions under different
// names. They share one registry, which offers no removal: cleaning up one MI must not take away
// instances the others still serve.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonCleanup(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                           const CMPIContext* context, CMPIBoolean terminating);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonEnumInstanceNames(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                                     const CMPIContext* context,
                                                                     const CMPIResult* result,
                                                                     const CMPIObjectPath* classPath);
// The registry lists a class in path-text order, byte by byte, so a Name of "T10" comes before
// "T2". When the class's first record has an EnumOrder, that number decides instead, and an
// instance without one sorts last as 4294967295.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonEnumInstances(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                                 const CMPIContext* context, const CMPIResult* result,
                                                                 const CMPIObjectPath* classPath,
                                                                 const char** properties);
// The lookup key is the path text without host and namespace. The class name matches in any case,
// but key values must match byte for byte: "disk0" does not find "Disk0".
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonGetInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                               const CMPIContext* context, const CMPIResult* result,
                                                               const CMPIObjectPath* path, const char** properties);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonCreateInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                                  const CMPIContext* context, const CMPIResult* result,
                                                                  const CMPIObjectPath* path,
                                                                  const CMPIInstance* instance);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonModifyInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                                  const CMPIContext* context, const CMPIResult* result,
                                                                  const CMPIObjectPath* path,
                                                                  const CMPIInstance* instance,
                                                                  const char** properties);
// DiagService relies on records staying registered. Once a clock tick has used ":2" and ":3", its
// next run starts trying at ":4" without testing the lower suffixes again.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonDeleteInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                                  const CMPIContext* context, const CMPIResult* result,
                                                                  const CMPIObjectPath* path);
// The registry finds instances by class or by path and has no search by property value, so a
// caller has to enumerate a class and filter the result itself.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonExecQuery(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                             const CMPIContext* context, const CMPIResult* result,
                                                             const CMPIObjectPath* path, const char* query,
                                                             const char* language);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonMethodCleanup(const CMPIBroker* broker, CMPIMethodMI* mi,
                                                                 const CMPIContext* context, CMPIBoolean terminating);
// Status 0 does not mean that a test passed: DiagService hands the test's own code back as the
// uint32 return value, and the details are in the record that the output argument refers to.
// Nonzero statuses from below include 6 for an unregistered path, 17 for an unknown method name
// and 4 for a missing or non-reference ManagedElement.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonInvokeMethod(const CMPIBroker* broker, CMPIMethodMI* mi,
                                                                const CMPIContext* context, const CMPIResult* result,
                                                                const CMPIObjectPath* path, const char* method,
                                                                const CMPIArgs* in, CMPIArgs* out);
// By CMPI convention a null class or role means no restriction. Starting from a service path, role
// "ServiceProvided" with resultRole "UserOfService" asks for the devices tied to that service.
// Those devices come from the broker's enumeration and are not registered by the factories, unlike
// the associations themselves.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonAssociators(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                               const CMPIContext* context, const CMPIResult* result,
                                                               const CMPIObjectPath* path, const char* assocClass,
                                                               const char* resultClass, const char* role,
                                                               const char* resultRole, const char** properties);
// Takes the same four filters as Associators but no property list, because the results are object
// paths.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonAssociatorNames(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                                   const CMPIContext* context, const CMPIResult* result,
                                                                   const CMPIObjectPath* path, const char* assocClass,
                                                                   const char* resultClass, const char* role,
                                                                   const char* resultRole);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonReferences(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                              const CMPIContext* context, const CMPIResult* result,
                                                              const CMPIObjectPath* path, const char* resultClass,
                                                              const char* role, const char** properties);
// Concerns the association objects that point at the path, not the objects at their far end. That
// is why resultClass here names an association class and there is no assocClass or resultRole.
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonReferenceNames(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                                  const CMPIContext* context, const CMPIResult* result,
                                                                  const CMPIObjectPath* path, const char* resultClass,
                                                                  const char* role);
TESTBED_EXPORT CMPIStatus DiagServiceProviderCommonAssociationCleanup(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                                      const CMPIContext* context,
                                                                      CMPIBoolean terminating);

#ifdef __cplusplus
}
#endif
