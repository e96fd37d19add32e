// The network settings of a service processor: not read yet.
#include "MgmtSetupPlugin.h"

using namespace NQORVTAVIX20;

int32_t TMgmtSetupPluginCallbacks::tcpipcommands(boost::shared_ptr<ICIMNamespace>, SPLibrary*, std::string,
                                                 std::string, uint8_t) {
  writeVerbose("TMgmtSetupPluginCallbacks::tcpipcommands entered.");
  writeVerbose("TMgmtSetupPluginCallbacks::tcpipcommands completed.");
  return 0;
}
