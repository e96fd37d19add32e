#pragma once
// The common request handlers a diagnostics provider's MI functions forward
// to, the provider's kept broker first. They answer from the registry;
// creating, modifying, deleting, queries and References are refused (7).
// No exception leaves a handler: one that arises gives rc 1 with its text.
#include <cmpi/Cmpi.h>

#ifdef __cplusplus
extern "C" {
#endif

CMPIStatus DiagServiceProviderCommonCleanup(const CMPIBroker* broker, CMPIInstanceMI* mi, const CMPIContext* context,
                                            CMPIBoolean terminating);
CMPIStatus DiagServiceProviderCommonEnumInstanceNames(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                      const CMPIContext* context, const CMPIResult* result,
                                                      const CMPIObjectPath* classPath);
CMPIStatus DiagServiceProviderCommonEnumInstances(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                  const CMPIContext* context, const CMPIResult* result,
                                                  const CMPIObjectPath* classPath, const char** properties);
CMPIStatus DiagServiceProviderCommonGetInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                const CMPIContext* context, const CMPIResult* result,
                                                const CMPIObjectPath* path, const char** properties);
CMPIStatus DiagServiceProviderCommonCreateInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                   const CMPIContext* context, const CMPIResult* result,
                                                   const CMPIObjectPath* path, const CMPIInstance* instance);
CMPIStatus DiagServiceProviderCommonModifyInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                   const CMPIContext* context, const CMPIResult* result,
                                                   const CMPIObjectPath* path, const CMPIInstance* instance,
                                                   const char** properties);
CMPIStatus DiagServiceProviderCommonDeleteInstance(const CMPIBroker* broker, CMPIInstanceMI* mi,
                                                   const CMPIContext* context, const CMPIResult* result,
                                                   const CMPIObjectPath* path);
CMPIStatus DiagServiceProviderCommonExecQuery(const CMPIBroker* broker, CMPIInstanceMI* mi, const CMPIContext* context,
                                              const CMPIResult* result, const CMPIObjectPath* path, const char* query,
                                              const char* language);
CMPIStatus DiagServiceProviderCommonMethodCleanup(const CMPIBroker* broker, CMPIMethodMI* mi,
                                                  const CMPIContext* context, CMPIBoolean terminating);
CMPIStatus DiagServiceProviderCommonInvokeMethod(const CMPIBroker* broker, CMPIMethodMI* mi, const CMPIContext* context,
                                                 const CMPIResult* result, const CMPIObjectPath* path,
                                                 const char* method, const CMPIArgs* in, CMPIArgs* out);
CMPIStatus DiagServiceProviderCommonAssociators(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                const CMPIContext* context, const CMPIResult* result,
                                                const CMPIObjectPath* path, const char* assocClass,
                                                const char* resultClass, const char* role, const char* resultRole,
                                                const char** properties);
CMPIStatus DiagServiceProviderCommonAssociatorNames(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                    const CMPIContext* context, const CMPIResult* result,
                                                    const CMPIObjectPath* path, const char* assocClass,
                                                    const char* resultClass, const char* role, const char* resultRole);
CMPIStatus DiagServiceProviderCommonReferences(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                               const CMPIContext* context, const CMPIResult* result,
                                               const CMPIObjectPath* path, const char* resultClass, const char* role,
                                               const char** properties);
CMPIStatus DiagServiceProviderCommonReferenceNames(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                   const CMPIContext* context, const CMPIResult* result,
                                                   const CMPIObjectPath* path, const char* resultClass,
                                                   const char* role);
CMPIStatus DiagServiceProviderCommonAssociationCleanup(const CMPIBroker* broker, CMPIAssociationMI* mi,
                                                       const CMPIContext* context, CMPIBoolean terminating);

#ifdef __cplusplus
}
#endif
