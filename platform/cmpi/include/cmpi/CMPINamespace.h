#pragma once
// The "cmpi" namespace (libcmpi.nsp): CIM classes served by CMPI providers
// (lib*.cmpi.so beside the program), shown as object-model classes and
// instances.
//
// Allocation (provider "cmpi"): the context keys `repository` and `upcall`
// are uint64 addresses of boost::shared_ptr<ICIMNamespace> objects: the
// repository that holds the schema (copied at once; an empty one gets
// <program dir>/data/schema/ loaded) and the namespace the providers'
// up-calls (CBEnumInstances) go to, held weakly. A missing key gives 32,
// a zero address 3.
//
// A class is served by a provider when its `Provider` qualifier (own or
// inherited) names a file <program dir>/<value>.cmpi.so. The provider is
// loaded on the first request for one of its classes, and its factories
// run once per process. While a provider's factory or a request of it
// runs, a request reaching the same provider gets an empty answer or
// not-found (logged at Debug).
//
// Reads only: every write operation gives 31. Nothing is cached but the
// class objects (one per class) and the loaded providers.
//
// Callers cast the classes and instances they get to these types
// (boost::dynamic_pointer_cast), across libraries: their type information
// is exported.
#include <cmpi/Export.h>
#include <map>
#include <string>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/ForwardingModel.h>

namespace NQORVTAVIX20 {

class TCMPINamespace;

// A class of a "cmpi" namespace: the schema class, with instances from the
// class's provider. Class navigation stays in the namespace; the writes
// are refused (31).
class CMPI_EXPORT TCMPIClass : public TForwardingClass, public boost::enable_shared_from_this<TCMPIClass> {
public:
  TCMPIClass(const boost::shared_ptr<TCMPINamespace>& ns, const boost::shared_ptr<ICIMClass>& schemaClass);
  ~TCMPIClass() override;

  // The repository's class behind this one.
  const boost::shared_ptr<ICIMClass>& GetSchemaClass() const { return Inner(); }
  // The provider library serving the class; empty when none does.
  std::string GetProviderPath() const;

  // 15 once the namespace is gone.
  void Validate(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const override;
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                           TContextMap context = TContextMap()) override;
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context = TContextMap()) const override;
  void Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;
  // Asks the class's provider for the instance the reference names; 15 when
  // it has none (or the class has no provider).
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference,
                                              TContextMap context = TContextMap()) const override;
  // Asks the provider of the class, and with `deep` the provider of each
  // subclass (depth first), each with its own class.
  void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep,
                          TContextMap context = TContextMap()) override;
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override;
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override;

private:
  boost::shared_ptr<TCMPINamespace> Namespace() const;

  boost::weak_ptr<TCMPINamespace> fNamespace;
};

// An instance a provider delivered: a copy of its properties, read-only.
class CMPI_EXPORT TCMPIInstance : public ICIMInstance {
public:
  TCMPIInstance(const boost::shared_ptr<TCMPIClass>& cls,
                const std::vector<boost::shared_ptr<ICIMProperty>>& properties);
  ~TCMPIInstance() override;

  // Runs the CIM method of the instance's provider synchronously and gives
  // its return value (null when the provider returned none). A provider
  // status other than 0 throws TTAVIXException 3 (the status and its
  // message go to the core log).
  TCIMValue InvokeMethod(const std::string& name, const std::map<std::string, TCIMValue>& in,
                         TContextMap context = TContextMap());
  // As above, and `out` gets the output arguments the provider set (one
  // the object model has no value for is left out).
  TCIMValue InvokeMethod(const std::string& name, const std::map<std::string, TCIMValue>& in,
                         std::map<std::string, TCIMValue>* out, TContextMap context = TContextMap());

  void Validate(TContextMap context = TContextMap()) const override;
  void AddToNamespace(TContextMap context = TContextMap()) override;
  void RemoveFromNamespace(TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  TCIMReference GetReference(TContextMap context = TContextMap()) const override;
  // Names without regard to case.
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                    TContextMap context = TContextMap()) const override;
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context = TContextMap()) override;
  void EnumerateProperties(const TEnumerateCallback<ICIMProperty>& callback,
                           TContextMap context = TContextMap()) override;
  void Associators(const TEnumerateCallback<ICIMInstance>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMInstance>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;

private:
  boost::shared_ptr<TCMPIClass> fClass;
  std::vector<boost::shared_ptr<ICIMProperty>> fProperties;
};

} // namespace NQORVTAVIX20
