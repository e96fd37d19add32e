/*
 * Keeps the process's namespace providers by name in one shared manager. RegisterNamespaceProvider
 * makes a provider and hands it to that manager, turning an exception on the way into a logged
 * error and a false result. fLock guards the list, but provider code and callbacks run outside it,
 * so that they may call the manager themselves without a deadlock.
 */
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

TNamespaceProviderManager::TNamespaceProviderManager() {}
TNamespaceProviderManager::~TNamespaceProviderManager() {}

namespace {
// Lets a shared pointer refer to the manager without ever deleting it, whatever the reference
// count does.
struct TKeepForever {
  void operator()(TNamespaceProviderManager*) const {}
};
} // namespace

boost::shared_ptr<TNamespaceProviderManager> TNamespaceProviderManager::GetInstance() {
  // Never destroyed: providers register from load-time constructors and may
  // be asked for while other libraries' static objects go away.
  static const boost::shared_ptr<TNamespaceProviderManager>* const manager =
      new boost::shared_ptr<TNamespaceProviderManager>(new TNamespaceProviderManager(), TKeepForever());
  return *manager;
}

void TNamespaceProviderManager::RegisterProvider(boost::shared_ptr<INamespaceProvider> provider) {
  if (!provider)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  const std::string name = provider->GetName(TContextMap());
  std::lock_guard<std::mutex> guard(fLock);
  for (TEntry& entry : fProviders) {
    // A name registered again gets the new provider in its old place, so the order stays and no
    // second entry appears.
    if (entry.name == name) {
      entry.provider = provider;
      return;
    }
  }
  fProviders.push_back(TEntry{name, provider});
}

boost::shared_ptr<INamespaceProvider> TNamespaceProviderManager::GetProvider(const std::string& name) const {
  std::lock_guard<std::mutex> guard(fLock);
  // Names are compared exactly here, case included.
  for (const TEntry& entry : fProviders)
    if (entry.name == name)
      return entry.provider;
  throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
}

void TNamespaceProviderManager::EnumerateProviders(const TEnumerateCallback<INamespaceProvider>& callback) const {
  // The callbacks work from a copy: it keeps the listed providers alive, and one registered
  // meanwhile is not visited in this round.
  std::vector<boost::shared_ptr<INamespaceProvider>> providers;
  {
    std::lock_guard<std::mutex> guard(fLock);
    for (const TEntry& entry : fProviders)
      providers.push_back(entry.provider);
  }
  for (const boost::shared_ptr<INamespaceProvider>& p : providers)
    if (!callback(p))
      return;
}

namespace {

// The reason may be null, for an exception that carries no text; the message then ends after the
// provider's name and kind.
void LogFailedRegistration(const char* name, const char* reason) noexcept {
  try {
    std::string text = std::string("Failed registering the ") + name + " namespace provider";
    if (reason)
      text += std::string(": ") + reason;
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  } catch (...) {
    // Out of memory while loading: nothing to say it with.
  }
}

} // namespace

bool RegisterNamespaceProvider(const char* name, boost::shared_ptr<INamespaceProvider> (*make)()) noexcept {
  try {
    // make() is called inside the try as well, since an exception leaving this noexcept function
    // would end the process.
    TNamespaceProviderManager::GetInstance()->RegisterProvider(make());
    return true;
  } catch (const std::exception& e) {
    LogFailedRegistration(name, e.what());
  } catch (...) {
    LogFailedRegistration(name, nullptr);
  }
  return false;
}

boost::shared_ptr<INamespaceProviderManager> TRootObject::GetNamespaceProviderManager() {
  return TNamespaceProviderManager::GetInstance();
}

} // namespace NQORVTAVIX20
