#pragma once
#include <tavixcore/Export.h>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {

// Process-wide entry points of the core. Every registry behind them is made
// on first use and never destroyed, so load-time constructors of libraries
// may use them before main() and exit order cannot hurt.
class TAVIXCORE_EXPORT TRootObject {
public:
  static ILogger* GetCoreLogger();
  // The namespace-provider manager (TNamespaceProviderManager::GetInstance()).
  static boost::shared_ptr<INamespaceProviderManager> GetNamespaceProviderManager();
  // The plug-in manager namespace (defined in libtavixplugin); empty when none exists.
  static boost::shared_ptr<ICIMNamespace> GetPluginManager();
};

} // namespace NQORVTAVIX20
