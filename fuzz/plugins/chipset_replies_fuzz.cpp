// The chipset error registers: the controller's register and clock replies
// (IPMI) and the management card's chip-error block. The input's first byte
// picks the machine type (two families with different register layouts);
// the rest is a run of reply records (PluginFuzz.h) over the demo machine.
// The plug-in collects every chipset class of the schema into a snapshot.
#include <plugin/PluginManager.h>
#include <tavixcore/TAVIXException.h>

#include "ChipwatchPlugin.h"
#include "FuzzInput.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

namespace {

class TRecord : public TPluginManagerProvider {};

const char* const kClasses[] = {
    "QORVEX_ChipsetStatisticData",         "QORVEX_PCIIOBRIDGE_StatisticData",   "QORVEX_PCIIOBRIDGE_QI_StatisticData",
    "QORVEX_PCIIOBRIDGE_QZ_StatisticData", "QORVEX_MEMCTL_StatisticData",        "QORVEX_MEMCTL_QI01_StatisticData",
    "QORVEX_L3Cache_StatisticData",        "QORVEX_L3Cache_QI01_StatisticData",  "QORVEX_L3Cache_QZ_StatisticData",
    "QORVEX_QN_MEMCTL_StatisticData",      "QORVEX_QN_PCIIOBRIDGE_StatisticData"};

void Collect(plugfuzz::TSnapshot& snapshot) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const char* name : kClasses)
    classes.push_back(snapshot.Namespace()->GetClass(name));
  TCHIPWATCHRegPluginCallbacks* plugin = new TCHIPWATCHRegPluginCallbacks();
  try {
    plugin->GetData(snapshot.Namespace(), classes);
  } catch (const TTAVIXException&) {
    // The manager's boundary: a request that ends with a status.
  }
  plugin->PrepareForUnload();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static TRecord record;
  static bool registered = (root_cwutil::LogMessage::setPluginInstance(&record), true);
  (void)registered;
  static plugfuzz::TCollectorRig rig({plugfuzz::DemoMachine("QI01-1AB"), plugfuzz::DemoMachine("QZ90-1AB")}, Collect);
  rig.Run(data, size);
  return 0;
}
