// The self-test replies: the controller's self-test result (IPMI), the
// chip's self-test bytes (one-byte command) and the card's own and
// pass-through results. The input's first byte picks the machine (one per
// path the self-test plug-in knows); the rest is a run of reply records
// (PluginFuzz.h) over the demo machine of that kind. The plug-in collects
// its self-test classes into a snapshot.
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"
#include "POSTSTATPlugin.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

namespace {

const char* const kClasses[] = {"QORVEX_Skarn_ComputerSystem", "QORVEX_VTC_ComputerSystem", "QORVEX_KVB_ComputerSystem",
                                "QORVEX_BMC_ComputerSystem"};

void Collect(plugfuzz::TSnapshot& snapshot) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const char* name : kClasses)
    classes.push_back(snapshot.Namespace()->GetClass(name));
  static TPOSTSTATPluginCallbacks* plugin = new TPOSTSTATPluginCallbacks();
  try {
    plugin->GetData(snapshot.Namespace(), classes);
  } catch (const TTAVIXException&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static plugfuzz::TCollectorRig rig({plugfuzz::DemoMachine("QI01-1AB"),
                                      {"QI01-1AB", plugfuzz::DemoProfile(), ""},
                                      {"QV01-1AB", plugfuzz::DemoProfile(), ""},
                                      {"QS09-1AB", plugfuzz::DemoProfile(), ""},
                                      plugfuzz::ChipDemoMachine("QS01-1AB")},
                                     Collect);
  rig.Run(data, size);
  return 0;
}
