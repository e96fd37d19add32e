#pragma once
// Namespace providers make namespaces of one kind by name ("scratch",
// "delta", "plugin", ...); the provider manager finds them by that name.
#include <tavixcore/Export.h>
#include <mutex>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// The virtual slot order is fixed (providers of other libraries implement it).
class TAVIXCORE_EXPORT INamespaceProvider {
public:
  virtual ~INamespaceProvider();
  // The name the manager finds the provider by; the text lives as long as
  // the provider.
  virtual const std::string& GetName(TContextMap context = TContextMap()) const = 0;
  virtual int GetType(TContextMap context = TContextMap()) const = 0;
  // A new namespace of this provider's kind; failures are TTAVIXException.
  virtual boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context = TContextMap()) const = 0;
  // A new namespace made with reference to another one.
  virtual boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace> ns,
                                                             TContextMap context) const = 0;
};

class TAVIXCORE_EXPORT INamespaceProviderManager {
public:
  virtual ~INamespaceProviderManager();
  // Keeps the provider under the name its GetName gives (asked with an empty
  // context); a later registration under the same name replaces the earlier
  // one. An empty pointer is refused with status 3.
  virtual void RegisterProvider(boost::shared_ptr<INamespaceProvider> provider) = 0;
  // Exact name; status 15 when no provider of that name is registered.
  virtual boost::shared_ptr<INamespaceProvider> GetProvider(const std::string& name) const = 0;
  // In registration order.
  virtual void EnumerateProviders(const TEnumerateCallback<INamespaceProvider>& callback) const = 0;
};

// The process's one provider manager; TRootObject::GetNamespaceProviderManager()
// returns the same object. It is made on first use and never destroyed, so
// load-time constructors of provider libraries can register before main()
// and nothing depends on the order of exit.
class TAVIXCORE_EXPORT TNamespaceProviderManager : public INamespaceProviderManager {
public:
  static boost::shared_ptr<TNamespaceProviderManager> GetInstance();

  void RegisterProvider(boost::shared_ptr<INamespaceProvider> provider) override;
  boost::shared_ptr<INamespaceProvider> GetProvider(const std::string& name) const override;
  void EnumerateProviders(const TEnumerateCallback<INamespaceProvider>& callback) const override;

private:
  TNamespaceProviderManager();
  ~TNamespaceProviderManager() override;
  TNamespaceProviderManager(const TNamespaceProviderManager&) = delete;
  TNamespaceProviderManager& operator=(const TNamespaceProviderManager&) = delete;

  struct TEntry {
    std::string name;
    boost::shared_ptr<INamespaceProvider> provider;
  };
  mutable std::mutex fLock;
  std::vector<TEntry> fProviders;
};

// How a provider library registers its provider, from its load-time
// constructor: `make` gives the provider (it runs here, so that a failure
// to make it is caught as well) and the process's manager keeps it. Nothing
// leaves it, since nothing may leave a load-time constructor: a failure is
// one Error log line, "Failed registering the <name> namespace provider"
// and its reason, and the answer false.
TAVIXCORE_EXPORT bool RegisterNamespaceProvider(const char* name,
                                                boost::shared_ptr<INamespaceProvider> (*make)()) noexcept;

} // namespace NQORVTAVIX20

// The load-time registration of a provider library's provider, at namespace
// scope of the library's source: TAVIX_NAMESPACE_PROVIDER("scratch", MakeProvider).
#define TAVIX_NAMESPACE_PROVIDER(name, make)                                                                           \
  namespace {                                                                                                          \
  [[maybe_unused]] const bool gNamespaceProviderRegistered = ::NQORVTAVIX20::RegisterNamespaceProvider(name, make);    \
  }
