// The LED replies: the controller's LED records and OEM LED block (IPMI), the
// chip's LED bytes (one-byte command), the card's pass-through reads and the
// expansion units' and memory cards' answers. The input's first byte picks
// the machine (one per access path the LED plug-in knows); the rest is a run
// of reply records (PluginFuzz.h) over the demo machine of that kind. The
// request runs as the plug-in's GetData runs it, over the shipped LED
// description: access method, sensor tables, collection, aggregate LEDs and
// the export into a snapshot.
#include <plugin/PluginManager.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/MachineTables.h>
#include <tavixcore/SchemaHelper.h>

#include "AccessMethod.h"
#include "DataCollector.h"
#include "FuzzInput.h"
#include "GlowBoardPlugin.h"
#include "LogMessage.h"
#include "PluginFuzz.h"
#include "SensorTables.h"
#include "XMLBuilder.h"

using namespace NQORVTAVIX20;

namespace {

class TRecord : public TPluginManagerProvider {
public:
  explicit TRecord(const std::string& path) { fPath = path; }
};

TRecord& Record() {
  // The plug-in's directory, with the shipped description beside it.
  static TRecord* record = [] {
    const std::string dir = tavixfuzz::TFuzzDir::Fresh("glowboard");
    if (!tavixfuzz::WriteFile(dir + "/" + kGlowBoardDescriptionFile,
                              plugfuzz::ReadWhole(plugfuzz::Source("plugins/glowboard/data/glowboard.pnldd.xml"))))
      std::abort();
    return new TRecord(dir + "/libglowboard.pi.so");
  }();
  return *record;
}

void Collect(plugfuzz::TSnapshot& snapshot) {
  const boost::shared_ptr<ICIMNamespace>& ns = snapshot.Namespace();
  std::string machineType;
  try {
    machineType = TCIMSchemaHelper::GetMachineType(ns);
  } catch (const TTAVIXException&) {
    return;
  }
  try {
    if (machineType == kGlowBoardSingleLEDBladeType) {
      TDataCollector collector;
      collector.SetLEDDefaults(ns);
      collector.DoyvelLED(ns);
      return;
    }
    unsigned char spCount = 0;
    EAccessMethod method;
    {
      TAccessMethod access;
      method = access.GetAccessMethod(machineType, ns, &spCount);
    }
    if (method == AccessMethod_None)
      return;
    boost::shared_ptr<TGlowBoardDataDocument> document;
    TSensorList machineSensors, brennickSensors;
    if (!GetGlowBoardSensorTables(ns, machineType, method, &Record(), document, machineSensors, brennickSensors))
      return;
    TDataCollector collector;
    collector.SetMachineType(machineType);
    collector.SetLEDDefaults(ns);
    collector.SetIsDravel(machineType);
    collector.SetBrennickSensorList(brennickSensors);
    std::vector<TOutDataContainer> results = collector.CollectData(&machineSensors, method);
    if (!DeriveAggregateLEDs(machineSensors, collector, method, spCount, results))
      return;
    TXMLBuilder builder;
    builder.ExportXML(&results, ns, collector.GetBrennickPresent());
  } catch (const TTAVIXException&) {
    // The request ends with the status, as the plug-in's own catch ends it.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static bool registered = (LogMessage::setPluginInstance(&Record()), true);
  (void)registered;
  static plugfuzz::TCollectorRig rig({plugfuzz::DemoMachine("QI01-1AB"),
                                      plugfuzz::DemoMachine("QA01-1AB"),
                                      plugfuzz::DemoMachine("QB01-1AB"),
                                      plugfuzz::DemoMachine("QL01-1AB"),
                                      // Without the controller's SMBIOS record the
                                      // card's paths are taken.
                                      {"QI01-1AB", plugfuzz::DemoProfile(), ""},
                                      {"QV04-1AB", plugfuzz::DemoProfile(), ""},
                                      {"QS09-1AB", plugfuzz::DemoProfile(), ""},
                                      plugfuzz::DemoMachine("QD01-1AB"),
                                      plugfuzz::ChipDemoMachine("QS01-1AB")},
                                     Collect);
  rig.Run(data, size);
  return 0;
}
