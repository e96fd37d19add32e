// A device's text bytes through the whole road: the INQUIRY product of a
// node of a device set, the model, the result file, standard XML readers
// (xmllint and python's expat), a run that reads the file back (-i) and the
// text report; an earlier version's file of the same bytes, in every
// spelling its writer had; a comparison of the earlier file with the
// current one (-r); and a comparison of a result file with its
// re-serialised copy.
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/DisplayText.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/DeviceSet.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"

using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::ReadFile;

namespace {

const std::string kBase = "Unknown_Unknown_" + kStamp;

struct TByteRow {
  const char* name;
  std::string bytes;   // after the row's letter in the product (14 bytes at most)
  std::string text;    // what the model holds and a standard XML reader reads for them
  std::string shown;   // what the text report shows
  std::string earlier; // how an earlier version's file spelt them, if not as EarlierForm does
};

// Every byte case once, and the spellings of earlier files that stand for
// the same bytes: each reads as the bytes read from the device today.
const std::vector<TByteRow>& Rows() {
  static const std::vector<TByteRow> kRows = {
      // The drive's text ends at a NUL, before the model.
      {"Nul", std::string("\0hidden", 7), "", "", ""},
      {"One", "\x01", "\xe2\x90\x81", "\xe2\x90\x81", ""},
      {"Escape", "\x1b[2J", "\xe2\x90\x9b[2J", "\xe2\x90\x9b[2J", ""},
      {"EscapePadded", "\x1b[2J", "\xe2\x90\x9b[2J", "\xe2\x90\x9b[2J", "&#x0000001B;[2J"},
      {"UnitSeparator", "\x1f", "\xe2\x90\x9f", "\xe2\x90\x9f", ""},
      // The earlier writer left DEL as it was.
      {"Delete", "\x7f", "\xe2\x90\xa1", "\xe2\x90\xa1", ""},
      {"Euro", "\x80", "\xe2\x82\xac", "\xe2\x82\xac", ""},
      {"EuroPadded", "\x80", "\xe2\x82\xac", "\xe2\x82\xac", "&#x000000080;"},
      {"QuotationMark", "\x91q", "\xe2\x80\x98q", "\xe2\x80\x98q", ""},
      {"LastC1", "\x9f", "\xc5\xb8", "\xc5\xb8", ""},
      {"UndefinedIn1252", "\x81", "\xc2\x81", "\\x81", ""},
      {"NoBreakSpace", "\xa0", "\xc2\xa0", "\xc2\xa0", ""},
      // A lone 0xE9, and the same byte spelt in decimal.
      {"Latin1", "d\xe9mo", "d\xc3\xa9mo", "d\xc3\xa9mo", ""},
      {"Latin1Decimal", "d\xe9mo", "d\xc3\xa9mo", "d\xc3\xa9mo", "d&#00233;mo"},
      {"CutUtf8", "\xe2\x98", "\xc3\xa2\xcb\x9c", "\xc3\xa2\xcb\x9c", ""},
      {"NoXmlCharacter", "\xef\xbf\xbe", "\xc3\xaf\xc2\xbf\xc2\xbe", "\xc3\xaf\xc2\xbf\xc2\xbe", ""},
      // Runs of references that form UTF-8, and the characters as a later
      // writer wrote them.
      {"LongUtf8", "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80",
       "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80",
       ""},
      {"LongUtf8Literal", "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80",
       "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80",
       "\xf0\x9f\x98\x80\xe2\x98\x83\xc3\xa9\xf0\x9f\x98\x80"},
      {"Utf8Padded", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", "&#x00c3;&#x0000A9;"},
      // Characters that end a line or turn its direction: the model and the
      // reports keep them, the logs show their bytes.
      {"LineSeparator", "\xe2\x80\xa8", "\xe2\x80\xa8", "\xe2\x80\xa8", ""},
      {"RightToLeftOverride", "\xe2\x80\xae", "\xe2\x80\xae", "\xe2\x80\xae", ""},
  };
  return kRows;
}

std::string Node(size_t row) { return "sg" + std::to_string(row); }

// Each row's product begins with a letter of its own, so that rows of the
// same bytes have values of their own.
std::string Letter(size_t row) { return std::string(1, static_cast<char>('A' + row)); }

// The drive's model text of the row with `part` in place of its bytes.
std::string Model(size_t row, const std::string& part) {
  return "QDISK " + Letter(row) + part + (Rows()[row].bytes.find('\0') == std::string::npos ? "Z" : "");
}

// The standard INQUIRY of a disk with vendor "QDISK" and the product
// letter + bytes + "Z", blank-padded to its 16 bytes.
std::vector<uint8_t> Inquiry(size_t row) {
  std::vector<uint8_t> data = {0x00, 0x00, 0x05, 0x02, 0x1f, 0x00, 0x00, 0x00};
  const std::string vendor = "QDISK   ";
  std::string product = Letter(row) + Rows()[row].bytes + "Z";
  product.resize(16, ' ');
  data.insert(data.end(), vendor.begin(), vendor.end());
  data.insert(data.end(), product.begin(), product.end());
  data.insert(data.end(), {'B', '1', '0', '4'});
  return data;
}

// The text an earlier writer wrote for `bytes`: every byte below 0x20 or
// above 0x7F as a reference, in lower-case hexadecimal without leading
// zeros; DEL as it is.
std::string EarlierForm(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    out += "&#x";
    if (c >= 0x10)
      out += kHex[c >> 4];
    out += kHex[c & 0x0F];
    out += ';';
  }
  return out;
}

std::string Earlier(size_t row) {
  const TByteRow& c = Rows()[row];
  return c.earlier.empty() ? EarlierForm(c.bytes.substr(0, c.bytes.find('\0'))) : c.earlier;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// deviceModel per deviceNode of the text report: the value column, its
// padding taken off.
std::map<std::string, std::string> ShownModels(const std::string& report) {
  std::map<std::string, std::string> models;
  std::string node;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos)
      end = report.size();
    const std::string line = report.substr(at, end - at);
    at = end + 1;
    const size_t bar = line.find('|', 1);
    if (line.rfind("| ", 0) != 0 || bar == std::string::npos)
      continue;
    std::string value = line.substr(bar + 1);
    if (!value.empty() && value.back() == '|')
      value.pop_back();
    value.erase(value.find_last_not_of(' ') + 1);
    if (line.rfind("| deviceNode ", 0) == 0)
      node = value;
    else if (line.rfind("| deviceModel ", 0) == 0)
      models[node] = value;
  }
  return models;
}

// The blocks of the result file's instances of the raw log page class.
std::vector<std::string> RawDataInstances(const std::string& document) {
  std::vector<std::string> blocks;
  const std::string open = "<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"QORVEX_SCSISenseRawData\">";
  for (size_t at = document.find(open); at != std::string::npos; at = document.find(open, at + 1))
    blocks.push_back(document.substr(at, document.find("</VALUE.OBJECT>", at) - at));
  return blocks;
}

// Reads the document with python's expat: deviceModel per deviceNode, each
// as "node<TAB>hex of the UTF-8 text" on a line.
const char kExpatScript[] = R"(import sys, xml.parsers.expat
p = xml.parsers.expat.ParserCreate()
name, texts, values = [None], {}, []
def start(tag, attrs):
    if tag == 'INSTANCE': texts.clear()
    if tag.startswith('PROPERTY'): name[0] = attrs.get('NAME')
    if tag == 'VALUE': values.append('')
def chars(data):
    if values: values[-1] += data
def end(tag):
    if tag == 'VALUE' and name[0] in ('deviceNode', 'deviceModel'): texts[name[0]] = values[-1]
    if tag == 'VALUE': values.pop()
    if tag == 'INSTANCE' and 'deviceNode' in texts:
        print(texts['deviceNode'] + '\t' + texts.get('deviceModel', '').encode('utf-8').hex())
p.StartElementHandler, p.CharacterDataHandler, p.EndElementHandler = start, chars, end
p.Parse(open(sys.argv[1], 'rb').read(), True)
)";

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes)
    out += {kHex[c >> 4], kHex[c & 0x0F]};
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class HarvesterText : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
    if (!Exists("/usr/bin/xmllint"))
      GTEST_SKIP() << "no xmllint: the result files are not checked by a standard reader";
    if (!Exists(kDist + "/libtext.nsc.so"))
      GTEST_SKIP() << "the text report is not built";
    tavixtest::DeviceSet set;
    for (size_t row = 0; row < Rows().size(); ++row)
      set.Node(Node(row), "scsi-id 2 0 " + std::to_string(row) + " 0\n",
               {{"inquiry.hex", tavixtest::HexText(Inquiry(row))}, {"log-00.hex", "00 00 00 01 00\n"}});
    ASSERT_TRUE(set.WriteTo(fTmp.file("devices")));
  }

  std::string Dir(const std::string& name) {
    const std::string dir = fTmp.file(name);
    ::mkdir(dir.c_str(), 0755);
    return dir;
  }

  // `env` adds to the run's environment or replaces what it sets.
  ChildResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    ChildOptions options = HarvesterOptions(kDist + "/harvester", args, fTmp.path());
    options.env["TAVIX_DEVICES"] = fTmp.file("devices");
    options.env["TAVIX_LOGFILE"] = fTmp.file("core.log");
    for (const auto& setting : env)
      options.env[setting.first] = setting.second;
    options.timeoutSeconds = 120;
    return tavixtest::RunChild(options);
  }

  static ChildResult Tool(const std::vector<std::string>& argv) {
    ChildOptions options;
    options.argv = argv;
    options.stdinText = "";
    options.timeoutSeconds = 60;
    return tavixtest::RunChild(options);
  }

  tavixtest::TempDir fTmp;
};

// Each text is read from the device, written, read back and written again
// as it was (Read(Write(Read(x))) is Read(x)), from a current file and from
// an earlier version's of the same bytes alike: the reports of both show
// what the files written from them hold, and the two files compare equal.
TEST_F(HarvesterText, EveryTextIsOneWhereverItWasReadFrom) {
  const std::string live = Dir("live");
  // The drives' texts are in the core log at level Debug.
  const std::string coreLog = fTmp.file("debug.log");
  ChildResult r = Run({"-b", "-text", "-d", live}, {{"TAVIX_LOGLEVEL", "3"}, {"TAVIX_LOGFILE", coreLog}});
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  const std::string current = live + "/" + kResultName;
  const std::string document = tavixtest::UnpackResultFile(current);
  const std::string plain = fTmp.file("result.xml");
  ASSERT_TRUE(tavixtest::WriteFile(plain, document));

  ChildResult lint = Tool({"/usr/bin/xmllint", "--noout", plain});
  EXPECT_EQ(0, lint.exitStatus) << tavixtest::Describe(lint);
  ChildResult expat = Tool({"/usr/bin/python3", "-c", kExpatScript, plain});
  ASSERT_EQ(0, expat.exitStatus) << tavixtest::Describe(expat);

  // The same file as an earlier version wrote the texts.
  std::string earlier = document;
  for (size_t row = 0; row < Rows().size(); ++row) {
    const std::string now = "<VALUE>" + Model(row, Rows()[row].text) + "</VALUE>";
    const std::string then = "<VALUE>" + Model(row, Earlier(row)) + "</VALUE>";
    for (size_t at = earlier.find(now); at != std::string::npos; at = earlier.find(now, at + then.size()))
      earlier.replace(at, now.size(), then);
  }
  ASSERT_NE(earlier, document) << "the earlier form is the same as the new one";
  const std::string earlierFile = fTmp.file("earlier.xml");
  ASSERT_TRUE(tavixtest::WriteFile(earlierFile, earlier));

  // Each file read back, its report and the file written from it.
  const struct {
    const char* name;
    std::string input;
  } reads[] = {{"current", current}, {"earlier", earlierFile}};
  std::vector<std::string> written;
  std::vector<std::map<std::string, std::string>> reports;
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    const std::string out = Dir(read.name);
    ChildResult back = Run({"-b", "-text", "-i", read.input, "-d", out});
    ASSERT_EQ(0, back.exitStatus) << tavixtest::Describe(back);
    written.push_back(tavixtest::UnpackResultFile(out + "/" + kResultName));
    reports.push_back(ShownModels(ReadFile(out + "/" + kBase + ".txt")));
  }

  const auto shown = ShownModels(ReadFile(live + "/" + kBase + ".txt"));
  const std::string log = ReadFile(coreLog);
  for (size_t row = 0; row < Rows().size(); ++row) {
    const TByteRow& c = Rows()[row];
    SCOPED_TRACE(c.name);
    // The log shows the bytes as a line shows them, and nothing else.
    const std::string product = Model(row, c.bytes.substr(0, c.bytes.find('\0'))).substr(6);
    EXPECT_NE(std::string::npos, log.find("Product: " + NQORVTAVIX20::LineText(product))) << log;
    const std::string value = "<VALUE>" + Model(row, c.text) + "</VALUE>";
    EXPECT_NE(std::string::npos, expat.out.find(Node(row) + "\t" + Hex(Model(row, c.text)) + "\n")) << expat.out;
    EXPECT_EQ(shown.count(Node(row)) ? shown.at(Node(row)) : "", Model(row, c.shown));
    EXPECT_EQ(NQORVTAVIX20::DisplayText(c.text), c.shown) << "the report shows what the file holds";
    const size_t times = CountOf(document, value);
    EXPECT_GT(times, 0u);
    for (size_t n = 0; n < written.size(); ++n) {
      SCOPED_TRACE(reads[n].name);
      EXPECT_EQ(reports[n].count(Node(row)) ? reports[n].at(Node(row)) : "", Model(row, c.shown));
      EXPECT_EQ(CountOf(written[n], value), times) << "written again as the current file holds it";
    }
  }
  for (const char* control : {"\xe2\x80\xa8", "\xe2\x80\xae", "\x1b"})
    EXPECT_EQ(std::string::npos, log.find(control)) << "a control reached the log as it is";
  const std::vector<std::string> instances = RawDataInstances(document);
  EXPECT_EQ(Rows().size(), instances.size());
  for (const std::string& file : written)
    EXPECT_EQ(instances, RawDataInstances(file));

  if (!Exists(kDist + "/libhtml.nsc.so"))
    GTEST_SKIP() << "the HTML report, which shows a comparison, is not built";
  const std::string compared = Dir("compared");
  ChildResult diff = Run({"-b", "-i", earlierFile, "-r", current, "-v", "-d", compared});
  ASSERT_EQ(0, diff.exitStatus) << tavixtest::Describe(diff);
  const std::string changes = ReadFile(compared + "/" + kBase + "/changes.html");
  EXPECT_NE(std::string::npos, changes.find("No differences from " + current)) << changes;
}

// A result file and its copy that a standard tool wrote again, with its
// own spelling of every character, are the same snapshot: a file of now
// against its copies in ASCII (&#233; for a literal e-acute), in
// windows-1252, ISO-8859-1 and UTF-16 (what these lack as references), and
// an earlier version's file (&#xe9;) against its copies in UTF-8 (the
// literal) and UTF-16.
TEST_F(HarvesterText, AResultFileIsItsReserialisedCopy) {
  if (!Exists(kDist + "/libhtml.nsc.so"))
    GTEST_SKIP() << "the HTML report, which shows a comparison, is not built";
  const std::string live = Dir("live");
  ChildResult collect = Run({"-b", "-d", live});
  ASSERT_EQ(0, collect.exitStatus) << tavixtest::Describe(collect);
  const std::string file = live + "/" + kResultName;

  // The system's name, compared as a value, as an earlier version wrote
  // the bytes "d\xe9mo-sp1".
  std::string document = tavixtest::UnpackResultFile(file);
  const std::string name = "<PROPERTY NAME=\"Name\" TYPE=\"string\">\n<VALUE>";
  const size_t at = document.find(name, document.find("<INSTANCE CLASSNAME=\"QORVEX_ComputerSystem\">"));
  ASSERT_NE(std::string::npos, at) << document;
  const size_t value = at + name.size();
  document.replace(value, document.find("</VALUE>", value) - value, "d&#xe9;mo-sp1");
  const std::string earlier = fTmp.file("earlier.xml");
  ASSERT_TRUE(tavixtest::WriteFile(earlier, document));

  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> encoding;
    std::string head; // how the copy begins
  } cases[] = {
      {"now, in ASCII", file, {"--encode", "ascii"}, "<?xml version=\"1.0\" encoding=\"ascii\"?>"},
      {"now, in windows-1252", file, {"--encode", "windows-1252"}, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"},
      {"now, in ISO-8859-1", file, {"--encode", "ISO-8859-1"}, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
      {"now, in UTF-16", file, {"--encode", "UTF-16"}, "\xFF\xFE<"},
      {"earlier, in UTF-8", earlier, {}, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
      {"earlier, in UTF-16", earlier, {"--encode", "UTF-16"}, "\xFF\xFE<"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = fTmp.file("copy" + std::to_string(n) + ".xml");
    std::vector<std::string> argv = {"/usr/bin/xmllint", "--format", "--output", copy};
    argv.insert(argv.end(), c.encoding.begin(), c.encoding.end());
    argv.push_back(c.file);
    ChildResult format = Tool(argv);
    ASSERT_EQ(0, format.exitStatus) << tavixtest::Describe(format);
    ASSERT_EQ(ReadFile(copy).compare(0, c.head.size(), c.head), 0) << "the copy is in its encoding";
    ASSERT_NE(ReadFile(copy), tavixtest::UnpackResultFile(c.file)) << "the copy is spelt as the file";

    const std::string compared = Dir("compared" + std::to_string(n++));
    ChildResult diff = Run({"-b", "-i", c.file, "-r", copy, "-v", "-d", compared});
    ASSERT_EQ(0, diff.exitStatus) << tavixtest::Describe(diff);
    const std::string changes = ReadFile(compared + "/" + kBase + "/changes.html");
    EXPECT_NE(std::string::npos, changes.find("No differences from " + copy)) << changes;
  }
}

} // namespace
