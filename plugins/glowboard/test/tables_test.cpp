// From the description file to the two sensor lists, over small synthetic
// description files and over the shipped one.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include "GlowBoardTestSupport.h"
#include "SensorTables.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace glowtest;

namespace {

// Builds one sensor entry; its name and index together are what Machine refers to. The index is
// used twice, so Led("b", 1) is sensor b number 1 on entity Fan number 1. The access part is the
// same for each LED, since these tests look at list membership and not at how a sensor is read.
std::string Led(const std::string& name, int index, const std::string& entity = "Fan") {
  return "<sensor name=\"" + name + "\" index=\"" + std::to_string(index) + "\"><entity type=\"" + entity +
         "\" index=\"" + std::to_string(index) +
         "\"/><access type=\"ipmi\" data=\"0101\" bitmask=\"01\"/>"
         "<default value=\"off\"/><location name=\"System board\" index=\"0\"/></sensor>\n";
}

// A member is a pair of sensor name and index, which the callers below keep equal to the arguments
// of an earlier Led call. An empty member list would give an entry without sensors.
std::string Machine(const std::string& type, const std::vector<std::pair<std::string, int>>& members) {
  std::string text = "<machine type=\"" + type + "\">";
  for (const auto& m : members)
    text += "<sensor name=\"" + m.first + "\" index=\"" + std::to_string(m.second) + "\"/>";
  return text + "</machine>\n";
}

// Flattens a list to texts such as "b:1", in list order, so comparing two results also checks the
// order of the sensors.
std::vector<std::string> Names(const TSensorList& list) {
  std::vector<std::string> names;
  for (const auto& s : list)
    names.push_back(s->fName + ":" + std::to_string(s->fIndex));
  return names;
}

// What one Run leaves behind. The document goes in as well as out, so a test can see whether a
// failed call replaced the one it was given.
struct TResult {
  bool goesOn = false;
  TSensorList machine, brennick;
  boost::shared_ptr<TGlowBoardDataDocument> document;
  size_t mark = 0;
};

// GoogleTest builds a new fixture object for each test, so fDir starts out empty and no
// description leaks from one test to the next.
class GlowBoardTables : public ::testing::Test {
protected:
  void SetUp() override { StartLogging(); }

  // Writes the description beside a plug-in path in a fresh directory.
  std::string Write(const std::string& text) {
    // No library is written, as the code under test needs just the directory part of the returned
    // path. Each call in a test targets the same description file, so a path from an earlier Write
    // leads to the newest text: run a description before writing the next. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tavixtest::WriteFile(fDir.file(kGlowBoardDescriptionFile), text));
    return fDir.file("libglowboard.pi.so");
  }

  TResult Run(const std::string& libraryPath, const std::string& machineType, EAccessMethod method,
              boost::shared_ptr<ICIMNamespace> ns = ShippedSchema(),
              boost::shared_ptr<TGlowBoardDataDocument> previous = {}) {
    TTestRecord record(libraryPath);
    TResult r;
    r.document = previous;
    // The mark has to be taken before the call, or the messages checked through it later would be
    // missed.
    r.mark = LogMark();
    r.goesOn = GetGlowBoardSensorTables(ns, machineType, method, &record, r.document, r.machine, r.brennick);
    return r;
  }

  tavixtest::TempDir fDir;
};

TEST_F(GlowBoardTables, DescriptionPath) {
  // The part after the last slash is replaced by the description's name. Without a slash nothing
  // is cut off and the whole text stands as the directory; an empty path gives a file directly
  // under the root.
  EXPECT_EQ("/opt/h/glowboard.pnldd.xml", GlowBoardDescriptionPath("/opt/h/libglowboard.pi.so"));
  EXPECT_EQ("libglowboard.pi.so/glowboard.pnldd.xml", GlowBoardDescriptionPath("libglowboard.pi.so"));
  EXPECT_EQ("/glowboard.pnldd.xml", GlowBoardDescriptionPath(""));
}

TEST_F(GlowBoardTables, EntriesChooseTheLists) {
  // Four machine entries, numbered from 0: QX01 at 0 and again at 2, QV04 at 1 and QX02 at 3. QV04
  // is the entry that fills the brennick list.
  const std::string body = std::string(kDescriptionHead) + Led("a", 0) + Led("b", 1) + Led("c", 2) + Led("x", 0) +
                           Machine("QX01", {{"a", 0}}) + Machine("QV04", {{"x", 0}}) +
                           Machine("QX01", {{"b", 1}, {"c", 2}}) + Machine("QX02", {{"c", 2}}) + "</pnldd>\n";
  const std::string path = Write(body);

  TResult twice = Run(path, "QX01", MTM_I2C);
  EXPECT_TRUE(twice.goesOn);
  // The later QX01 entry replaces the earlier one and is not merged with it: a:0 is gone, b:1 and
  // c:2 remain.
  EXPECT_EQ((std::vector<std::string>{"b:1", "c:2"}), Names(twice.machine));
  EXPECT_EQ((std::vector<std::string>{"x:0"}), Names(twice.brennick));
  const std::vector<std::string> debug = TextsSince(twice.mark, ILogger::eDebug);
  // Both QX01 entries are reported as found, and entry 3 is still logged, so the scan does not
  // stop at a match.
  EXPECT_EQ(2, std::count(debug.begin(), debug.end(), "Found MTM ---------------------"));
  EXPECT_EQ(1, std::count(debug.begin(), debug.end(), "Machine Type#3:QX02"));
  EXPECT_EQ(3, std::count_if(debug.begin(), debug.end(), [](const std::string& t) { return t.find("Name = ") == 0; }));
  ASSERT_TRUE(twice.document);
  EXPECT_EQ("QORVEX GlowBoard Data", twice.document->fName);
  // The document keeps both QX01 entries; choosing between them happens when the lists are filled.
  EXPECT_EQ(4u, twice.document->fMachines.size());

  // The machine's own list and the expansion-unit list from one entry.
  TResult both = Run(path, "QV04", MTM_I2C);
  EXPECT_TRUE(both.goesOn);
  EXPECT_EQ(Names(both.brennick), Names(both.machine));

  TResult none = Run(path, "QX09", KVB_VTCPassThru);
  EXPECT_FALSE(none.goesOn);
  EXPECT_TRUE(Logged(none.mark, "No matching MTM found in pnldd.", ILogger::eDebug));

  // Just the access method differs from the run above: for Generic_IPMI a machine without an entry
  // is no reason to stop, and the call goes on with an empty list.
  TResult ipmi = Run(path, "QX09", Generic_IPMI);
  EXPECT_TRUE(ipmi.goesOn);
  EXPECT_TRUE(ipmi.machine.empty());
  EXPECT_FALSE(Logged(ipmi.mark, "No matching MTM found in pnldd."));

  const std::string noBrennick =
      Write(std::string(kDescriptionHead) + Led("a", 0) + Machine("QX01", {{"a", 0}}) + "</pnldd>");
  // Without a QV04 entry the second list stays empty, and that alone does not make the call fail.
  TResult alone = Run(noBrennick, "QX01", Generic_Skarn);
  EXPECT_TRUE(alone.goesOn);
  EXPECT_TRUE(alone.brennick.empty());
}

TEST_F(GlowBoardTables, FilesThatCannotBeUsed) {
  boost::shared_ptr<TGlowBoardDataDocument> previous(new TGlowBoardDataDocument());
  const std::string missingPath = fDir.file("libglowboard.pi.so");
  // This run must come before the first Write, while the directory still has no description. The
  // pointer comparison below asks for the very same document object, not an equal one.
  TResult missing = Run(missingPath, "QX01", Generic_IPMI, ShippedSchema(), previous);
  EXPECT_FALSE(missing.goesOn);
  EXPECT_EQ(previous, missing.document);
  EXPECT_TRUE(Logged(missing.mark, "Unable to read GlowBoard description file " + fDir.file(kGlowBoardDescriptionFile),
                     ILogger::eStatus));

  // A description is small; a huge file is refused before it is read.
  const std::string bigPath = Write("");
  // Extends the empty file to one byte over the limit without writing data. The status message
  // checked below shows that it is refused as unreadable, not as an empty document.
  ASSERT_EQ(0,
            truncate(fDir.file(kGlowBoardDescriptionFile).c_str(), static_cast<off_t>(kGlowBoardDescriptionLimit + 1)));
  TResult big = Run(bigPath, "QX01", Generic_IPMI);
  EXPECT_FALSE(big.goesOn);
  EXPECT_TRUE(Logged(big.mark, "Unable to read GlowBoard description file " + fDir.file(kGlowBoardDescriptionFile),
                     ILogger::eStatus));

  // A directory where the file should be.
  tavixtest::TempDir other;
  // A second directory is needed, because fDir already holds a regular file of that name.
  ASSERT_EQ(0, mkdir(other.file(kGlowBoardDescriptionFile).c_str(), 0700));
  TResult directory = Run(other.file("libglowboard.pi.so"), "QX01", Generic_IPMI);
  EXPECT_FALSE(directory.goesOn);

  // A file that is no whole document gives no tables, not those of the
  // part before its fault: empty, cut short, or cut by a NUL.
  const std::string whole = std::string(kDescriptionHead) + Led("a", 0) + Machine("QX01", {{"a", 0}}) + "</pnldd>";
  // The closing tag is 8 characters long, so the third text has its NUL just before that tag,
  // while the second loses the tag's last three characters. Adding the NUL as a char keeps it
  // inside the string.
  for (const std::string& text : {std::string(), whole.substr(0, whole.size() - 3),
                                  whole.substr(0, whole.size() - 8) + '\0' + whole.substr(whole.size() - 8)}) {
    SCOPED_TRACE(text);
    const std::string damaged = Write(text);
    // The Generic_IPMI run is the stricter one: it would go on even without a matching machine, so
    // false here means that the document itself was refused.
    EXPECT_FALSE(Run(damaged, "QX01", Generic_IPMI).goesOn);
    EXPECT_FALSE(Run(damaged, "QX01", MTM_I2C).goesOn);
  }
  // The undamaged text passes, so the refusals above come from the damage and not from the sample.
  EXPECT_TRUE(Run(Write(whole), "QX01", MTM_I2C).goesOn);

  // The index is not a number although the markup is complete, so this reaches the conversion
  // error and its own message. Only the start of the message is compared, since the exception's
  // text follows it.
  const std::string badIndex = Write(std::string(kDescriptionHead) + "<sensor name=\"a\" index=\"x7\"/></pnldd>");
  TResult bad = Run(badIndex, "QX01", Generic_IPMI);
  EXPECT_FALSE(bad.goesOn);
  const std::vector<std::string> status = TextsSince(bad.mark, ILogger::eStatus);
  ASSERT_EQ(1u, status.size());
  EXPECT_EQ(0u, status[0].find("Unable to parse GlowBoard description due to caught exception ")) << status[0];

  // No schema: the document cannot be made, the earlier one stays.
  const std::string fine = Write(std::string(kDescriptionHead) + "</pnldd>");
  // A newly allocated namespace has no classes loaded, so creation fails even though the
  // description is fine.
  TResult noSchema = Run(fine, "QX01", Generic_IPMI, TCIMRepository::AllocateNamespace(), previous);
  EXPECT_FALSE(noSchema.goesOn);
  EXPECT_EQ(previous, noSchema.document);
  const std::vector<std::string> noSchemaStatus = TextsSince(noSchema.mark, ILogger::eStatus);
  ASSERT_EQ(1u, noSchemaStatus.size());
  EXPECT_EQ(0u, noSchemaStatus[0].find("Unable to Create PNLDD due to caught exception "));
}

// The description installed beside the plug-in, read with the shipped
// schema: well formed, no finding, and the demo machines' LEDs.
TEST_F(GlowBoardTables, ShippedDescription) {
  const std::string installed = std::string(TAVIX_DIST_DIR) + "/" + kGlowBoardDescriptionFile;
  // The tool is optional: without it the test prints a note and still checks the tables.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0)
    EXPECT_EQ(0, std::system(("xmllint --noout '" + installed + "'").c_str()));
  else
    std::cout << "xmllint is missing: the well-formedness check is skipped\n";

  // Hides the function Led inside this test. It holds the values expected after parsing, where
  // entity, location and nominal state have become numbers.
  struct Led {
    std::string name;
    int entity, entityIndex, location, locationIndex, nominal, mask;
    std::vector<unsigned char> data;
  };
  struct Case {
    const char* machine;
    EAccessMethod method;
    std::vector<Led> leds;
    std::vector<Led> brennick;
  };
  // An expansion unit's LEDs have sensor types of their own, none of the
  // server's (2, 10, 66 are its system error, fan and power).
  const std::vector<Led> expansion = {{"exp_fault", 90, 0, 4, 0, 3, 0x01, {0x01}},
                                      {"exp_fan", 91, 0, 4, 0, 3, 0x02, {0x01}},
                                      {"exp_power", 92, 0, 4, 0, 2, 0x80, {0x02}}};
  const std::vector<Case> cases = {
      {"QI01",
       Generic_IPMI,
       {{"system_error", 2, 0, 0, 0, 3, 0x01, {0x01, 0x00}},
        {"information", 5, 0, 0, 0, 3, 0x02, {0x01, 0x01}},
        {"fan", 10, 0, 1, 0, 3, 0x01, {0x02, 0x02}},
        {"fan", 10, 1, 1, 1, 3, 0x02, {0x02, 0x03}},
        {"power_supply", 13, 0, 1, 0, 3, 0x10, {0x03, 0x04}},
        {"cpu", 22, 0, 1, 0, 3, 0x01, {0x04, 0x05}},
        {"astrel_memory", 35, 0, 3, 0, 3, 0x01, {0x05, 0x06}},
        {"astrel_memory", 35, 1, 3, 1, 3, 0x02, {0x05, 0x07}},
        {"astrel_memory", 35, 2, 3, 2, 3, 0x04, {0x05, 0x08}},
        {"astrel_memory", 35, 3, 3, 3, 3, 0x08, {0x05, 0x09}},
        {"power", 66, 0, 0, 0, 2, 0x80, {0x06, 0x0A}}},
       expansion},
      {"QS01",
       Generic_Skarn,
       {{"chip_system_error", 2, 0, 0, 0, 3, 0x01, {0x03}},
        {"chip_fan", 10, 0, 1, 0, 3, 0x04, {0x04}},
        {"chip_power", 66, 0, 0, 0, 2, 0x80, {0x05}}},
       expansion},
  };
  // A failed ASSERT leaves just this lambda, so the other list is still checked. Comparing sizes
  // first keeps the iterator from running past the end of a shorter list.
  auto check = [](const std::vector<Led>& expected, const TSensorList& got) {
    ASSERT_EQ(expected.size(), got.size());
    auto it = got.begin();
    for (const Led& e : expected) {
      const TSensor& s = **it++;
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.name, s.fName);
      EXPECT_EQ(e.entity, s.fEntity.fType);
      EXPECT_EQ(e.entityIndex, s.fEntity.fIndex);
      EXPECT_EQ(e.location, s.fLocation.fName);
      EXPECT_EQ(e.locationIndex, s.fLocation.fIndex);
      EXPECT_EQ(e.nominal, s.fDefault.fValue);
      EXPECT_EQ(e.mask, s.fAccess.fBitMask);
      EXPECT_EQ(e.data, s.fAccess.fData);
      EXPECT_FALSE(s.fAccess.kAggregate);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    TResult r = Run(std::string(TAVIX_DIST_DIR) + "/libglowboard.pi.so", c.machine, c.method);
    ASSERT_TRUE(r.goesOn);
    // The text after the check is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(TextsSince(r.mark, ILogger::eError).empty()) << TextsSince(r.mark, ILogger::eError).front();
    EXPECT_EQ("1.0", r.document->fVersion);
    EXPECT_EQ((std::vector<std::string>{"ipmi", "skarn", "kvb", "i2c", "expansion"}), r.document->fAccessTypeValues);
    check(c.leds, r.machine);
    check(c.brennick, r.brennick);
  }
}

} // namespace
