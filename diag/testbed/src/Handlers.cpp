// The common request handlers of the diagnostics providers.
#include <testbed/Handlers.h>

#include <exception>
#include <string>
#include <vector>
#include <cmpi/Guard.h>
#include <testbed/Constants.h>
#include <testbed/InstanceModel.h>

using namespace NQORVTAVIX20;

namespace {

// Answers the broker's instance, method and association requests from the instances held in
// InstanceRegistry. The extern "C" functions are the entry points; those that do real work run it
// in a lambda given to cmpiguard::GuardedStatus, while cleanup calls and unsupported operations
// return a fixed status. Enumeration and lookup hand out the registry's stored CMPI instances, and
// method calls go on to the model registered under the object path. Both association requests
// share AssociatorsImpl and differ only in the function that writes each match to the result.
CMPIStatus StatusOf(CMPIrc rc) {
  CMPIStatus s = {rc, nullptr};
  return s;
}

bool IsRef(const CMPIData& d) {
  return d.type == CMPI_ref && !(d.state & (CMPI_nullValue | CMPI_notFound)) && d.value.ref;
}

// The two function types are the variable parts of the association search: TMatch decides whether
// a reference fits the given text, and TReturn writes an accepted candidate to the result.
typedef bool (*TMatch)(const CMPIBroker*, const CMPIObjectPath*, const std::string&);
typedef void (*TReturn)(const CMPIResult*, CMPIInstance*);

// Compares the stripped path texts character by character. Host and namespace are cut off by
// GetObjectPathString, but the order of the keys still matters, so both sides have to come from
// that function.
bool IsRefInstanceMatch(const CMPIBroker* broker, const CMPIObjectPath* path, const std::string& text) {
  const std::string refText = CMPIUtil::GetObjectPathString(path);
  TestbedLog(broker, CMPI_DEV_DEBUG, "$$$$ IsRefInstanceMatch");
  TestbedLog(broker, CMPI_DEV_DEBUG, refText);
  TestbedLog(broker, CMPI_DEV_DEBUG, text);
  return refText == text;
}

// The broker decides with its schema, so a reference to a subclass of className matches as well. A
// comparison of names would miss those.
bool IsRefClassMatch(const CMPIBroker* broker, const CMPIObjectPath* path, const std::string& className) {
  return CMClassPathIsA(broker, path, className.c_str(), nullptr) != 0;
}

// Tells whether the instance refers to the target, where match gives the target text its meaning:
// an object path with IsRefInstanceMatch, a class name with IsRefClassMatch.
bool HasReferenceTo(const CMPIBroker* broker, CMPIInstance* instance, const std::string& target,
                    const char* propertyName, TMatch match) {
  // A named property is the only one looked at, so a fitting reference under another name does not
  // count. With a null name each property is tried until one fits.
  if (propertyName) {
    CMPIData d = CMGetProperty(instance, propertyName, nullptr);
    return IsRef(d) && match(broker, d.value.ref, target);
  }
  const CMPICount count = CMGetPropertyCount(instance, nullptr);
  for (CMPICount i = 0; i < count; ++i) {
    CMPIData d = CMGetPropertyAt(instance, i, nullptr, nullptr);
    if (IsRef(d) && match(broker, d.value.ref, target))
      return true;
  }
  return false;
}

void ReturnInstance(const CMPIResult* result, CMPIInstance* instance) { CMReturnInstance(result, instance); }

// An instance that yields no path is left out and the remaining results still go through.
void ReturnObjectPath(const CMPIResult* result, CMPIInstance* instance) {
  CMPIObjectPath* path = CMGetObjectPath(instance, nullptr);
  if (path)
    CMReturnObjectPath(result, path);
}

// Goes through the registered instances of assocClass and keeps those that refer to source,
// through role if given, and, when resultClass is given, also hold a reference of that class,
// through resultRole if given. A null filter widens the search; a null assocClass gives an empty
// but completed result.
void AssociatorsImpl(const CMPIBroker* broker, const CMPIResult* result, const CMPIObjectPath* source,
                     const char* assocClass, const char* resultClass, const char* role, const char* resultRole,
                     TReturn giveBack) {
  // Without an association class there are no candidates to look at.
  if (assocClass) {
    // Converted once up front, because each candidate's references are compared with this same
    // text.
    const std::string sourceText = CMPIUtil::GetObjectPathString(source);
    std::vector<CMPIInstance*> candidates;
    // Only instances filed under exactly this class name are found, apart from letter case; those
    // of its subclasses are kept under their own names.
    InstanceRegistry::Singleton()->GetCMPIInstances(broker, std::string(assocClass), candidates);
    for (CMPIInstance* candidate : candidates) {
      if (!HasReferenceTo(broker, candidate, sourceText, role, IsRefInstanceMatch))
        continue;
      // Without a resultClass this test is skipped altogether, and resultRole then has no effect.
      if (resultClass && !HasReferenceTo(broker, candidate, std::string(resultClass), resultRole, IsRefClassMatch))
        continue;
      giveBack(result, candidate);
    }
  }
  // Reached with and without matches, so the broker is told that the result is complete even when
  // it is empty.
  CMReturnDone(result);
}

// Lists the paths of the class named by classPath, in the order GetCMPIInstances gives. An unknown
// class leaves the vector empty, which is a valid answer with no entries.
CMPIStatus EnumerateNames(const CMPIBroker* broker, const CMPIResult* result, const CMPIObjectPath* classPath) {
  TestbedLog(broker, CMPI_DEV_DEBUG, "+++ EnumInstanceNames");
  CMPIStatus status = StatusOf(CMPI_RC_OK);
  std::vector<CMPIInstance*> instances;
  InstanceRegistry::Singleton()->GetCMPIInstances(broker, classPath, instances);
  for (CMPIInstance* instance : instances) {
    CMPIObjectPath* path = CMGetObjectPath(instance, &status);
    if (path)
      CMReturnObjectPath(result, path);
  }
  CMReturnDone(result);
  return status;
}

} // namespace

extern "C" {

// Nothing is released at cleanup: the registry and its instances are kept for the life of the
// process and are shared by the handlers here.
CMPIStatus DiagServiceProviderCommonCleanup(const CMPIBroker*, CMPIInstanceMI*, const CMPIContext*, CMPIBoolean) {
  return StatusOf(CMPI_RC_OK);
}

CMPIStatus DiagServiceProviderCommonEnumInstanceNames(const CMPIBroker* broker, CMPIInstanceMI*, const CMPIContext*,
                                                      const CMPIResult* result, const CMPIObjectPath* classPath) {
  // The lambda captures the parameters by reference and so must not be kept beyond this call.
  return cmpiguard::GuardedStatus(broker, "testbed", "EnumInstanceNames",
                                  [&] { return EnumerateNames(broker, result, classPath); });
}

// The property list is not used, so instances go back with all their properties.
CMPIStatus DiagServiceProviderCommonEnumInstances(const CMPIBroker* broker, CMPIInstanceMI*, const CMPIContext*,
                                                  const CMPIResult* result, const CMPIObjectPath* classPath,
                                                  const char**) {
  return cmpiguard::GuardedStatus(broker, "testbed", "EnumInstances", [&] {
    TestbedLog(broker, CMPI_DEV_DEBUG, "+++ EnumInstances");
    std::vector<CMPIInstance*> instances;
    InstanceRegistry::Singleton()->GetCMPIInstances(broker, classPath, instances);
    for (CMPIInstance* instance : instances)
      CMReturnInstance(result, instance);
    CMReturnDone(result);
    return StatusOf(CMPI_RC_OK);
  });
}

// Finds one instance by the text of its path. Unlike an enumeration, which may be empty, a miss
// here is an error and nothing is written to the result.
CMPIStatus DiagServiceProviderCommonGetInstance(const CMPIBroker* broker, CMPIInstanceMI*, const CMPIContext*,
                                                const CMPIResult* result, const CMPIObjectPath* path, const char**) {
  return cmpiguard::GuardedStatus(broker, "testbed", "GetInstance", [&] {
    TestbedLog(broker, CMPI_DEV_DEBUG, "+++ GetInstance");
    CMPIInstance* instance = InstanceRegistry::Singleton()->GetCMPIInstance(broker, path);
    if (!instance)
      return cmpiguard::FailedStatus(broker, "Could not find or construct instance");
    CMReturnInstance(result, instance);
    CMReturnDone(result);
    return StatusOf(CMPI_RC_OK);
  });
}

// Clients cannot add instances. They enter the registry through its Register methods, called from
// the provider side.
CMPIStatus DiagServiceProviderCommonCreateInstance(const CMPIBroker*, CMPIInstanceMI*, const CMPIContext*,
                                                   const CMPIResult*, const CMPIObjectPath*, const CMPIInstance*) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonModifyInstance(const CMPIBroker*, CMPIInstanceMI*, const CMPIContext*,
                                                   const CMPIResult*, const CMPIObjectPath*, const CMPIInstance*,
                                                   const char**) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonDeleteInstance(const CMPIBroker*, CMPIInstanceMI*, const CMPIContext*,
                                                   const CMPIResult*, const CMPIObjectPath*) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonExecQuery(const CMPIBroker*, CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                              const CMPIObjectPath*, const char*, const char*) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonMethodCleanup(const CMPIBroker*, CMPIMethodMI*, const CMPIContext*, CMPIBoolean) {
  return StatusOf(CMPI_RC_OK);
}

// The registry finds the model by the object path and the model judges the method name, so an
// unknown object and an unknown method give different error codes.
CMPIStatus DiagServiceProviderCommonInvokeMethod(const CMPIBroker* broker, CMPIMethodMI*, const CMPIContext* context,
                                                 const CMPIResult* result, const CMPIObjectPath* path,
                                                 const char* method, const CMPIArgs* in, CMPIArgs* out) {
  return cmpiguard::GuardedStatus(broker, "testbed", "InvokeMethod", [&] {
    TestbedLog(broker, CMPI_DEV_DEBUG, "+++ InvokeMethod");
    // A null method name becomes an empty string, because building a std::string from a null
    // pointer is undefined. DiagService then answers it with CMPI_RC_ERR_METHOD_NOT_FOUND.
    return InstanceRegistry::Singleton()->InvokeMethod(broker, context, result, path, std::string(method ? method : ""),
                                                       in, out);
  });
}

// The property list is ignored. Any of the four filters may be null, and AssociatorsImpl gives
// each null its meaning.
CMPIStatus DiagServiceProviderCommonAssociators(const CMPIBroker* broker, CMPIAssociationMI*, const CMPIContext*,
                                                const CMPIResult* result, const CMPIObjectPath* path,
                                                const char* assocClass, const char* resultClass, const char* role,
                                                const char* resultRole, const char**) {
  return cmpiguard::GuardedStatus(broker, "testbed", "Associators", [&] {
    AssociatorsImpl(broker, result, path, assocClass, resultClass, role, resultRole, ReturnInstance);
    return StatusOf(CMPI_RC_OK);
  });
}

// Applies the same selection as Associators, so both list the same candidates in the same order;
// only ReturnObjectPath takes the place of ReturnInstance.
CMPIStatus DiagServiceProviderCommonAssociatorNames(const CMPIBroker* broker, CMPIAssociationMI*, const CMPIContext*,
                                                    const CMPIResult* result, const CMPIObjectPath* path,
                                                    const char* assocClass, const char* resultClass, const char* role,
                                                    const char* resultRole) {
  return cmpiguard::GuardedStatus(broker, "testbed", "AssociatorNames", [&] {
    AssociatorsImpl(broker, result, path, assocClass, resultClass, role, resultRole, ReturnObjectPath);
    return StatusOf(CMPI_RC_OK);
  });
}

CMPIStatus DiagServiceProviderCommonReferences(const CMPIBroker*, CMPIAssociationMI*, const CMPIContext*,
                                               const CMPIResult*, const CMPIObjectPath*, const char*, const char*,
                                               const char**) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonReferenceNames(const CMPIBroker*, CMPIAssociationMI*, const CMPIContext*,
                                                   const CMPIResult*, const CMPIObjectPath*, const char*, const char*) {
  return StatusOf(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIStatus DiagServiceProviderCommonAssociationCleanup(const CMPIBroker*, CMPIAssociationMI*, const CMPIContext*,
                                                       CMPIBoolean) {
  return StatusOf(CMPI_RC_OK);
}

} // extern "C"
