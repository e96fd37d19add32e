// The service processors' event-log replies: the management card's entries
// (laid out by the shipped layout file) and the integrated processor's
// entries with their decoders, which word an entry by its type and by the
// machine family (box id) the chip names. The input's first byte picks the
// reader (even: card, odd: chip, box id from the byte's other bits); the rest
// is a run of reply records (PluginFuzz.h) over the demo machine of that
// reader.
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/OSSpecific.h>

#include "FuzzInput.h"
#include "MgmtLogOutput.h"
#include "PluginFuzz.h"
#include "sel.h"

using namespace NQORVTAVIX20;

namespace {

// The box ids the decoders tell apart, and one they do not know.
const unsigned char kBoxes[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFF};
const size_t kBoxCount = sizeof kBoxes;

plugfuzz::TReplyMachine& Card() {
  static plugfuzz::TReplyMachine* machine = [] {
    auto* m = new plugfuzz::TReplyMachine(plugfuzz::DemoProfile());
    m->Discover([] {
      SPLibrary sp;
      TDiscardOutput out;
      (void)ReadCardLogs(sp, plugfuzz::Source("plugins/mgmtlog/data/mgmtlogentry.txt"), out);
    });
    return m;
  }();
  return *machine;
}

plugfuzz::TReplyMachine& Chip(size_t which) {
  // Kept for the whole run.
  static std::vector<plugfuzz::TReplyMachine*>* machines = [] {
    const std::string demo = plugfuzz::ChipDemoProfile();
    auto* list = new std::vector<plugfuzz::TReplyMachine*>;
    for (unsigned char box : kBoxes) {
      std::string profile = demo;
      const size_t at = profile.find("box-id 2\n");
      if (at != std::string::npos)
        profile.replace(at, 9, "box-id " + std::to_string(box) + "\n");
      list->push_back(new plugfuzz::TReplyMachine(profile));
      list->back()->Discover([] {
        SPLibrary sp;
        TDiscardOutput out;
        (void)ReadChipLog(sp, out);
      });
    }
    return list;
  }();
  return *(*machines)[which % machines->size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static bool once = (TOSSpecific::FixLocalTime(TCIMDateTime(std::string("20261215102030.000000+000"))), true);
  (void)once;
  const unsigned char pick = size ? data[0] : 0;
  const uint8_t* records = size ? data + 1 : data;
  const size_t length = size ? size - 1 : 0;
  TDiscardOutput out;
  if (pick % 2 == 0) {
    Card().Load(records, length);
    SPLibrary sp;
    (void)ReadCardLogs(sp, plugfuzz::Source("plugins/mgmtlog/data/mgmtlogentry.txt"), out);
  } else {
    Chip((pick >> 1) % kBoxCount).Load(records, length);
    SPLibrary sp;
    (void)ReadChipLog(sp, out);
  }
  plugfuzz::AfterInput();
  return 0;
}
