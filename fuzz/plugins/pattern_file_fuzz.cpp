// The basic analysis's pattern file (messages.xml beside the plug-in): the
// input is the file; the plug-in's reader takes its patterns apart and the
// event-log rule searches a small snapshot's log entries with each of them,
// as the analysis does once it has read the file.
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>

#include "FirstLookPlugin.h"
#include "FuzzInput.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

namespace {

// A few entries of each event-log class the file may name.
plugfuzz::TSnapshot& Snapshot() {
  static plugfuzz::TSnapshot* snapshot = [] {
    plugfuzz::TSnapshot* s = new plugfuzz::TSnapshot("QI01");
    const struct {
      const char* cls;
      const char* message;
    } entries[] = {
        {"QORVEX_ZDKLog", "Fan 2 speed below threshold"},
        {"QORVEX_ZDKLog", "Power supply 1 restored"},
        {"QORVEX_ZDKLog", "Temperature CPU 1 above warning threshold"},
        {"QORVEX_VLMLog", "Fan 2 missing"},
        {"QORVEX_VLMLog", "Over temperature: CPU 1"},
        {"QORVEX_IPMILogRecord", "Processor P01 failed POSTSTAT"},
        {"QORVEX_IPMILogRecord", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"},
    };
    int n = 0;
    for (const auto& e : entries) {
      boost::shared_ptr<ICIMInstance> i = s->Namespace()->GetClass(e.cls)->AllocateInstance();
      i->SetPropertyValue("CreationClassName", TCIMValue(e.cls));
      i->SetPropertyValue("LogCreationClassName", TCIMValue("QORVEX_MessageLog"));
      i->SetPropertyValue("LogName", TCIMValue("fuzz"));
      i->SetPropertyValue("RecordID", TCIMValue(std::to_string(n)));
      i->SetPropertyValue("MessageTimestamp", TCIMValue(TCIMDateTime(2026, 12, 15, 10, n % 60, 0, 0, 0)));
      i->SetPropertyValue("Message", TCIMValue(e.message));
      i->AddToNamespace();
      ++n;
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
  static TFirstLookPluginCallbacks* plugin = new TFirstLookPluginCallbacks(TFirstLookPluginCallbacks::TUnregistered());
  // The file as the plug-in hands it to its reader: its bytes and a NUL.
  std::vector<char> buffer(data, data + size);
  buffer.push_back('\0');
  std::vector<TSPHeavyHitterLogMessages> records;
  {
    TMgmtLogDataParser parser;
    parser.Parse(buffer.data());
    records = parser.getSPHeavyHitterMessages();
  }
  for (TSPHeavyHitterLogMessages& record : records) {
    try {
      plugin->AnalyzeMgmtLog(Snapshot().Namespace(), record);
    } catch (const TTAVIXException&) {
    }
  }
  return 0;
}
