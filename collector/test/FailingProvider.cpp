// A namespace provider that takes the place of "union", "scratch" or "cmpi"
// and fails, for the tests of the diagnostics run's allocation failures.
// Its file name sorts after the real providers', so it is loaded last and
// its registration replaces theirs. What it does is set by
//   TAVIX_TEST_FAILING_NSP  "<provider> throw": an allocation throws
//                           TTAVIXException with status 27 (access denied);
//                           "<provider> empty": it returns no namespace.
// The stand-in for "scratch" fails only for an empty context and hands
// every other allocation to the real provider: the collector's own
// repositories are made with a context and must still be there.
#include <cstdlib>
#include <string>

#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace {

using namespace NQORVTAVIX20;

class TFailingProvider : public INamespaceProvider {
public:
  TFailingProvider(const std::string& name, bool empty, boost::shared_ptr<INamespaceProvider> real)
      : fName(name), fEmpty(empty), fReal(real) {}

  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap context) const override { return fReal ? fReal->GetType(context) : 0; }

  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context) const override {
    if (fReal && !context.empty())
      return fReal->AllocateNamespace(context);
    if (fEmpty)
      return boost::shared_ptr<ICIMNamespace>();
    throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
  }

  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace> ns,
                                                     TContextMap context) const override {
    if (fReal)
      return fReal->AllocateNamespace(ns, context);
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
  }

private:
  std::string fName;
  bool fEmpty;
  boost::shared_ptr<INamespaceProvider> fReal;
};

struct TRegistration {
  TRegistration() {
    const char* setting = std::getenv("TAVIX_TEST_FAILING_NSP");
    if (!setting)
      return;
    const std::string text = setting;
    const std::string::size_type blank = text.find(' ');
    const std::string name = text.substr(0, blank);
    const bool empty = blank != std::string::npos && text.substr(blank + 1) == "empty";
    // Nothing may leave a load-time constructor.
    try {
      boost::shared_ptr<INamespaceProviderManager> manager = TRootObject::GetNamespaceProviderManager();
      boost::shared_ptr<INamespaceProvider> real;
      if (name == "scratch")
        real = manager->GetProvider(name);
      manager->RegisterProvider(boost::shared_ptr<INamespaceProvider>(new TFailingProvider(name, empty, real)));
    } catch (const std::exception& e) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError,
                                             std::string("Failed registering the failing provider: ") + e.what());
    }
  }
} gRegistration;

} // namespace
