// The LED description file (glowboard.pnldd.xml beside the LED plug-in): the
// input is the file; the plug-in's own reader turns it into the sensor
// lists of a collection request, for a machine the file may name and for one
// it does not, and each LED of each machine is described as the debug log
// does.
#include <boost/lexical_cast.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"
#include "GlowBoardDataDocument.h"
#include "LogMessage.h"
#include "PluginFuzz.h"
#include "SensorTables.h"

using namespace NQORVTAVIX20;

namespace {

// The plug-in's record as the manager keeps it: only its path is read.
class TRecord : public TPluginManagerProvider {
public:
  explicit TRecord(const std::string& path) { fPath = path; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static plugfuzz::TSnapshot snapshot("");
  static TRecord record(tavixfuzz::TFuzzDir::Path() + "/libglowboard.pi.so");
  static bool registered = (LogMessage::setPluginInstance(&record), true);
  (void)registered;
  tavixfuzz::InputFile(data, size, kGlowBoardDescriptionFile);

  for (EAccessMethod method : {Generic_IPMI, KVB_SkarnPassThru}) {
    boost::shared_ptr<TGlowBoardDataDocument> document;
    TSensorList machineSensors, brennickSensors;
    try {
      GetGlowBoardSensorTables(snapshot.Namespace(), "QI01", method, &record, document, machineSensors,
                               brennickSensors);
    } catch (const TTAVIXException&) {
      // Out of memory for the file's text: the request ends.
    }
    if (!document)
      continue;
    for (const auto& machine : document->fMachines)
      for (const auto& sensor : machine->fSensors)
        (void)DescribeSensor(*sensor);
    for (const auto& sensor : document->fSensors)
      (void)DescribeSensor(*sensor);
  }
  return 0;
}
