// The LED message file (pnlmsgs.xml beside the LED analysis): the input is
// the file; the analysis reads it and reports its texts for the LEDs of a
// small snapshot that are not in their nominal state.
#include <boost/lexical_cast.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"
#include "LedReviewDataParser.h"
#include "LedReviewPlugin.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

namespace {

class TRecord : public TPluginManagerProvider {
public:
  explicit TRecord(const std::string& path) { fPath = path; }
};

// Three LEDs, two of them lit against their nominal state.
plugfuzz::TSnapshot& Snapshot() {
  static plugfuzz::TSnapshot* snapshot = [] {
    plugfuzz::TSnapshot* s = new plugfuzz::TSnapshot("QI01");
    const struct {
      unsigned char current, nominal;
      unsigned char type, index, location;
    } leds[] = {{2, 3, 1, 0, 1}, {4, 3, 2, 1, 0}, {3, 3, 3, 0, 2}};
    int n = 0;
    for (const auto& l : leds) {
      boost::shared_ptr<ICIMInstance> led = s->Namespace()->GetClass("QORVEX_SP_LED")->AllocateInstance();
      led->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_SP_LED"));
      led->SetPropertyValue("DeviceID", TCIMValue("led" + std::to_string(n++)));
      led->SetPropertyValue("SystemCreationClassName", TCIMValue("QORVEX_ComputerSystem"));
      led->SetPropertyValue("SystemName", TCIMValue("fuzzhost"));
      led->SetPropertyValue("CurrentState", TCIMValue(l.current));
      led->SetPropertyValue("NominalState", TCIMValue(l.nominal));
      led->SetPropertyValue("SensorType", TCIMValue(l.type));
      led->SetPropertyValue("SensorIndex", TCIMValue(l.index));
      led->SetPropertyValue("LocationName", TCIMValue(l.location));
      led->AddToNamespace();
    }
    s->Keep();
    return s;
  }();
  return *snapshot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static TRecord record(tavixfuzz::TFuzzDir::Path() + "/libledreview.pi.so");
  static TLedReviewPluginCallbacks* plugin = [] {
    TLedReviewPluginCallbacks* p = new TLedReviewPluginCallbacks();
    p->provider = &record;
    return p;
  }();
  tavixfuzz::InputFile(data, size, "pnlmsgs.xml");
  try {
    plugin->PNLAnalysis(Snapshot().Namespace());
  } catch (const boost::bad_lexical_cast&) {
    // A sensor index that is no number: documented to leave the analysis.
  } catch (const TTAVIXException&) {
  }
  return 0;
}
