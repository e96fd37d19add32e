// The event-log layout file (mgmtlogentry.txt beside the event-log plug-in):
// the input is the file. The card reader lays the demo machine's card log
// entries out with it, and three more of other lengths (an empty entry, a
// short one, one longer than the shipped layout reads).
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/OSSpecific.h>

#include "FuzzInput.h"
#include "MgmtLogOutput.h"
#include "PluginFuzz.h"
#include "sel.h"

using namespace NQORVTAVIX20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static plugfuzz::TReplyMachine* machine = [] {
    TOSSpecific::FixLocalTime(TCIMDateTime(std::string("20261215102030.000000+000")));
    std::string profile = plugfuzz::DemoProfile();
    // Entries after the demo's own, before the empty reply that ends the log.
    const std::string end = "dot 0 3 3.2 -> pass\n";
    const size_t at = profile.rfind(end);
    if (at != std::string::npos)
      profile.insert(at, "dot 0 3 3.2 -> pass 00\n"
                         "dot 0 3 3.2 -> pass 06 0C 1F 01 17\n"
                         "dot 0 3 3.2 -> pass 06 0C 1F 01 17 1E 00 00 44 65 6D 6F 20 43 61 72 64 00 00 00 00 00 00 "
                         "00 4C 6F 6E 67 20 6D 65 73 73 61 67 65 0D 0A 6F 6E 20 74 77 6F 20 6C 69 6E 65 73 00 FF FF "
                         "FF FF\n");
    plugfuzz::TReplyMachine* m = new plugfuzz::TReplyMachine(profile);
    m->Discover([] {
      SPLibrary sp;
      TDiscardOutput out;
      (void)ReadCardLogs(sp, plugfuzz::Source("plugins/mgmtlog/data/mgmtlogentry.txt"), out);
    });
    m->Load(nullptr, 0);
    return m;
  }();
  (void)machine;
  const std::string layout = tavixfuzz::InputFile(data, size, "mgmtlogentry.txt");
  {
    SPLibrary sp;
    TDiscardOutput out;
    (void)ReadCardLogs(sp, layout, out);
  }
  plugfuzz::AfterInput();
  return 0;
}
