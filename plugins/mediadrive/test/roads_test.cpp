// The collection roads of the tape and disk collector, in process, over the
// fake device target: request routing, the log-sense walk, raw and decoded
// page instances, SMART attributes and the SMART error log. Every device
// set and every page is synthetic, written by the builders of Fixtures.h;
// the oracle test decodes the same page files with sg_logs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "Fixtures.h"
#include "TapePlugin.h"
#include "testing/ChildProcess.h"
#include "testing/CimXmlNamespace.h"
#include "testing/DeviceSet.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NMediaDrive;
using namespace mediadrivetest;
using tavixtest::DeviceSet;
using tavixtest::HexText;
using tavixtest::ScopedDeviceSet;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using Instances = std::vector<boost::shared_ptr<ICIMInstance>>;

namespace {

// The tests describe synthetic drives as a DeviceSet, make it current with a ScopedDeviceSet, and
// run one shared plug-in object over it. Most go through GetData with a list of requested classes
// and read the instances back from the namespace; others call single steps such as appendLogPages,
// addTranslatedPages or buildRawPage. The environment creates the plug-in object before the first
// test and the run deletes it at the end. Log checks take a mark before the call and look only at
// messages after it.
const std::string kSchema = TAVIX_DIST_DIR "/data/schema";

// The entry object needs a plug-in manager to register with; the run keeps
// one (with no plug-in loaded) and deletes the object when it ends.
std::unique_ptr<tavixtest::PluginRun> gRun;
// The directory that TAVIX_DEVICES names while no test has a device set of its own. It must
// outlive gRun, whose environment refers to it.
std::unique_ptr<tavixtest::TempDir> gNoDevices;
TTapePluginCallbacks* gPlugin = nullptr;

struct Environment : ::testing::Environment {
  void SetUp() override {
    // Values inherited from the caller's shell would change which devices or logs the tests see,
    // so they are removed before the run is set up.
    for (const char* v : {"TAVIX_DEVICES", "TAVIX_MACHINE_PROFILE", "TAVIX_DEVICES_LOG"})
      ::unsetenv(v);
    gNoDevices.reset(new tavixtest::TempDir);
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.env["TAVIX_DEVICES"] = gNoDevices->path();
    gRun.reset(new tavixtest::PluginRun(options));
    // The manager has to exist before the next statement, since constructing the entry object
    // registers it there.
    gRun->Keeper();
    gPlugin = new TTapePluginCallbacks;
    // Several tests count Debug lines, such as the "Not Found" ones of the decoded pages, so the
    // level is raised before any test runs.
    TRootObject::GetCoreLogger()->SetLogLevel(4);
    devseam::Reset();
  }
  void TearDown() override {
    // Ending the run deletes the entry object, so gPlugin must not be used after this. The
    // directory goes last because the run's environment names it.
    gRun.reset();
    gNoDevices.reset();
  }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

TTapePluginCallbacks& Plugin() { return *gPlugin; }

// A request adds its instances to the namespace it is given. Tests that compare two requests take
// a namespace for each, or the second would meet the keys of the first.
boost::shared_ptr<ICIMNamespace> SchemaNamespace() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, kSchema);
  return ns;
}

// Keeps the order of the names, which matters because the first class decides which road does the
// work.
TClassList Classes(const boost::shared_ptr<ICIMNamespace>& ns, const Strings& names) {
  TClassList classes;
  for (const std::string& n : names)
    classes.push_back(ns->GetClass(n));
  return classes;
}

// Returns the instances in enumeration order. The callers compare whole columns, so that order is
// part of what they check.
Instances InstancesOf(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls) {
  Instances found;
  ns->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), false);
  return found;
}

// A property's value as text; "<null>" when unset.
std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& name) {
  boost::shared_ptr<ICIMProperty> p = i->GetProperty(name);
  if (!p)
    return "<none>";
  return p->GetValue().IsNull() ? "<null>" : p->GetValue().ToString();
}

// One text per instance, null ones included, so a single comparison checks the number of
// instances, their order and their values.
Strings Column(const Instances& instances, const std::string& name) {
  Strings texts;
  for (const auto& i : instances)
    texts.push_back(Text(i, name));
  return texts;
}

// One request through GetData; the instances of `cls` afterwards.
Instances Request(const boost::shared_ptr<ICIMNamespace>& ns, const Strings& requested, const std::string& cls) {
  // The class that is read back may differ from the requested one, which lets a test show that a
  // request leaves another class empty.
  TClassList classes = Classes(ns, requested);
  Plugin().GetData(ns, classes);
  return InstancesOf(ns, cls);
}

// Matches whole messages only. A line whose tail varies needs CountPrefix instead.
size_t Count(const Strings& list, const std::string& text) {
  return static_cast<size_t>(std::count(list.begin(), list.end(), text));
}

// A prefix that ends in a number also matches longer numbers: "open /dev/sg3" would count sg31
// too. The callers choose numbers with no such neighbour in their set.
size_t CountPrefix(const Strings& list, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      list.begin(), list.end(), [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; }));
}

std::string Hex(const Bytes& b) { return HexText(b); }

// The product text holds both DAT and Gen5, so this drive yields DDS4 and DDS5 page data alike, as
// the table in the drive-text test shows.
const std::string kDatGen5 = Inquiry(0x01, "QDRIVE", "DAT160 Gen5", "W2A1");

// A tape node whose supported-pages list is exactly `list`.
void ListedNode(DeviceSet& set, const std::string& node, const std::string& conf, const std::string& inquiry,
                const std::vector<Bytes>& pages, const Bytes& list) {
  // The list is independent of the pages, so a test can list a page twice or list none at all.
  // log-00.hex is written last and replaces a page 00h given in pages.
  std::map<std::string, std::string> files = {{"inquiry.hex", inquiry}};
  for (const Bytes& page : pages) {
    char name[16];
    // The file is named after the low six bits of byte 0, so a page sent as AEh is stored as
    // log-2e.hex and still answers a request for 2Eh. Two pages with equal low bits would share
    // one file.
    std::snprintf(name, sizeof(name), "log-%02x.hex", page[0] & 0x3f);
    files[name] = Hex(page);
  }
  files["log-00.hex"] = Hex(Supported(list));
  set.Node(node, conf, files);
}

// A tape node listing 00h and its pages.
void TapeNode(DeviceSet& set, const std::string& node, const std::string& conf, const std::string& inquiry,
              const std::vector<Bytes>& pages) {
  // 00h is listed as a page of its own, so the supported-pages reply is itself collected. This is
  // why the expected results for tape nodes begin with page 0.
  Bytes list = {0x00};
  for (const Bytes& page : pages)
    list.push_back(static_cast<uint8_t>(page[0] & 0x3f));
  ListedNode(set, node, conf, inquiry, pages, list);
}

// ---------------------------------------------------------------------------
// Routing

TEST(Routing, TheFirstClassChoosesTheRoad) {
  DeviceSet set;
  // The four numbers of scsi-id are port, bus, target and lun. "2 0 5 0" therefore appears in
  // instance ids as Port:2|Target:5|Bus:0|Lun:0.
  TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, {LogPage(0x02, {{0, 0x60, {1}}})});
  set.Node("hda", "", {{"identify.hex", Identify("S1", "DISK")}});
  ScopedDeviceSet devices(set);
  struct Case {
    Strings requested;
    bool scsi, ide; // whether each road logs its "Calling" line and works
    bool sgOpened, hdOpened;
  } cases[] = {
      {{"QORVEX_IDESMARTUseOfMessageLog", "QORVEX_SCSISenseRawData"}, false, false, false, false},
      {{"QORVEX_SCSISenseRawData"}, true, false, true, false},
      {{"QORVEX_DDS5SensePageData"}, true, false, true, false},
      {{"QORVEX_IDESMARTAttrib"}, false, true, false, true},
      {{"QORVEX_IDESMARTLogCmdData", "QORVEX_SCSISenseRawData"}, false, true, false, true},
      {{"qorvex_scsisenserawdata"}, false, false, false, false},
      {{"QORVEX_ATADevice", "QORVEX_SCSISenseRawData"}, false, false, false, false},
  };
  boost::shared_ptr<ICIMNamespace> schema = SchemaNamespace();
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    // A class that differs only in case exists nowhere: make one.
    TClassList classes;
    for (const std::string& name : c.requested)
      classes.push_back(name == "qorvex_scsisenserawdata" ? ns->AllocateClass(name, nullptr) : ns->GetClass(name));
    // Each case judges which nodes were opened, so the requests of the case before must be gone.
    devseam::Reset();
    const size_t mark = tavixtest::CoreLogSize();
    Plugin().GetData(ns, classes);
    const Strings log = tavixtest::CoreLogMessages(mark);
    const Strings requests = devseam::Requests();
    const bool association = c.requested[0] == "QORVEX_IDESMARTUseOfMessageLog";
    // Both roads are called for each request that is not an association, whatever its first class.
    // The Initializing and Retrieving lines below tell which of them really works.
    EXPECT_EQ(Count(log, "Calling collectSCSISenseData"), association ? 0u : 1u) << c.requested[0];
    EXPECT_EQ(Count(log, "Calling collectIDESMARTData"), association ? 0u : 1u) << c.requested[0];
    EXPECT_EQ(Count(log, "Initializing SCSI Tapes Drives ..."), c.scsi ? 1u : 0u) << c.requested[0];
    EXPECT_EQ(Count(log, "Retrieving IDE SMART Data ..."), c.ide ? 1u : 0u) << c.requested[0];
    EXPECT_EQ(CountPrefix(requests, "open /dev/sg") > 0, c.sgOpened) << c.requested[0];
    EXPECT_EQ(CountPrefix(requests, "open /dev/hd") > 0, c.hdOpened) << c.requested[0];
    if (c.scsi) {
      // The texts come in the road's order.
      auto calling = std::find(log.begin(), log.end(), "Calling collectSCSISenseData");
      auto init = std::find(log.begin(), log.end(), "Initializing SCSI Tapes Drives ...");
      auto ide = std::find(log.begin(), log.end(), "Calling collectIDESMARTData");
      EXPECT_TRUE(calling < init && init < ide);
    }
  }
  // Nothing stays behind: the same request twice gives the same instances.
  boost::shared_ptr<ICIMNamespace> a = SchemaNamespace(), b = SchemaNamespace();
  // Two instances: the supported-pages reply and page 02h.
  EXPECT_EQ(Request(a, {"QORVEX_SCSISenseRawData"}, "QORVEX_SCSISenseRawData").size(), 2u);
  EXPECT_EQ(Request(b, {"QORVEX_SCSISenseRawData"}, "QORVEX_SCSISenseRawData").size(), 2u);
}

// ---------------------------------------------------------------------------
// Collection

struct TCollected {
  // The result of one walk. getLogPages hands out raw pointers, so the store that the same call
  // filled is kept for as long as the records are.
  std::vector<deviceLogs> records;
  TTapePluginCallbacks::TPageStore store;
  Strings log;
  Strings requests;
};

// Runs only the walk, without building instances. The log and the requests are copied out before
// the device set ends with this function.
std::unique_ptr<TCollected> Collect(const DeviceSet& set) {
  ScopedDeviceSet devices(set);
  std::unique_ptr<TCollected> c(new TCollected);
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().appendLogPages("/dev/sg", c->records, c->store);
  c->log = tavixtest::CoreLogMessages(mark);
  c->requests = devseam::Requests();
  return c;
}

// The first bytes of each page of a record, as texts.
Strings PageCodes(const deviceLogs& record) {
  // Gives byte 0 of each page in decimal, so 2Eh reads "46". It also checks that the raw values
  // and the page buffers of a record stay in step.
  Strings codes;
  const std::vector<unsigned char*> pages = record.getLogPages();
  const std::vector<std::vector<TCIMValue>> raw = record.getRawPages();
  EXPECT_EQ(pages.size(), raw.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    codes.push_back(std::to_string(pages[i][0]));
    EXPECT_EQ(static_cast<unsigned char>(raw[i][0]), pages[i][0]);
  }
  return codes;
}

TEST(Collection, TheWalkReadsEveryListedPage) {
  const Bytes p02 = LogPage(0x02, {{0, 0x60, {5}}}), p2e = LogPage(0x2e, {{20, 0xc0, {1}}});
  {
    SCOPED_TRACE("sg0 and sg2");
    DeviceSet set;
    TapeNode(set, "sg0", "", kDatGen5, {p02});
    // sg1 is left out on purpose: a gap in the numbers must not end the walk before sg2.
    TapeNode(set, "sg2", "", Inquiry(0x00, "QDISK", "SAS", "1"), {p02});
    auto c = Collect(set);
    EXPECT_EQ(c->records.size(), 2u);
    EXPECT_EQ(Count(c->log, "Finished Initializing /dev/sg 0"), 1u);
    EXPECT_EQ(Count(c->log, "Finished Initializing /dev/sg 2"), 1u);
    // A disk is read like a tape.
    EXPECT_EQ(c->records[1].getSCSIDevice().deviceType, 0);
    EXPECT_EQ(PageCodes(c->records[1]), (Strings{"0", "2"}));
    // The walk tries every number up to 32 despite gaps. Past that it goes on only while nodes are
    // found: here sg32 is missing, so sg33 is never opened.
    EXPECT_EQ(CountPrefix(c->requests, "open /dev/sg31"), 1u);
    EXPECT_EQ(CountPrefix(c->requests, "open /dev/sg32"), 1u);
    EXPECT_EQ(CountPrefix(c->requests, "open /dev/sg33"), 0u);
  }
  {
    SCOPED_TRACE("41 nodes");
    DeviceSet set;
    // Nodes 0 to 40 exist, so the walk passes 32 and continues to the first missing number. It
    // opens sg41, fails, and does not try sg42.
    for (int n = 0; n <= 40; ++n)
      ListedNode(set, "sg" + std::to_string(n), "", kDatGen5, {}, {});
    auto c = Collect(set);
    EXPECT_EQ(c->records.size(), 41u);
    EXPECT_EQ(CountPrefix(c->requests, "open /dev/sg41"), 1u);
    EXPECT_EQ(CountPrefix(c->requests, "open /dev/sg42"), 0u);
    // An empty list gives a record without pages.
    EXPECT_TRUE(c->records[0].getLogPages().empty());
  }
  {
    SCOPED_TRACE("a failing page");
    DeviceSet set;
    // The conf line gives the command bytes to refuse: 4d is LOG SENSE, and the low six bits of 42
    // are page 02h. The list itself, asked for with 40, still succeeds.
    ListedNode(set, "sg0", "sgio 4d0042 check 05/24/00\n", kDatGen5, {p02, p2e}, {0x00, 0x02, 0x2e});
    auto c = Collect(set);
    ASSERT_EQ(c->records.size(), 1u);
    // The refused page is left out and the walk goes on with the next listed one, so 2Eh still
    // arrives.
    EXPECT_EQ(PageCodes(c->records[0]), (Strings{"0", "46"}));
    EXPECT_EQ(Count(c->log, "Error retrieving log Sense Page"), 1u);
    for (const char* text :
         {"Found Device with Driver...", "Requesting list of supported log Sense Pages...",
          "Requesting Log Sense Page: 0", "Requesting Log Sense Page: 2", "Requesting Log Sense Page: 2e"})
      EXPECT_EQ(Count(c->log, text), 1u) << text;
  }
  {
    SCOPED_TRACE("a failing list");
    DeviceSet set;
    // Without its list a drive gives no record, even though its page 02h could be read. The next
    // drive must still be collected.
    TapeNode(set, "sg0", "sgio 4d0040 check 05/24/00\n", kDatGen5, {p02});
    TapeNode(set, "sg1", "", kDatGen5, {p02});
    auto c = Collect(set);
    EXPECT_EQ(c->records.size(), 1u);
    EXPECT_EQ(Count(c->log, "Error retrieving list of supported log Sense Pages"), 1u);
  }
  {
    SCOPED_TRACE("a short transfer");
    // 02h arrives cut after 6 of its 9 bytes; the bytes after would be
    // left over from the list.
    DeviceSet set;
    TapeNode(set, "sg0", "sgio 4d0042 short 6\n", kDatGen5, {p02, p2e});
    auto c = Collect(set);
    ASSERT_EQ(c->records.size(), 1u);
    // A reply shorter than the page declares counts as a failed read. Keeping it would pass stale
    // bytes from the list off as the end of the page.
    EXPECT_EQ(PageCodes(c->records[0]), (Strings{"0", "46"}));
    EXPECT_EQ(Count(c->log, "Error retrieving log Sense Page"), 1u);
  }
}

// Log entries are compared whole, number and text together, so a change of either one fails the
// tests.
const std::pair<int, std::string> kTooLong(0, "Error length of sense page is larger than allocated buffer");

// A page takes its length field plus the 4 header bytes. 01FCh is 508 and gives 512; FFFBh gives
// 65535, the largest accepted; FFFCh gives 65536 and is left out.
TEST(Collection, PageLengthsUpToTheBuffer) {
  struct Case {
    uint16_t length; // the page length field
    size_t copied;   // 0: the page is left out
  } cases[] = {{0x01fc, 512}, {0xfffb, 65535}, {0xfffc, 0}};
  for (const Case& c : cases) {
    // The body is filler, since only the size matters here. The header is written over its first
    // four bytes, with the length high byte first.
    Bytes page(4u + c.length, 0x11);
    page[0] = 0x30;
    page[1] = 0;
    page[2] = static_cast<uint8_t>(c.length >> 8);
    page[3] = static_cast<uint8_t>(c.length);
    DeviceSet set;
    TapeNode(set, "sg0", "", kDatGen5, {page});
    ScopedDeviceSet devices(set);
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    TClassList classes = Classes(ns, {"QORVEX_SCSISenseRawData"});
    const size_t mark = tavixtest::CoreLogSize();
    Plugin().GetData(ns, classes);
    Instances raw = InstancesOf(ns, "QORVEX_SCSISenseRawData");
    const auto entries = tavixtest::CoreLogEntries(mark);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), kTooLong), c.copied == 0 ? 1 : 0) << c.length;
    if (c.copied == 0) {
      // The supported-pages page stays.
      ASSERT_EQ(raw.size(), 1u);
      EXPECT_EQ(Text(raw[0], "pageNumber"), "0");
      // An oversized page has its own message and is not reported as a failed read as well.
      EXPECT_EQ(Count(tavixtest::CoreLogMessages(mark), "Error retrieving log Sense Page"), 0u);
      continue;
    }
    ASSERT_EQ(raw.size(), 2u) << c.length;
    // The raw array includes the 4 header bytes, so its size is the whole page and not just the
    // length field.
    EXPECT_EQ(raw[1]->GetProperty("rawData")->GetValue().GetArraySize(), c.copied);
    EXPECT_EQ(Count(tavixtest::CoreLogMessages(mark), "Processing page 48\nLength is " + std::to_string(c.copied) +
                                                          "\nVector size needed: " + std::to_string(c.copied * 20) +
                                                          "\n\n"),
              1u);
  }
}

// A page the drive declares longer than the reply buffer costs that page:
// the drive's other pages and the drive beside it stay, for every class of
// the road.
TEST(Collection, AnOversizedPageCostsThatPageAlone) {
  const Bytes p02 = LogPage(0x02, {{0, 0x60, Big(12, 4)}}), p03 = LogPage(0x03, {{0, 0x60, Big(7, 4)}}),
              p07 = LogPage(0x07, {{1, 0x01, {'W', 'r', 'i', 't', 'e'}}});
  // Only the length field is altered. The page claims 65532 bytes of parameters, one more than the
  // buffer allows, while its real content stays short.
  Bytes misstated = p03;
  misstated[2] = 0xff;
  misstated[3] = 0xfc;
  DeviceSet set;
  TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, {p02, misstated, p07});
  TapeNode(set, "sg1", "scsi-id 2 0 6 0\n", kDatGen5, {p02, p03, p07});
  {
    // Collect makes the device set current for its own duration, so this block ends before the
    // longer-lived ScopedDeviceSet below begins.
    auto c = Collect(set);
    ASSERT_EQ(c->records.size(), 2u);
    EXPECT_EQ(PageCodes(c->records[0]), (Strings{"0", "2", "7"}));
    EXPECT_EQ(PageCodes(c->records[1]), (Strings{"0", "2", "3", "7"}));
  }
  ScopedDeviceSet devices(set);
  // The values are listed drive by drive. sg0 loses only what page 03h would give, hence the null
  // read counter, while its values from pages 02h and 07h equal those of sg1.
  struct Case {
    const char* cls;
    const char* property;
    Strings values;
  } cases[] = {
      {"QORVEX_SCSISenseRawData",
       "instanceID",
       {"Port:2|Target:5|Bus:0|Lun:0|Page:0", "Port:2|Target:5|Bus:0|Lun:0|Page:2",
        "Port:2|Target:5|Bus:0|Lun:0|Page:7", "Port:2|Target:6|Bus:0|Lun:0|Page:0",
        "Port:2|Target:6|Bus:0|Lun:0|Page:2", "Port:2|Target:6|Bus:0|Lun:0|Page:3",
        "Port:2|Target:6|Bus:0|Lun:0|Page:7"}},
      {"QORVEX_DDS5SensePageData", "readErrorsCorrectedWithoutDelay", {"<null>", "7"}},
      {"QORVEX_DDS5SensePageData", "lastNErrors", {"Write", "Write"}},
      {"QORVEX_DDS4SensePageData", "writeErrorsCorrectedWithoutDelay", {"12", "12"}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    const size_t mark = tavixtest::CoreLogSize();
    Instances found = Request(ns, {c.cls}, c.cls);
    EXPECT_EQ(Column(found, c.property), c.values) << c.cls << " " << c.property;
    const auto entries = tavixtest::CoreLogEntries(mark);
    // One message per request shows that the oversized page is met once and not tried again.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), kTooLong), 1) << c.cls;
  }
}

TEST(Collection, BuildRawPageLogsFourLines) {
  // Page 2Eh with a length field of 8, which makes 12 bytes with the header. It holds a single
  // parameter, code 20, with a value of one byte.
  unsigned char page[12] = {0x2e, 0x00, 0x00, 0x08, 0, 20, 0xc0, 1, 1, 0, 0, 0};
  const size_t mark = tavixtest::CoreLogSize();
  std::vector<TCIMValue> values = Plugin().buildRawPage(page, 12);
  // The text is one log entry with line breaks inside, not four entries. The announced size is the
  // length times 20: 12 gives 240.
  EXPECT_EQ(tavixtest::CoreLogMessages(mark),
            (Strings{"Processing page 46\nLength is 12\nVector size needed: 240\n\n"}));
  ASSERT_EQ(values.size(), 12u);
  EXPECT_EQ(values[0].GetType().GetCode(), TCIMValue::TCIMType::eUint8);
  EXPECT_EQ(static_cast<unsigned char>(values[5]), 20);
}

// ---------------------------------------------------------------------------
// Raw pages and the choice of the decoded class

TEST(RawPages, IdsNumbersAndOrder) {
  DeviceSet set;
  // AEh is listed as 2Eh but answers with AEh in byte 0, and the instance takes its number from
  // that reply.
  TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, {LogPage(0x0d, {}), LogPage(0xae, {{1, 0, {0}}})});
  // Fields filled with blanks, as drives fill them.
  TapeNode(set, "sg1", "scsi-id 3 1 6 7\n", Inquiry(0x00, "QDISK   ", "SAS 300GB 15K   ", "1"),
           {LogPage(0x02, {}), LogPage(0x03, {})});
  ScopedDeviceSet devices(set);
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  Instances raw = Request(ns, {"QORVEX_SCSISenseRawData"}, "QORVEX_SCSISenseRawData");
  // The page part of the id is hexadecimal without a leading zero, while pageNumber is decimal:
  // 0Dh is "Page:d" and 13, AEh is "Page:ae" and 174.
  EXPECT_EQ(Column(raw, "instanceID"),
            (Strings{"Port:2|Target:5|Bus:0|Lun:0|Page:0", "Port:2|Target:5|Bus:0|Lun:0|Page:d",
                     "Port:2|Target:5|Bus:0|Lun:0|Page:ae", "Port:3|Target:6|Bus:1|Lun:7|Page:0",
                     "Port:3|Target:6|Bus:1|Lun:7|Page:2", "Port:3|Target:6|Bus:1|Lun:7|Page:3"}));
  EXPECT_EQ(Column(raw, "pageNumber"), (Strings{"0", "13", "174", "0", "2", "3"}));
  // What names each page's drive to a reader.
  EXPECT_EQ(Column(raw, "deviceNode"), (Strings{"sg0", "sg0", "sg0", "sg1", "sg1", "sg1"}));
  // Vendor and product lose their trailing blanks and are joined by one blank, so "QDISK   " and
  // "SAS 300GB 15K   " become "QDISK SAS 300GB 15K".
  EXPECT_EQ(Column(raw, "deviceModel"), (Strings{"QDRIVE DAT160 Gen5", "QDRIVE DAT160 Gen5", "QDRIVE DAT160 Gen5",
                                                 "QDISK SAS 300GB 15K", "QDISK SAS 300GB 15K", "QDISK SAS 300GB 15K"}));
  // The page byte for byte: page byte 174, subpage 0, length 0,5, then the parameter with code
  // 0,1, control 0, length 1 and value 0.
  EXPECT_EQ(Text(raw[2], "rawData"), "174,0,0,5,0,1,0,1,0");
  EXPECT_EQ(raw[2]->GetProperty("rawData")->GetValue().GetType().GetCode(),
            TCIMValue::TCIMType::eUint8 | TCIMValue::TCIMType::eArrayFlag);
}

TEST(RawPages, TheDecodedClassFollowsTheDriveText) {
  // The search text is the product followed directly by the vendor: "MODEL DA" and "TAPES" form
  // "MODEL DATAPES", which contains DAT. The last row has the right text but device type 0, a
  // disk, and gives no decoded instance.
  struct Case {
    std::string inquiry;
    const char* cls;
    size_t count;
  } cases[] = {
      {kDatGen5, "QORVEX_DDS4SensePageData", 1},
      {kDatGen5, "QORVEX_DDS5SensePageData", 1},
      {kDatGen5, "QORVEX_VS160SensePageData", 0},
      {kDatGen5, "QORVEX_QuantumSensePageData", 0},
      // The product's end and the vendor's start make the key together.
      {Inquiry(0x01, "TAPES", "MODEL DA", "1"), "QORVEX_DDS4SensePageData", 1},
      {Inquiry(0x01, "QUANTUM", "DLT VS160", "1"), "QORVEX_VS160SensePageData", 1},
      {Inquiry(0x01, "QUANTUM", "DLT VS160", "1"), "QORVEX_QuantumSensePageData", 1},
      {Inquiry(0x00, "QDISK", "DAT Gen5", "1"), "QORVEX_DDS5SensePageData", 0},
  };
  for (const Case& c : cases) {
    DeviceSet set;
    TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", c.inquiry, {LogPage(0x02, {{0, 0x60, {9}}})});
    ScopedDeviceSet devices(set);
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    Instances decoded = Request(ns, {c.cls}, c.cls);
    // A fatal check, because the lines below index the first instance whenever one is expected.
    ASSERT_EQ(decoded.size(), c.count) << c.cls;
    if (c.count) {
      EXPECT_EQ(Text(decoded[0], "instanceID"), "Port:2|Target:5|Bus:0|Lun:0") << c.cls;
      EXPECT_EQ(Text(decoded[0], "deviceNode"), "sg0") << c.cls;
    }
    // A request for a decoded class adds no raw pages, though both come from the same walk.
    EXPECT_TRUE(InstancesOf(ns, "QORVEX_SCSISenseRawData").empty());
  }
}

TEST(RawPages, ATakenKeyDropsOnlyItsInstance) {
  DeviceSet set;
  // 02h listed twice; a second drive after it.
  ListedNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, {LogPage(0x02, {})}, {0x02, 0x02});
  TapeNode(set, "sg1", "scsi-id 2 0 6 0\n", kDatGen5, {LogPage(0x03, {})});
  ScopedDeviceSet devices(set);
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  const size_t mark = tavixtest::CoreLogSize();
  Instances raw = Request(ns, {"QORVEX_SCSISenseRawData"}, "QORVEX_SCSISenseRawData");
  // The second 02h would get the same instanceID as the first. Only that repeat is dropped, and
  // the drive after it is still added in full.
  EXPECT_EQ(Column(raw, "instanceID"),
            (Strings{"Port:2|Target:5|Bus:0|Lun:0|Page:2", "Port:2|Target:6|Bus:0|Lun:0|Page:0",
                     "Port:2|Target:6|Bus:0|Lun:0|Page:3"}));
  EXPECT_EQ(CountPrefix(tavixtest::CoreLogMessages(mark),
                        "Keys already taken, instance dropped: QORVEX_SCSISenseRawData.instanceID=\"Port:2|Target:5"),
            1u);
}

// ---------------------------------------------------------------------------
// Decoded pages over a test class

const char kTestSchema[] = R"(<DECLGROUP>
<QUALIFIER.DECLARATION NAME="Key" TYPE="boolean" ISARRAY="false"><SCOPE PROPERTY="true"/></QUALIFIER.DECLARATION>
<QUALIFIER.DECLARATION NAME="Description" TYPE="string" ISARRAY="false"><SCOPE PROPERTY="true"/></QUALIFIER.DECLARATION>
<QUALIFIER.DECLARATION NAME="TAPE_PAGE" TYPE="sint32" ISARRAY="false"><SCOPE PROPERTY="true"/></QUALIFIER.DECLARATION>
<QUALIFIER.DECLARATION NAME="TAPE_PARAMETER" TYPE="sint32" ISARRAY="false"><SCOPE PROPERTY="true"/></QUALIFIER.DECLARATION>
<VALUE.OBJECT><CLASS NAME="TestTapePage">
<PROPERTY NAME="instanceID" TYPE="string"><QUALIFIER NAME="Key" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PROPERTY>
<PROPERTY.ARRAY NAME="lastNErrors" TYPE="string"></PROPERTY.ARRAY>
%s
</CLASS></VALUE.OBJECT>
</DECLGROUP>
)";

// Writes the two qualifiers next to each other, page first. The decoder expects them that way:
// outOfOrder has another qualifier between them and stays null.
std::string Pair(int page, int parameter) {
  return "<QUALIFIER NAME=\"TAPE_PAGE\" TYPE=\"sint32\"><VALUE>" + std::to_string(page) +
         "</VALUE></QUALIFIER><QUALIFIER NAME=\"TAPE_PARAMETER\" TYPE=\"sint32\"><VALUE>" + std::to_string(parameter) +
         "</VALUE></QUALIFIER>";
}

std::string Property(const std::string& name, const std::string& type, const std::string& qualifiers) {
  return "<PROPERTY NAME=\"" + name + "\" TYPE=\"" + type + "\">" + qualifiers + "</PROPERTY>\n";
}

// The test class: one property per handled type on page 30h, a uint8 one,
// an out-of-order pair, one pair on two properties and a missing parameter.
boost::shared_ptr<ICIMNamespace> TestNamespace() {
  std::string properties;
  // Makes 30 properties, each named after its type and parameter: "uint162" is the uint16 property
  // of parameter 2, and "uint81" the uint8 property of parameter 1.
  for (const char* type : {"string", "boolean", "uint16", "uint32", "uint64", "uint8"})
    for (int parameter : {1, 2, 3, 4, 5})
      properties += Property(std::string(type) + std::to_string(parameter), type, Pair(0x30, parameter));
  properties += Property("outOfOrder", "uint32",
                         "<QUALIFIER NAME=\"TAPE_PAGE\" TYPE=\"sint32\"><VALUE>48</VALUE></QUALIFIER>"
                         "<QUALIFIER NAME=\"Description\" TYPE=\"string\"><VALUE>x</VALUE></QUALIFIER>"
                         "<QUALIFIER NAME=\"TAPE_PARAMETER\" TYPE=\"sint32\"><VALUE>1</VALUE></QUALIFIER>");
  // Two properties name the same pair, and both must be filled; the first match must not use the
  // parameter up.
  properties += Property("samePairA", "uint32", Pair(0x30, 2));
  properties += Property("samePairB", "uint32", Pair(0x30, 2));
  // The page is sent but parameter 99 is not, which leads to a "Not Found" line. page31 names a
  // page that is not sent at all and stays silent.
  properties += Property("missing", "uint32", Pair(0x30, 99));
  properties +=
      Property("lonePage", "uint32", "<QUALIFIER NAME=\"TAPE_PAGE\" TYPE=\"sint32\"><VALUE>48</VALUE></QUALIFIER>");
  properties += Property("page7", "string", Pair(7, 1));
  properties += Property("page31", "uint32", Pair(0x31, 1));
  // snprintf cuts a text that does not fit, which would leave broken XML. Properties added to the
  // test class must keep the whole schema below this size.
  char body[16384];
  std::snprintf(body, sizeof(body), kTestSchema, properties.c_str());
  return tavixtest::NamespaceFromCimXml(body);
}

// Decodes `pages` into a new instance of the test class. The pages are
// copied into buffers of exactly their length, so a read past a page end
// shows under the address sanitizer.
boost::shared_ptr<ICIMInstance> Decode(const std::vector<Bytes>& pages, Strings* log = nullptr) {
  // The instance is allocated but not added to the namespace, so a test sees exactly what
  // addTranslatedPages set on it.
  boost::shared_ptr<ICIMNamespace> ns = TestNamespace();
  boost::shared_ptr<ICIMInstance> instance = ns->GetClass("TestTapePage")->AllocateInstance();
  std::vector<std::unique_ptr<unsigned char[]>> buffers;
  std::vector<unsigned char*> pointers;
  for (const Bytes& page : pages) {
    buffers.emplace_back(new unsigned char[page.size()]);
    std::memcpy(buffers.back().get(), page.data(), page.size());
    pointers.push_back(buffers.back().get());
  }
  // Four different numbers, so that a swapped field shows: host becomes Port, channel becomes Bus,
  // and the id reads Port:1|Target:4|Bus:0|Lun:2.
  scsiDevice device;
  device.host = 1;
  device.target = 4;
  device.channel = 0;
  device.lun = 2;
  // Taken after the schema is loaded, so the caller gets the messages of the decoding alone.
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().addTranslatedPages(ns, device, pointers, instance);
  if (log)
    *log = tavixtest::CoreLogMessages(mark);
  return instance;
}

TEST(DecodedPages, ValuesByTheirTypes) {
  // Parameter 1 as a string ends at its zero byte and reads "AB"; as a number all four bytes
  // count, 41420043h being 1094844483. Parameter 2 is 010203h, or 66051, of which a uint16 keeps
  // the low 16 bits, 0203h or 515.
  const Bytes page = LogPage(0x30, {{1, 0, {0x41, 0x42, 0x00, 0x43}},
                                    {2, 0, {0x01, 0x02, 0x03}},
                                    {3, 0, {0x02}},
                                    {4, 0, {}},
                                    {5, 0, Big(0x0102030405060708ull, 9)}, // longer than a number
                                    {2, 0, {0x7f}}});                      // a second 2: not used
  Strings log;
  // A second page 30h follows with another value for parameter 1. The results below still come
  // from the first, so a repeated page does not override it.
  boost::shared_ptr<ICIMInstance> i = Decode({page, LogPage(0x30, {{1, 0, {0x5a}}})}, &log);
  // A boolean is more than a test for non-zero: the value 02h gives false. An empty parameter
  // gives "", false or 0 and not null, while nine bytes are too long for a number or a boolean and
  // leave the property unset.
  struct Expected {
    const char* property;
    const char* value;
  } expected[] = {
      {"instanceID", "Port:1|Target:4|Bus:0|Lun:2"},
      {"string1", "AB"},
      // Controls as the model keeps them: their pictures.
      {"string2", "\xe2\x90\x81\xe2\x90\x82\xe2\x90\x83"},
      {"string3", "\xe2\x90\x82"},
      {"string4", ""},
      {"boolean1", "true"},
      {"boolean2", "true"},
      {"boolean3", "false"},
      {"boolean4", "false"},
      {"boolean5", "<null>"},
      {"uint162", "515"},
      {"uint163", "2"},
      {"uint164", "0"},
      {"uint165", "<null>"},
      {"uint322", "66051"},
      {"uint324", "0"},
      {"uint325", "<null>"},
      {"uint641", "1094844483"},
      {"uint642", "66051"},
      {"uint644", "0"},
      {"uint645", "<null>"},
      {"uint81", "<null>"},
      {"uint82", "<null>"},
      {"outOfOrder", "<null>"},
      {"samePairA", "66051"},
      {"samePairB", "66051"},
      {"missing", "<null>"},
      {"lonePage", "<null>"},
      {"page31", "<null>"},
      {"page7", "<null>"},
      {"lastNErrors", "<null>"},
  };
  for (const Expected& e : expected)
    EXPECT_EQ(Text(i, e.property), e.value) << e.property;
  // The Debug lines: found parameters with their length and type, missing
  // ones as page and code; a uint8 or oversized value is still announced.
  for (const char* line :
       {"string1 4 string", "uint81 4 uint8", "uint645 9 uint64", "boolean4 0 boolean", "48 99 Not Found"})
    EXPECT_EQ(Count(log, line), 1u) << line;
  EXPECT_EQ(CountPrefix(log, "49 "), 0u); // page 31h absent: silent
}

TEST(DecodedPages, LastErrorEventsAndPageSeven) {
  // A page 07h without parameters gives an empty list, while no page 07h at all leaves the
  // property null. Strings end at the first zero byte, so 'd', 0, 'e' gives "d".
  struct Case {
    std::vector<Bytes> pages;
    const char* lastNErrors;
    const char* page7;
  } cases[] = {
      {{}, "<null>", "<null>"},
      {{LogPage(0x07, {})}, "", "<null>"},
      // DS set: still page 7.
      {{LogPage(0x87, {{1, 0, {'x'}}})}, "x", "x"},
      // SPF set: a subpage, not page 7; the first page 7 counts, with DS or without.
      {{LogPage(0x47, {{1, 0, {'x'}}}), LogPage(0xc7, {{1, 0, {'y'}}}),
        LogPage(0x07, {{1, 1, {'a', 'b'}}, {2, 1, {'c'}}, {3, 1, {'d', 0, 'e'}}}), LogPage(0x87, {{1, 1, {'z'}}})},
       "ab,c,d",
       "ab"},
      {{LogPage(0x87, {{1, 1, {'z'}}}), LogPage(0x07, {{1, 1, {'a', 'b'}}})}, "z", "z"},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMInstance> i = Decode(c.pages);
    EXPECT_EQ(Text(i, "lastNErrors"), c.lastNErrors);
    EXPECT_EQ(Text(i, "page7"), c.page7);
    // An empty text could also come from a list holding one empty string. Checking the array size
    // tells the two apart.
    if (std::string(c.lastNErrors).empty()) {
      EXPECT_FALSE(i->GetProperty("lastNErrors")->GetValue().IsNull());
      EXPECT_EQ(i->GetProperty("lastNErrors")->GetValue().GetArraySize(), 0u);
    }
  }
  // Without pages only the id is set.
  boost::shared_ptr<ICIMInstance> bare = Decode({});
  size_t set = 0;
  // The comma expression adds one for each non-null property and then returns true to keep the
  // enumeration going.
  bare->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) { return set += !p->GetValue().IsNull(), true; });
  EXPECT_EQ(set, 1u);
}

TEST(DecodedPages, ADamagedPageEndsItsWalk) {
  // Parameter 2's value would reach past the page end; parameter 1 counts.
  Bytes page = LogPage(0x30, {{1, 0, {0x05}}, {2, 0, {1, 2, 3, 4}}});
  // The page was 17 bytes with a length field of 13. Both shrink by 2, leaving parameter 2 with a
  // declared length of 4 but only 2 bytes in the page.
  page[3] = static_cast<uint8_t>(page[3] - 2);
  page.resize(page.size() - 2);
  Strings log;
  boost::shared_ptr<ICIMInstance> i = Decode({page}, &log);
  EXPECT_EQ(Text(i, "uint321"), "5");
  EXPECT_EQ(Text(i, "uint322"), "<null>");
  EXPECT_EQ(Count(log, "48 2 Not Found"), 8u); // one of each type, and the two of one pair
  // A header cut by the page end.
  Bytes cut = LogPage(0x30, {{1, 0, {0x05}}});
  // Adds the code of a parameter 2 without its control and length bytes, and raises the length
  // field to cover it. The walk has to stop there and keep parameter 1.
  cut.push_back(0);
  cut.push_back(2);
  cut[3] = static_cast<uint8_t>(cut[3] + 2);
  EXPECT_EQ(Text(Decode({cut}), "uint321"), "5");
}

// Every property of an instance as text.
std::map<std::string, std::string> Properties(const boost::shared_ptr<ICIMInstance>& i) {
  // Unset properties are included as "<null>", so comparing two of these maps also shows a
  // property that was filled in one and not in the other.
  std::map<std::string, std::string> texts;
  i->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    texts[p->GetName()] = Text(i, p->GetName());
    return true;
  });
  return texts;
}

// Byte 0 of each page as drives send it: DS (bit 7) from a drive that cannot
// save the page's parameters, SPF (bit 6) with a subpage code in byte 1.
TEST(DecodedPages, TheFlagBitsOfTheFirstByte) {
  const std::vector<Bytes> pages = {
      LogPage(0x02, {{0, 0x60, Big(12, 4)}, {5, 0x60, Big(5000000000ull, 8)}}),
      LogPage(0x07, {{1, 0x01, {'W', 'r', 'i', 't', 'e'}}, {2, 0x01, {'R', 'e', 'a', 'd'}}}),
      LogPage(0x2e, {{20, 0xc0, {1}}}),
  };
  struct TDrive {
    std::map<std::string, std::string> decoded;
    Strings numbers, ids;
  };
  // Sends the pages from one tape drive and reads it twice, once decoded and once raw, each time
  // into a new namespace. Ids are cut to the text after the last bar, such as "Page:82".
  auto Read = [](const std::vector<Bytes>& sent) {
    DeviceSet set;
    TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, sent);
    ScopedDeviceSet devices(set);
    TDrive d;
    Instances decoded = Request(SchemaNamespace(), {"QORVEX_DDS5SensePageData"}, "QORVEX_DDS5SensePageData");
    EXPECT_EQ(decoded.size(), 1u);
    if (!decoded.empty())
      d.decoded = Properties(decoded[0]);
    Instances raw = Request(SchemaNamespace(), {"QORVEX_SCSISenseRawData"}, "QORVEX_SCSISenseRawData");
    d.numbers = Column(raw, "pageNumber");
    for (const std::string& id : Column(raw, "instanceID"))
      d.ids.push_back(id.substr(id.rfind('|') + 1));
    return d;
  };
  // The two reference results: the drive with plain pages, and a drive that sends only its list.
  // Each flagged case must equal one of them exactly.
  const TDrive clear = Read(pages), none = Read({});
  EXPECT_EQ(clear.decoded.at("lastNErrors"), "Write,Read");
  // The value does not fit in 32 bits, so it shows that the counter keeps its full width.
  EXPECT_EQ(clear.decoded.at("writeTotalBytesProcessed"), "5000000000");
  EXPECT_EQ(clear.decoded.at("tapeAlertCleanNow"), "true");
  EXPECT_EQ(none.decoded.at("lastNErrors"), "<null>");
  // The numbers are the code with the flags added: 02h with 80h is 82h or 130, with 40h is 42h or
  // 66, and with C0h is C2h or 194. Page 0 is built from the list and carries no flag.
  struct Case {
    const char* name;
    uint8_t flags, subpage;
    bool taken; // decoded as the page itself, else as a page not sent
    Strings numbers, ids;
  } cases[] = {
      {"DS set", 0x80, 0, true, {"0", "130", "135", "174"}, {"Page:0", "Page:82", "Page:87", "Page:ae"}},
      {"SPF set", 0x40, 1, false, {"0", "66", "71", "110"}, {"Page:0", "Page:42", "Page:47", "Page:6e"}},
      {"DS and SPF set", 0xc0, 1, false, {"0", "194", "199", "238"}, {"Page:0", "Page:c2", "Page:c7", "Page:ee"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> flagged = pages;
    for (Bytes& page : flagged) {
      page[0] = static_cast<uint8_t>(page[0] | c.flags);
      // The subpage byte is 1 in the cases that set SPF and 0 otherwise, so that the header agrees
      // with its flag bits.
      page[1] = c.subpage;
    }
    const TDrive d = Read(flagged);
    EXPECT_EQ(d.decoded, c.taken ? clear.decoded : none.decoded);
    // The raw pages keep the whole byte.
    EXPECT_EQ(d.numbers, c.numbers);
    EXPECT_EQ(d.ids, c.ids);
  }
}

// ---------------------------------------------------------------------------
// The decoded properties against sg_logs

struct TPair {
  // One decoded property with the page and parameter it is read from. The type code later decides
  // how the line of sg_logs is read.
  std::string property;
  int page, parameter, type;
};

// The pairs that the schema's decoded classes carry.
std::vector<TPair> SchemaPairs() {
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> declarations;
  ns->GetClass("QORVEX_DDS5SensePageData")
      ->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(declarations));
  std::vector<TPair> pairs;
  for (const auto& d : declarations) {
    std::vector<boost::shared_ptr<ICIMQualifier>> qualifiers;
    d->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(qualifiers));
    // Both pointers start empty for each property, so a qualifier found on one cannot complete the
    // pair of the next.
    boost::shared_ptr<ICIMQualifier> page, parameter;
    for (const auto& q : qualifiers) {
      if (q->GetName() == "TAPE_PAGE")
        page = q;
      else if (q->GetName() == "TAPE_PARAMETER")
        parameter = q;
    }
    // Properties with only one of the qualifiers, or neither, such as the instance id, are left
    // out of the comparison.
    if (page && parameter)
      pairs.push_back({d->GetName(), static_cast<int>(page->GetValue()), static_cast<int>(parameter->GetValue()),
                       d->GetType().GetCode()});
  }
  return pairs;
}

std::string SgLogs(const std::vector<std::string>& args) {
  tavixtest::ChildOptions o;
  o.argv = {"/usr/bin/sg_logs"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.stdinText = "";
  o.timeoutSeconds = 30;
  // A failed or timed-out child is reported by the check below but does not stop the caller, which
  // still gets whatever output there was.
  tavixtest::ChildResult r = tavixtest::RunChild(o);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  return r.out;
}

// The last line of sg_logs's output that names a value.
std::string ValueLine(const std::string& out) {
  // Headings may contain the same separators, so the last matching line is taken. With the filter
  // set to one parameter, that line carries its value.
  std::istringstream lines(out);
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (line.find(" = ") != std::string::npos || line.find(": ") != std::string::npos)
      last = line;
  return last;
}

TEST(Oracle, DecodedPropertiesAgreeWithSgLogs) {
  if (::access("/usr/bin/sg_logs", X_OK) != 0)
    GTEST_SKIP() << "sg3-utils is not installed (sg_logs)";
  const std::vector<TPair> pairs = SchemaPairs();
  // A schema that lost its qualifiers would leave nothing to compare and let the test pass, so a
  // minimum number of pairs is demanded first.
  ASSERT_GE(pairs.size(), 30u);
  // Page fixtures: every parameter that the schema names, with values of
  // several widths; counters above 8 bytes are left to the unit tests.
  std::vector<Bytes> pages;
  // Pages 02h and 03h share their values except parameter 6, which holds the page code itself. A
  // reader that mixes the two pages up therefore fails there.
  for (uint8_t code : {0x02, 0x03})
    pages.push_back(LogPage(code, {{0, 0x60, Big(12, 2)},
                                   {1, 0x60, Big(3, 4)},
                                   {2, 0x60, Big(0, 1)},
                                   {3, 0x60, Big(15, 4)},
                                   {4, 0x60, Big(70000, 4)},
                                   {5, 0x60, Big(5000000000ull, 8)},
                                   {6, 0x60, Big(code, 2)}}));
  pages.push_back(LogPage(0x06, {{0, 0x60, Big(77, 4)}}));
  // The values range from 7 to 2 to the power of 40, so the conversion to gigabytes further down
  // is tested for 0 as well as for large counts.
  pages.push_back(LogPage(0x0c, {{0, 0x60, Big(5000000000ull, 8)},
                                 {1, 0x60, Big(123456789012ull, 8)},
                                 {2, 0x60, Big(7, 4)},
                                 {3, 0x60, Big(1ull << 40, 8)}}));
  pages.push_back(LogPage(0x0d, {{0, 0x03, {0, 38}}, {1, 0x03, {0, 65}}}));
  std::vector<Param> flags;
  // Only flags 3 and 20 are set. Both boolean results therefore occur, and a flag read from a
  // neighbouring parameter would show.
  for (uint16_t n = 1; n <= 64; ++n)
    flags.push_back({n, 0xc0, {static_cast<uint8_t>(n == 20 || n == 3 ? 1 : 0)}});
  pages.push_back(LogPage(0x2e, flags));
  pages.push_back(LogPage(0x07, {{1, 0x01, {'W', 'r', 'i', 't', 'e', ' ', 'r', 'e', 't', 'r', 'y'}},
                                 {2, 0x01, {'R', 'e', 'a', 'd', ' ', 'f', 'a', 'u', 'l', 't'}}}));
  // A drive that cannot save the parameters sets DS on every page: sg_logs
  // and we read the same pages then.
  for (const uint8_t ds : {uint8_t{0x00}, uint8_t{0x80}}) {
    SCOPED_TRACE(ds ? "DS set" : "DS clear");
    std::vector<Bytes> sent = pages;
    for (Bytes& page : sent)
      page[0] = static_cast<uint8_t>(page[0] | ds);
    boost::shared_ptr<ICIMInstance> decoded;
    {
      // The block ends the device set before sg_logs is run. The decoded instance stays alive
      // through its shared pointer after the set and the namespace are gone.
      DeviceSet set;
      TapeNode(set, "sg0", "scsi-id 2 0 5 0\n", kDatGen5, sent);
      ScopedDeviceSet devices(set);
      boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
      Instances found = Request(ns, {"QORVEX_DDS5SensePageData"}, "QORVEX_DDS5SensePageData");
      ASSERT_EQ(found.size(), 1u);
      decoded = found[0];
    }
    tavixtest::TempDir files;
    // Keyed by the code without flag bits, as the schema names pages, so the lookup works in both
    // rounds although byte 0 changes from 02h to 82h.
    std::map<int, std::string> paths;
    for (const Bytes& page : sent) {
      const std::string path = files.file("page-" + std::to_string(page[0]) + ".hex");
      FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs(HexText(page).c_str(), f);
      std::fclose(f);
      paths[page[0] & 0x3f] = path;
    }
    size_t compared = 0;
    for (const TPair& p : pairs) {
      // A page that the schema names but no fixture covers stops the test instead of being skipped
      // unnoticed.
      ASSERT_TRUE(paths.count(p.page)) << p.property << ": no fixture for page " << p.page;
      char filter[16];
      // The filter limits the output to one parameter, which ValueLine relies on to find the right
      // line.
      std::snprintf(filter, sizeof(filter), "--filter=0x%04x", p.parameter);
      const std::string line = ValueLine(SgLogs({"--inhex=" + paths[p.page], "--pdt=1", filter}));
      const std::string ours = Text(decoded, p.property);
      // Flags are printed as a name, a colon and 0 or 1. The last colon is used, since the name in
      // front may contain one.
      if (p.type == TCIMValue::TCIMType::eBoolean) {
        const std::string::size_type at = line.rfind(": ");
        ASSERT_NE(at, std::string::npos) << p.property << ": " << line;
        EXPECT_EQ(line.substr(at + 2) == "1" ? "true" : "false", ours) << p.property << ": " << line;
      } else if (p.type == TCIMValue::TCIMType::eString) {
        continue; // the event texts are compared below, in their page
      } else if (p.page == 0x0c) {
        // sg_logs gives these byte counts in whole gigabytes.
        const std::string::size_type at = line.rfind(": ");
        ASSERT_NE(at, std::string::npos) << p.property << ": " << line;
        // The division drops the remainder: 123456789012 bytes compare as "123 GB", and 7 bytes as
        // "0 GB".
        EXPECT_EQ(line.substr(at + 2), std::to_string(std::stoull(ours) / 1000000000ull) + " GB") << p.property;
      } else {
        const std::string::size_type at = line.find(" = ");
        ASSERT_NE(at, std::string::npos) << p.property << ": " << line;
        // Reading through a stream takes the leading digits and ignores a unit printed behind
        // them.
        std::istringstream number(line.substr(at + 3));
        unsigned long long theirs = 0;
        number >> theirs;
        EXPECT_EQ(std::to_string(theirs), ours) << p.property << ": " << line;
      }
      ++compared;
    }
    // Counts the pairs that were really compared, text properties excluded, so the loop cannot
    // pass by skipping most of them.
    EXPECT_GE(compared, 25u);
    // Page 07h: the lines under each "Error event N:".
    std::istringstream lines(SgLogs({"--inhex=" + paths[7], "--pdt=1"}));
    Strings events;
    // Set by a heading and cleared by the line after it, so exactly one line is taken per event.
    bool under = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Error event ") != std::string::npos) {
        under = true;
        continue;
      }
      if (under) {
        events.push_back(line.substr(line.find_first_not_of(' ')));
        under = false;
      }
    }
    const TCIMValue& value = decoded->GetProperty("lastNErrors")->GetValue();
    Strings ours;
    // The elements are compared one by one and not as joined text, so an event text that contained
    // a comma could not blur the borders.
    for (const TCIMValue& e : value.GetArrayElements())
      ours.push_back(static_cast<std::string>(e));
    EXPECT_EQ(ours, events);
    EXPECT_EQ(Text(decoded, "errorEvent1"), events.at(0));
  }
}

// ---------------------------------------------------------------------------
// IDE attributes

std::map<std::string, std::string> DiskFiles(const std::string& serial, const std::vector<Attribute>& attributes,
                                             const Bytes& log = ErrorLogSector(0, 0, {})) {
  // Builds the files of one IDE disk. The first sector holds the attributes and the second their
  // thresholds; the default error log has index 0 and so yields no records.
  auto sectors = SmartSectors(attributes);
  return {{"identify.hex", Identify(serial, "QDISK IDE")},
          {"smart-data.hex", Hex(sectors.first)},
          {"smart-thresholds.hex", Hex(sectors.second)},
          {"smart-log-01.hex", Hex(log)}};
}

// The fields are slot, id, flags, value, worst, raw bytes and threshold. Slot 2 is left out so
// that the walk over the slots meets an empty one between used ones.
const std::vector<Attribute> kAttributes = {
    {0, 194, 0x0003, 100, 90, {1, 2, 3, 4, 5, 6}, 7},
    {1, 9, 0x0102, 99, 98, {0x10, 0, 0, 0, 0, 0}, 0},
    {3, 195, 0x0022, 50, 40, {}, 33},
};

TEST(IdeAttributes, OneInstancePerUsedSlot) {
  DeviceSet set;
  set.Node("hda", "", DiskFiles("ABC                 ", kAttributes));
  ScopedDeviceSet devices(set);
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  const size_t mark = tavixtest::CoreLogSize();
  Instances a = Request(ns, {"QORVEX_IDESMARTAttrib"}, "QORVEX_IDESMARTAttrib");
  const Strings log = tavixtest::CoreLogMessages(mark);
  ASSERT_EQ(a.size(), 3u);
  // The serial keeps its padding of 20 characters, followed by one blank and the attribute id. The
  // plug-in's association pass meets ids of this padded form.
  EXPECT_EQ(Column(a, "InstanceID"),
            (Strings{"ABC                  194", "ABC                  9", "ABC                  195"}));
  EXPECT_EQ(Column(a, "attribName"), (Strings{"Temperature", "Power on hours", "Unknown"}));
  // Only the low byte of the flags is kept, so 0102h reads 2. The type below is the lowest bit of
  // that byte: 1 for 3, and 0 for 2 and 34.
  EXPECT_EQ(Column(a, "flags"), (Strings{"3", "2", "34"}));
  EXPECT_EQ(Column(a, "type"), (Strings{"1", "0", "0"}));
  EXPECT_EQ(Column(a, "value"), (Strings{"100", "99", "50"}));
  EXPECT_EQ(Column(a, "worst"), (Strings{"90", "98", "40"}));
  EXPECT_EQ(Column(a, "threshold"), (Strings{"7", "0", "33"}));
  EXPECT_EQ(Column(a, "rawVal"), (Strings{"1,2,3,4,5,6", "16,0,0,0,0,0", "0,0,0,0,0,0"}));
  EXPECT_EQ(Column(a, "attribID"), (Strings{"194", "9", "195"}));
  // The error log is read even for an attribute request; the requested class only decides which
  // instances are added.
  EXPECT_EQ(Count(log, "Got Attribs, now getting log..."), 1u);
  EXPECT_EQ(Count(log, "Got log, parsing..."), 1u);
  // Other classes are built but not added.
  EXPECT_TRUE(InstancesOf(ns, "QORVEX_IDESMARTErrorLog").empty());
  boost::shared_ptr<ICIMNamespace> other = SchemaNamespace();
  EXPECT_TRUE(Request(other, {"QORVEX_IDESMARTError"}, "QORVEX_IDESMARTAttrib").empty());
}

TEST(IdeAttributes, NamesAndThresholdsByPosition) {
  // The ids sit at the borders of the named ranges: 12 and 13, 191 and 192, 195 and 196, 200 and
  // 201. The -1 shows that an id outside any table is answered as well.
  const std::pair<int, const char*> names[] = {{0, "Unknown"},
                                               {1, "Raw read error"},
                                               {12, "Power cycle"},
                                               {13, "Unknown"},
                                               {191, "Unknown"},
                                               {192, "Power off retract"},
                                               {195, "Unknown"},
                                               {196, "Offline Reallocation Event"},
                                               {200, "Preamp write error"},
                                               {201, "Unknown"},
                                               {-1, "Unknown"}};
  for (const auto& n : names)
    EXPECT_EQ(Plugin().getAttribName(n.first), n.second) << n.first;
  // Slot 4's threshold entry names another attribute; it still belongs to slot 4.
  auto sectors = SmartSectors({{4, 5, 0x33, 100, 100, {}, 36}});
  // The threshold sector starts with 2 bytes, then 12 bytes per slot with the id first. 2 + 12 * 4
  // is 50, the id byte of slot 4, which now disagrees with attribute 5.
  sectors.second[2 + 12 * 4] = 197;
  DeviceSet set;
  set.Node("hda", "",
           {{"identify.hex", Identify("", "QDISK")},
            {"smart-data.hex", Hex(sectors.first)},
            {"smart-thresholds.hex", Hex(sectors.second)},
            {"smart-log-01.hex", Hex(ErrorLogSector(0, 0, {}))}});
  ScopedDeviceSet devices(set);
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  Instances a = Request(ns, {"QORVEX_IDESMARTAttrib"}, "QORVEX_IDESMARTAttrib");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(Text(a[0], "threshold"), "36");
  // An empty serial: one blank and the id.
  EXPECT_EQ(Text(a[0], "InstanceID"), " 5");
}

TEST(IdeAttributes, FailingAndRepeatedDisksCostOnlyThemselves) {
  // hdb fails a SMART command, hdc is a CD-ROM drive and hdd repeats the serial of hda. The disk
  // after them, hde, proves that none of these ends the walk.
  DeviceSet set;
  set.Node("hda", "", DiskFiles("GOOD1", kAttributes))
      .Node("hdb", "ata b0 da fail\n", DiskFiles("BAD", kAttributes))
      .Node("hdc", "cdrom yes\n")
      .Node("hdd", "", DiskFiles("GOOD1", {{0, 1, 0, 1, 1, {}, 0}})) // same serial as hda
      .Node("hde", "", DiskFiles("GOOD2", {{0, 1, 0, 1, 1, {}, 0}}));
  ScopedDeviceSet devices(set);
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  const size_t mark = tavixtest::CoreLogSize();
  Instances a = Request(ns, {"QORVEX_IDESMARTAttrib"}, "QORVEX_IDESMARTAttrib");
  const Strings log = tavixtest::CoreLogMessages(mark);
  // hdd's attribute 1 is new; its serial is not.
  EXPECT_EQ(Column(a, "InstanceID"), (Strings{"GOOD1 194", "GOOD1 9", "GOOD1 195", "GOOD1 1", "GOOD2 1"}));
  EXPECT_EQ(Count(log, "ATA dacommand returned fail: "), 2u); // the layer's line and ours
  // Two disks of one serial: the second's error log is dropped.
  boost::shared_ptr<ICIMNamespace> logs = SchemaNamespace();
  const size_t mark2 = tavixtest::CoreLogSize();
  Instances l = Request(logs, {"QORVEX_IDESMARTErrorLog"}, "QORVEX_IDESMARTErrorLog");
  // The log instance is keyed by the serial without an attribute id, so hdd collides here although
  // its attribute 1 above did not.
  EXPECT_EQ(Column(l, "Name"), (Strings{"GOOD1", "GOOD2"}));
  EXPECT_EQ(
      CountPrefix(tavixtest::CoreLogMessages(mark2), "Keys already taken, instance dropped: QORVEX_IDESMARTErrorLog."),
      1u);
}

TEST(IdeAttributes, AMissingClassGivesOneDebugLine) {
  DeviceSet set;
  set.Node("hda", "", DiskFiles("S", kAttributes)).Node("hdb", "", DiskFiles("T", kAttributes));
  ScopedDeviceSet devices(set);
  // A namespace without the classes; the requested class is the real one
  // of another namespace.
  boost::shared_ptr<ICIMNamespace> schema = SchemaNamespace();
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TClassList classes = Classes(schema, {"QORVEX_IDESMARTAttrib"});
  const size_t mark = tavixtest::CoreLogSize();
  // The road is chosen by the name of the requested class, so it starts even though the target
  // namespace knows no such class.
  Plugin().GetData(ns, classes);
  // Two disks with several attributes each still give a single message, so the lack is found once
  // per request and not per record.
  EXPECT_EQ(CountPrefix(tavixtest::CoreLogMessages(mark), "No class QORVEX_IDESMARTAttrib"), 1u);
}

// ---------------------------------------------------------------------------
// The SMART error log

struct TLogRun {
  // The instances of the five error log classes, each list filled by a request of its own.
  Instances logs, errors, commands, inLog, logCmd;
};

// Reads the same disk five times, once per class, each into a new namespace. One namespace for all
// would hide a request that adds more than its own class.
TLogRun ReadLogs(const Bytes& sector, const std::string& conf = "") {
  DeviceSet set;
  set.Node("hda", conf, DiskFiles("SER", {{0, 1, 0, 1, 1, {}, 0}}, sector));
  ScopedDeviceSet devices(set);
  TLogRun r;
  struct {
    const char* cls;
    Instances* into;
  } classes[] = {{"QORVEX_IDESMARTErrorLog", &r.logs},
                 {"QORVEX_IDESMARTError", &r.errors},
                 {"QORVEX_IDESMARTErrorCmdData", &r.commands},
                 {"QORVEX_IDESMARTRecordInLog", &r.inLog},
                 {"QORVEX_IDESMARTLogCmdData", &r.logCmd}};
  for (const auto& c : classes) {
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    *c.into = Request(ns, {c.cls}, c.cls);
    // Only the requested class is added.
    for (const auto& other : classes)
      if (other.cls != c.cls) {
        // The class names are compared as pointers, which is enough because both loops run over
        // the same array.
        EXPECT_TRUE(InstancesOf(ns, other.cls).empty()) << c.cls << " added " << other.cls;
      }
  }
  return r;
}

TEST(ErrorLog, TheWalkFromTheNewestStructure) {
  // The index is one-based: 3 starts at structure 2 and wraps downwards through 1, 0, 4 and 3,
  // giving 50, 49, 48, 52 and 51. Index 0 gives no records, and 8 wraps to the same start as 3.
  struct Case {
    uint8_t index;
    uint16_t count;
    Bytes errorRegs;
    Strings records;
    Strings structures; // the LBA low of each record: its structure's 30h + s
    const char* errorCount;
  } cases[] = {
      {0, 7, {0x40, 0x40, 0x40, 0x40, 0x40}, {}, {}, "7"},
      {3, 12, {0x40, 0x40, 0x40, 0x40, 0x40}, {"12", "11", "10", "9", "8"}, {"50", "49", "48", "52", "51"}, "12"},
      {2, 2, {0x40, 0x40, 0, 0, 0}, {"2", "1"}, {"49", "48"}, "2"},
      {8,
       300,
       {0x40, 0x40, 0x40, 0x40, 0x40},
       {"300", "299", "298", "297", "296"},
       {"50", "49", "48", "52", "51"},
       "44"},
      // Fewer errors counted than structures in use.
      {2, 1, {0x04, 0x04, 0x04, 0, 0x04}, {"1", "0", "-1"}, {"49", "48", "52"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " count " + std::to_string(c.count));
    TLogRun r = ReadLogs(ErrorLogSector(c.index, c.count, c.errorRegs));
    ASSERT_EQ(r.logs.size(), 1u);
    // errorCount keeps only the low 8 bits, so 300 reads 44, while the record ids are still
    // counted down from the full 300.
    EXPECT_EQ(Text(r.logs[0], "errorCount"), c.errorCount);
    EXPECT_EQ(Text(r.logs[0], "Name"), "SER");
    EXPECT_EQ(Text(r.logs[0], "CreationClassName"), "QORVEX_IDESMARTErrorLog");
    EXPECT_EQ(Text(r.logs[0], "smartStatus"), "0");
    EXPECT_EQ(Text(r.logs[0], "offlineCollectionStatus"), "130");
    EXPECT_EQ(Text(r.logs[0], "selftestExecutionStatus"), "0");
    // Ids fall by one per structure and may pass zero. In the last case the ids are 1, 0 and -1,
    // and the walk ends at the empty structure 3 although structure 2 is in use.
    EXPECT_EQ(Column(r.errors, "RecordID"), c.records);
    EXPECT_EQ(Column(r.errors, "LBALow"), c.structures);
    // Each record has five command slots, and an unused slot still gives an instance and its
    // association.
    EXPECT_EQ(r.commands.size(), 5 * c.records.size());
    EXPECT_EQ(r.inLog.size(), c.records.size());
    EXPECT_EQ(r.logCmd.size(), 5 * c.records.size());
  }
}

TEST(ErrorLog, RecordFieldsFromTheLayout) {
  Bytes sector = ErrorLogSector(1, 1, {0x40});
  // Command 4 (the last one before the error): 90 061 001 ms; command 0 all zero.
  const uint32_t ms = 90061001u;
  // The structure begins at byte 2 and each command takes 12 bytes, so command 4 starts at 2 + 48.
  // Its timestamp is at offset 8, lowest byte first.
  for (size_t k = 0; k < 4; ++k)
    sector[2 + 48 + 8 + k] = static_cast<uint8_t>(ms >> (8 * k));
  // Clears the 12 bytes of command 0, so that a slot never filled is decoded too.
  std::fill(sector.begin() + 2, sector.begin() + 14, 0);
  // The life time is a 16-bit count of hours at offset 88 of the structure, low byte first. 49
  // hours become an interval of 2 days and 1 hour.
  sector[2 + 88] = 49; // life time stamp 49 h
  sector[2 + 89] = 0;
  TLogRun r = ReadLogs(sector);
  ASSERT_EQ(r.errors.size(), 1u);
  const auto& e = r.errors[0];
  const std::pair<const char*, const char*> fields[] = {{"RecordID", "1"},
                                                        {"CreationClassName", "QORVEX_IDESMARTError"},
                                                        {"LogCreationClassName", "QORVEX_IDESMARTErrorLog"},
                                                        {"LogName", "SER"},
                                                        {"LBALow", "48"},
                                                        {"LBAMid", "64"},
                                                        {"LBAHigh", "80"},
                                                        {"statusReg", "81"},
                                                        {"errorReg", "64"},
                                                        {"sectorCount", "32"},
                                                        {"deviceState", "96"}};
  for (const auto& f : fields)
    EXPECT_EQ(Text(e, f.first), f.second) << f.first;
  const TCIMDateTime life = static_cast<TCIMDateTime>(e->GetProperty("MessageTimestamp")->GetValue());
  EXPECT_TRUE(life.IsInterval());
  EXPECT_EQ(life.GetDay(), 2u);
  EXPECT_EQ(life.GetHour(), 1);
  EXPECT_EQ(life.GetMinute(), 0);

  ASSERT_EQ(r.commands.size(), 5u);
  // Commands are numbered from the one nearest the error backwards: id 1 is slot 4 and id 5 is
  // slot 0. The features column, which holds the slot number, shows the reversal.
  EXPECT_EQ(Column(r.commands, "commandID"), (Strings{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Column(r.commands, "recordID"), (Strings{"1", "1", "1", "1", "1"}));
  EXPECT_EQ(Column(r.commands, "features"), (Strings{"4", "3", "2", "1", "0"}));
  EXPECT_EQ(Column(r.commands, "commandReg"), (Strings{"204", "203", "202", "201", "0"}));
  const auto& first = r.commands[0];
  const std::pair<const char*, const char*> command[] = {
      {"LogName", "SER"}, {"deviceControl", "4"}, {"sectorCount", "1"}, {"LBALow", "0"},
      {"LBAMid", "4"},    {"LBAHigh", "16"},      {"deviceReg", "224"}};
  for (const auto& f : command)
    EXPECT_EQ(Text(first, f.first), f.second) << f.first;
  const TCIMDateTime t = static_cast<TCIMDateTime>(first->GetProperty("timestamp")->GetValue());
  EXPECT_EQ(t.GetDay(), 1u);
  EXPECT_EQ(t.GetHour(), 1);
  EXPECT_EQ(t.GetMinute(), 1);
  EXPECT_EQ(t.GetSecond(), 1);
  // The single millisecond left over from the timestamp, expressed in microseconds.
  EXPECT_EQ(t.GetMicroseconds(), 1000u);
  const auto& zero = r.commands[4];
  for (const char* f :
       {"deviceControl", "features", "sectorCount", "LBALow", "LBAMid", "LBAHigh", "deviceReg", "commandReg"})
    EXPECT_EQ(Text(zero, f), "0") << f;
  // A zero timestamp gives an interval of length zero and not a null value.
  EXPECT_EQ(static_cast<TCIMDateTime>(zero->GetProperty("timestamp")->GetValue()).ToMicroseconds(), 0);

  // The associations name their ends.
  ASSERT_EQ(r.inLog.size(), 1u);
  EXPECT_EQ(static_cast<TCIMReference>(r.inLog[0]->GetProperty("MessageLog")->GetValue()).GetClassName(),
            "QORVEX_IDESMARTErrorLog");
  EXPECT_EQ(static_cast<TCIMReference>(r.inLog[0]->GetProperty("LogRecord")->GetValue()).GetClassName(),
            "QORVEX_IDESMARTError");
  ASSERT_EQ(r.logCmd.size(), 5u);
  // The command is the part and the error record is the group. Swapping the two ends would still
  // give five instances, so the class names are checked.
  EXPECT_EQ(static_cast<TCIMReference>(r.logCmd[0]->GetProperty("PartComponent")->GetValue()).GetClassName(),
            "QORVEX_IDESMARTErrorCmdData");
  EXPECT_EQ(static_cast<TCIMReference>(r.logCmd[0]->GetProperty("GroupComponent")->GetValue()).GetClassName(),
            "QORVEX_IDESMARTError");
}

TEST(ErrorLog, AFailedReadKeepsTheLogInstanceOnly) {
  // The conf line fails only the read of the error log. The status values come from an earlier
  // command, so the log instance exists and just its errorCount stays unset.
  TLogRun r = ReadLogs(ErrorLogSector(1, 3, {0x40}), "ata b0 d5 fail\n");
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(Text(r.logs[0], "errorCount"), "<null>");
  EXPECT_EQ(Text(r.logs[0], "smartStatus"), "0");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.commands.empty());
  EXPECT_TRUE(r.inLog.empty());
  EXPECT_TRUE(r.logCmd.empty());
}

// Every record of an IDE disk names the disk as a reader knows it: its
// node and the model its IDENTIFY data gives, so that a comparison can say
// which disk came or went.
TEST(IdeRecords, NameTheirDiskByNodeAndModel) {
  // ReadLogs covers four of the record kinds but drops its device set on return, so the attributes
  // need a set and a request of their own.
  TLogRun r = ReadLogs(ErrorLogSector(1, 1, {0x40}));
  DeviceSet set;
  set.Node("hda", "", DiskFiles("SER", kAttributes));
  ScopedDeviceSet devices(set);
  Instances attributes = Request(SchemaNamespace(), {"QORVEX_IDESMARTAttrib"}, "QORVEX_IDESMARTAttrib");
  for (const Instances* records : {&attributes, &r.logs, &r.errors, &r.commands}) {
    // An empty list would give an empty column, equal to the empty expectation below, so the test
    // insists on at least one record of each kind.
    ASSERT_FALSE(records->empty());
    // The expectation is the node name repeated once per record, so a single record without it
    // fails the comparison.
    EXPECT_EQ(Column(*records, "deviceNode"), Strings(records->size(), "hda"));
    EXPECT_EQ(Column(*records, "deviceModel"), Strings(records->size(), "QDISK IDE"));
  }
}

} // namespace
