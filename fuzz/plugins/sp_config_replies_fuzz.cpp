// The service-processor configuration replies: the computer system, the
// network settings (interfaces, DHCP values, DNS, SNMP), the serial and
// dial settings and the environmental sensors, from the management card
// (dot commands) or the integrated processor (one-byte commands, four
// machine families with their own reply layouts). The input's first byte
// picks the machine; the rest is a run of reply records (PluginFuzz.h) over
// the demo machine of that kind. The plug-in collects all its classes into a
// snapshot.
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"
#include "MgmtSetupPlugin.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

namespace {

const char* const kClasses[] = {"QORVEX_SP_ComputerSystem",
                                "QORVEX_ServProc_IPProtocolEndpoint",
                                "QORVEX_ServProc_IPProtocolEndpoint2",
                                "QORVEX_ServProc_DialProtocolEndpoint1",
                                "QORVEX_ServProc_DialProtocolEndpoint2",
                                "QORVEX_ServProc_DialProtocolEndpoint3",
                                "QORVEX_ServProc_DialProtocolEndpoint4",
                                "QORVEX_SP_NumericSensor"};

void Collect(plugfuzz::TSnapshot& snapshot) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const char* name : kClasses) {
    try {
      if (boost::shared_ptr<ICIMClass> cls = snapshot.Namespace()->GetClass(name))
        classes.push_back(cls);
    } catch (const TTAVIXException&) {
    }
  }
  static TMgmtSetupPluginCallbacks* plugin = new TMgmtSetupPluginCallbacks();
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
  static plugfuzz::TCollectorRig rig({plugfuzz::DemoMachine("QI01-1AB"), plugfuzz::ChipDemoMachine("QS01-1AB"),
                                      plugfuzz::ChipDemoMachine("QS04-1AB"), plugfuzz::ChipDemoMachine("QS06-1AB"),
                                      plugfuzz::ChipDemoMachine("QS07-1AB")},
                                     Collect);
  rig.Run(data, size);
  return 0;
}
