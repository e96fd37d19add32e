// Test plug-in whose entry object cannot be built: its constructor throws
// before it registers. An exception cannot be contained once it leaves a
// load-time constructor, so the load function catches everything itself;
// the library then registers nothing.
#include <stdexcept>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>

using namespace NQORVTAVIX20;

namespace {

void Say(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eStatus, "testctorfail: " + text); }

class TTestCtorFail : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  TTestCtorFail() {
    throw std::runtime_error("device missing");
    // Registration would come last and is never reached.
  }
  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "Test Constructor Failure"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override { delete this; }
  void Init() override {}
  void DeInit() override {}
  void GetData(boost::shared_ptr<ICIMNamespace>, std::vector<boost::shared_ptr<ICIMClass>>&) override {}
};

struct TLoad {
  TLoad() {
    try {
      new TTestCtorFail();
    } catch (const std::exception& e) {
      Say(std::string("constructor failed: ") + e.what());
    } catch (...) {
      Say("constructor failed");
    }
  }
} gLoad;

} // namespace
