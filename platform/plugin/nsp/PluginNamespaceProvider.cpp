// libplugin.nsp: registers the "plugin" namespace provider with the core's
// provider manager when the library is loaded.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginManager.h>

namespace NQORVTAVIX20 {
namespace {

// Hands each request for the "plugin" namespace to TPluginManagerNamespace::Allocate, which takes
// what it needs from the context, so the provider object keeps no state but its name; the
// load-time registration below gives the core the factory that makes it.
class TPluginNamespaceProvider : public INamespaceProvider {
public:
  TPluginNamespaceProvider() : fName("plugin") {}
  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap) const override { return 0; }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context) const override {
    return TPluginManagerNamespace::Allocate(context);
  }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap) const override {
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
  }

private:
  // GetName returns a reference to this member, so the text has to live as long as the provider.
  std::string fName;
};

boost::shared_ptr<INamespaceProvider> MakePluginNamespaceProvider() {
  return boost::shared_ptr<INamespaceProvider>(new TPluginNamespaceProvider());
}

} // namespace

TAVIX_NAMESPACE_PROVIDER("plugin", MakePluginNamespaceProvider)
} // namespace NQORVTAVIX20
