// A namespace-provider library for tests only. Loaded after the real ones
// (its file name sorts last), it takes over one provider and makes one of
// its allocations go wrong, as TAVIX_TEST_FAIL_NAMESPACE says:
//   "<provider> <n> <status>"            the n-th allocation throws that
//                                        status (0: answers with nothing)
//   "<provider> <n> class <name> <status>" the n-th allocation succeeds, but
//                                        looking up that class in the new
//                                        namespace throws the status
// Every other allocation goes to the real provider.
#include <cstdlib>
#include <sstream>
#include <string>

#include <boost/shared_ptr.hpp>

#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "testing/FailingNamespace.h"

namespace NQORVTAVIX20 {
namespace {

class TFailingProvider : public INamespaceProvider {
public:
  TFailingProvider(boost::shared_ptr<INamespaceProvider> real, int n, std::string className, int status)
      : fReal(real), fName(real->GetName()), fN(n), fClassName(className), fStatus(status) {}
  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap context) const override { return fReal->GetType(context); }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context) const override {
    if (++fCount != fN)
      return fReal->AllocateNamespace(context);
    if (!fClassName.empty())
      return tavixtest::FailingClassNamespace(fReal->AllocateNamespace(context), fClassName, fStatus);
    if (fStatus == 0)
      return boost::shared_ptr<ICIMNamespace>();
    throw TTAVIXException(fStatus);
  }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace> ns,
                                                     TContextMap context) const override {
    return fReal->AllocateNamespace(ns, context);
  }

private:
  boost::shared_ptr<INamespaceProvider> fReal;
  std::string fName;
  int fN;
  std::string fClassName;
  int fStatus;
  mutable int fCount = 0;
};

struct TRegistration {
  TRegistration() {
    const char* setting = std::getenv("TAVIX_TEST_FAIL_NAMESPACE");
    if (!setting)
      return;
    try {
      std::istringstream in(setting);
      std::string provider, word, className;
      int n = 0, status = 0;
      in >> provider >> n >> word;
      if (word == "class")
        in >> className >> status;
      else
        status = std::atoi(word.c_str());
      boost::shared_ptr<INamespaceProviderManager> manager = TRootObject::GetNamespaceProviderManager();
      manager->RegisterProvider(boost::shared_ptr<INamespaceProvider>(
          new TFailingProvider(manager->GetProvider(provider), n, className, status)));
    } catch (...) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "failnsp: not registered");
    }
  }
} gRegistration;

} // namespace
} // namespace NQORVTAVIX20
