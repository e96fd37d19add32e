// Test plug-in whose Init fails: it is not offered, gets no DeInit, and is
// still given PrepareForUnload so that it can delete itself.
#include <stdexcept>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>

using namespace NQORVTAVIX20;

namespace {

// Writes to the core logger at Status with a fixed prefix, so the lines of this plug-in can be
// told from those of other plug-ins in the same log.
void Say(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eStatus, "testinitfail: " + text); }

class TTestInitFail : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  TTestInitFail() {
    boost::shared_ptr<TPluginManagerNamespace> manager =
        boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
    if (manager)
      manager->RegisterPlugin(this);
  }
  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "Test Init Failure"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override {
    Say("PrepareForUnload");
    // This suits only an object made with plain new, as TLoad does; no member may be touched after
    // this call.
    delete this;
  }
  void Init() override { throw std::runtime_error("init refused"); }
  // Init throws on every call, so a line from DeInit or GetData in the log would show that the
  // manager called a plug-in that never started.
  void DeInit() override { Say("DeInit"); }
  void GetData(boost::shared_ptr<ICIMNamespace>, std::vector<boost::shared_ptr<ICIMClass>>&) override {
    Say("GetData");
  }
};

struct TLoad {
  TLoad() {
    try {
      // The pointer is dropped here: from now on the object is reached only through the one its
      // constructor gave to RegisterPlugin.
      new TTestInitFail();
    } catch (...) {
      Say("registration failed");
    }
  }
} gLoad;

} // namespace
