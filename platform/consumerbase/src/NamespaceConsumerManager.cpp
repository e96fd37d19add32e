#include <consumerbase/NamespaceConsumerManager.h>

#include <dlfcn.h>
#include <exception>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// The factory's object belongs to its library, which is never unloaded.
struct TBorrowed {
  void operator()(INamespaceConsumer*) const {}
};

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

std::string LoaderText() {
  const char* text = ::dlerror();
  return text ? text : "unknown loader error";
}

} // namespace

boost::shared_ptr<TNamespaceConsumerManager> TNamespaceConsumerManager::GetInstance() {
  // Never destroyed: a consumer may still be asked for from a static
  // destructor, and the borrowed pointers need no clean-up.
  static boost::shared_ptr<TNamespaceConsumerManager>* instance =
      new boost::shared_ptr<TNamespaceConsumerManager>(new TNamespaceConsumerManager);
  return *instance;
}

std::string TNamespaceConsumerManager::LibraryPath(const std::string& name) {
  return TOSSpecific::GetTAVIXRootPath() + TOSSpecific::kFileSeparator + "lib" + name + ".nsc.so";
}

boost::shared_ptr<INamespaceConsumer> TNamespaceConsumerManager::GetConsumer(const std::string& name) {
  auto known = fConsumers.find(name);
  if (known != fConsumers.end())
    return known->second;

  // The name becomes part of a file name: it must not lead out of the
  // program directory nor be cut short by a NUL.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    Log(ILogger::eError, "Invalid namespace consumer name '" + name + "'");
    return boost::shared_ptr<INamespaceConsumer>();
  }

  std::string path = LibraryPath(name);
  // Never closed: the consumer object lives inside the library.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Log(ILogger::eDebug, "Namespace consumer '" + name + "' not loaded: " + LoaderText());
    return boost::shared_ptr<INamespaceConsumer>();
  }

  std::string symbol = name + "_CreateINamespaceConsumer";
  ::dlerror();
  void* address = ::dlsym(library, symbol.c_str());
  if (!address) {
    Log(ILogger::eError, "Namespace consumer library " + path + " has no " + symbol + ": " + LoaderText());
    return boost::shared_ptr<INamespaceConsumer>();
  }

  TCreateINamespaceConsumerFunc create = reinterpret_cast<TCreateINamespaceConsumerFunc>(address);
  INamespaceConsumer* consumer = nullptr;
  try {
    consumer = create();
  } catch (const TTAVIXException& e) {
    Log(ILogger::eError, symbol + " failed: " + e.what());
  } catch (const std::exception& e) {
    Log(ILogger::eError, symbol + " failed: " + e.what());
  } catch (...) {
    Log(ILogger::eError, symbol + " failed with an unknown exception");
  }
  if (!consumer)
    Log(ILogger::eError, symbol + " gave no consumer");

  // Kept even when empty: the factory is asked once per name.
  boost::shared_ptr<INamespaceConsumer> result;
  if (consumer)
    result.reset(consumer, TBorrowed());
  fConsumers[name] = result;
  return result;
}

} // namespace NQORVTAVIX20
