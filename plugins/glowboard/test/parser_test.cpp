// The description reader over small inline descriptions (synthetic) and the
// document's schema lists over ModelBuilder schemas.
#include <functional>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <tavixcore/TAVIXException.h>
#include "GlowBoardDataDocument.h"
#include "GlowBoardDataParser.h"
#include "GlowBoardTestSupport.h"
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace glowtest;

namespace {

// One LED with every part; `access` replaces the access element.
std::string Led(const std::string& name, const std::string& index,
                const std::string& access = "<access type=\"skarn\" data=\"01\" bitmask=\"01\"/>") {
  // With the lists of ListedDocument these parts become entity type 1, default 3 and location name
  // 1. The closing line break puts each LED on a line of its own, which the line number checked in
  // RootVersionAndSyntaxErrors depends on.
  return "<sensor name=\"" + name + "\" index=\"" + index + "\"><entity type=\"Fan\" index=\"0\"/>" + access +
         "<default value=\"off\"/><location name=\"System board\" index=\"0\"/></sensor>\n";
}

struct TRun {
  boost::shared_ptr<TGlowBoardDataDocument> doc;
  std::vector<std::string> errors;  // findings, without the line prefix
  std::vector<std::string> verbose; // traces, without the line prefix
  // Set when a number in the description could not be converted and the exception left the parser.
  bool threwConversion = false;
};

// A text's position in its list is its code, so "Fan" is 1 and "off" is 3. The access types are
// not filled in, because they are read from the description itself.
boost::shared_ptr<TGlowBoardDataDocument> ListedDocument() {
  boost::shared_ptr<TGlowBoardDataDocument> doc(new TGlowBoardDataDocument());
  doc->fSensorTypeValues = {"Zero", "Fan", "Power"};
  doc->fLocationNameValues = {"Front panel", "System board"};
  doc->fNominalStateValues = {"unknown", "other", "on", "off", "blinking"};
  return doc;
}

// The fixed part of the prefix is 28 characters long and the first colon ends the line number, so
// colons in the finding itself survive. A text without the prefix is marked, which makes any
// comparison with it fail.
std::string Unprefixed(const std::string& text) {
  const size_t colon = text.find(':');
  return text.compare(0, 28, "GlowBoard PNLDD Parser line ") == 0 && colon != std::string::npos
             ? text.substr(colon + 1)
             : "<unprefixed> " + text;
}

TRun Parse(const std::string& body, boost::shared_ptr<TGlowBoardDataDocument> doc = ListedDocument(),
           bool head = true) {
  // The default document is created anew for each call, so runs do not see each other's LEDs. With
  // `head` false, the body must bring its own root element.
  StartLogging();
  TRun run;
  run.doc = doc;
  std::string text = (head ? std::string(kDescriptionHead) : std::string()) + body + (head ? "</pnldd>\n" : "");
  const size_t mark = LogMark();
  TGlowBoardDataParser parser(doc, nullptr);
  try {
    // The parser is given a pointer into a mutable, zero-terminated buffer. A failed number
    // conversion is the one exception expected here; any other type passes through and fails the
    // test.
    parser.Parse(&text[0]);
  } catch (const boost::bad_lexical_cast&) {
    run.threwConversion = true;
  }
  // Errors and traces are split but keep their log order; entries of other levels are ignored.
  for (const TEntry& e : LogSince(mark)) {
    if (e.first == ILogger::eError)
      run.errors.push_back(Unprefixed(e.second));
    else if (e.first == ILogger::eVerbose)
      run.verbose.push_back(Unprefixed(e.second));
  }
  return run;
}

// Counts from 0 in document order and gives an empty pointer when there are too few LEDs.
boost::shared_ptr<TSensor> Nth(const TRun& run, size_t n) {
  auto it = run.doc->fSensors.begin();
  for (size_t i = 0; i < n && it != run.doc->fSensors.end(); ++i)
    ++it;
  return it == run.doc->fSensors.end() ? boost::shared_ptr<TSensor>() : *it;
}

typedef std::vector<std::string> Texts;

TEST(GlowBoardParser, Cases) {
  struct Case {
    const char* what;
    std::string body;
    // The check is a function of its own, so a failed ASSERT leaves just that check and the
    // remaining cases still run.
    std::function<void(const TRun&)> check;
  };
  const std::vector<Case> cases = {
      {"element names fold to lower case; traces keep them as written",
       "<SENSOR name=\"a\" index=\"1\"><Entity type=\"Fan\" index=\"0\"/><ACCESS type=\"skarn\" data=\"01\" "
       "bitmask=\"01\"/><default value=\"off\"/><location name=\"System board\" index=\"0\"/></SENSOR>",
       [](const TRun& r) {
         ASSERT_EQ(1u, r.doc->fSensors.size());
         EXPECT_EQ("a", Nth(r, 0)->fName);
         EXPECT_EQ(1, Nth(r, 0)->fIndex);
         // The trace shows SENSOR as written, although the element was recognised as a sensor.
         EXPECT_NE(std::find(r.verbose.begin(), r.verbose.end(), "++ ELEMENT: SENSOR"), r.verbose.end());
         EXPECT_TRUE(r.errors.empty()) << r.errors.front();
       }},
      {"data pairs, null, odd last digit; bit masks without prefix",
       Led("a", "0", "<access type=\"ipmi\" data=\"0A1B2\" bitmask=\"80\"/>") +
           Led("b", "0", "<access type=\"ipmi\" data=\"null\" bitmask=\"0x80\"/>") +
           Led("c", "0", "<access type=\"ipmi\" data=\"a0\" bitmask=\"fF\"/>"),
       [](const TRun& r) {
         ASSERT_EQ(3u, r.doc->fSensors.size());
         // Digits are taken in pairs: 0A is 10, 1B is 27, and the single 2 at the end is dropped.
         EXPECT_EQ((std::vector<unsigned char>{10, 27}), Nth(r, 0)->fAccess.fData);
         EXPECT_EQ(128, Nth(r, 0)->fAccess.fBitMask);
         EXPECT_EQ(0, Nth(r, 0)->fAccess.fType);
         EXPECT_TRUE(Nth(r, 1)->fAccess.fData.empty());
         // Reading "0x80" as hex stops at the x, which leaves 0; the mask has to be written as
         // "80", as in the first LED.
         EXPECT_EQ(0, Nth(r, 1)->fAccess.fBitMask);
         EXPECT_EQ((std::vector<unsigned char>{160}), Nth(r, 2)->fAccess.fData);
         EXPECT_EQ(255, Nth(r, 2)->fAccess.fBitMask);
       }},
      {"decimal indexes keep their low byte and allow trailing blanks",
       Led("a", "07") + Led("b", "300") + Led("c", "7 "),
       [](const TRun& r) {
         ASSERT_EQ(3u, r.doc->fSensors.size());
         EXPECT_EQ(7, Nth(r, 0)->fIndex);
         // 300 - 256 = 44. The leading zero of "07" does not make the number octal.
         EXPECT_EQ(44, Nth(r, 1)->fIndex);
         EXPECT_EQ(7, Nth(r, 2)->fIndex);
         EXPECT_FALSE(r.threwConversion);
       }},
      {"an index that is not a number stops the parse; earlier LEDs stay", Led("a", "1") + Led("b", "x7"),
       [](const TRun& r) {
         EXPECT_TRUE(r.threwConversion);
         // "x7" throws out of the parser while the second LED is being read; the first was already
         // complete and in the document.
         EXPECT_EQ(1u, r.doc->fSensors.size());
       }},
      {"a leading blank is no number", Led("a", " 7"), [](const TRun& r) { EXPECT_TRUE(r.threwConversion); }},
      {"an unknown list text is reported and gets the list's length",
       "<sensor name=\"a\" index=\"0\"><entity type=\"Fans\" index=\"0\"/><access type=\"i2c\" data=\"01\" "
       "bitmask=\"01\"/><default value=\"On\"/><location name=\"Front panel\" index=\"2\"/></sensor>",
       [](const TRun& r) {
         // The comparison is exact, including case: "On" does not match "on".
         EXPECT_EQ((Texts{"Unrecognized String: Fans", "Unrecognized String: i2c", "Unrecognized String: On"}),
                   r.errors);
         // An unknown text gets the first code past the list: 3 for three sensor types, 2 for the
         // access types ipmi and skarn, 5 for five states.
         EXPECT_EQ(3, Nth(r, 0)->fEntity.fType);
         EXPECT_EQ(2, Nth(r, 0)->fAccess.fType);
         EXPECT_EQ(5, Nth(r, 0)->fDefault.fValue);
         EXPECT_EQ(0, Nth(r, 0)->fLocation.fName);
         EXPECT_EQ(2, Nth(r, 0)->fLocation.fIndex);
       }},
      {"aggregates: children defined earlier, forward references dropped, first of a duplicate wins",
       Led("a", "0") + Led("a", "0", "<access type=\"ipmi\" data=\"02\" bitmask=\"02\"/>") + Led("b", "1") +
           Led("all", "0",
               "<access type=\"ipmi\" data=\"null\" bitmask=\"00\"><sensor name=\"b\" index=\"1\"/>"
               "<sensor name=\"a\" index=\"0\"/><sensor name=\"later\" index=\"3\"/></access>") +
           Led("single", "0") + Led("later", "3"),
       [](const TRun& r) {
         // "later" is defined after the aggregate that names it, so it is unknown at that point.
         // It is reported and left out, and the other two children stay.
         EXPECT_EQ((Texts{"Unrecognized Sensor: Name = later Index = 3"}), r.errors);
         boost::shared_ptr<TSensor> all = Nth(r, 3);
         EXPECT_TRUE(all->fAccess.kAggregate);
         ASSERT_EQ(2u, all->fAccess.fAggregateSensors.size());
         // Children keep the order of the references, b before a. The pointers are compared, so
         // these are the document's LEDs themselves and not copies; "a" resolves to the first of
         // the two LEDs with that name and index.
         EXPECT_EQ(Nth(r, 2).get(), all->fAccess.fAggregateSensors.front().get());
         EXPECT_EQ(Nth(r, 0).get(), all->fAccess.fAggregateSensors.back().get());
         EXPECT_TRUE(all->fAccess.fData.empty());
         // The LED after the aggregate is plain again, so no children are carried over.
         EXPECT_FALSE(Nth(r, 4)->fAccess.kAggregate);
         EXPECT_TRUE(Nth(r, 4)->fAccess.fAggregateSensors.empty());
       }},
      {"machine entries hold the document's own LEDs and are added at their end tag",
       Led("a", "0") + Led("b", "0") +
           "<machine type=\"QX01\"><sensor name=\"b\" index=\"0\"/><sensor name=\"a\" index=\"0\"/>"
           "<sensor name=\"zz\" index=\"0\"/></machine><machine type=\"QX02\"></machine>",
       [](const TRun& r) {
         ASSERT_EQ(2u, r.doc->fMachines.size());
         const auto& machine = r.doc->fMachines.front();
         EXPECT_EQ("QX01", machine->fMachineType);
         // Of three references two are kept, in the order of the machine entry rather than of the
         // document; the unknown "zz" is reported below.
         ASSERT_EQ(2u, machine->fSensors.size());
         EXPECT_EQ(Nth(r, 1).get(), machine->fSensors.front().get());
         EXPECT_EQ(Nth(r, 0).get(), machine->fSensors.back().get());
         EXPECT_EQ((Texts{"Unrecognized Sensor: Name = zz Index = 0"}), r.errors);
         // A machine without LEDs is still added, with an empty list.
         EXPECT_TRUE(r.doc->fMachines.back()->fSensors.empty());
       }},
      {"attribute texts do not carry over: a missing attribute is reported",
       Led("a", "0") + "<sensor name=\"b\" index=\"1\"><entity index=\"0\"/><access data=\"01\" bitmask=\"01\"/>"
                       "<default/><location index=\"0\"/></sensor>",
       [](const TRun& r) {
         // A missing attribute gives two findings: one that it is absent, and one because the
         // lookup then finds no match in the list.
         EXPECT_EQ((Texts{"No Type Specified for entity identifier",
                          "Unrecognized String: ", "No Type Specified for access identifier",
                          "Unrecognized String: ", "No Value Specified for default identifier", "Unrecognized String: ",
                          "No Name Specified for location identifier", "Unrecognized String: "}),
                   r.errors);
         // 3 is the length of the type list, the code for "not found". Had "Fan" been carried over
         // from the first LED, it would be 1.
         EXPECT_EQ(3, Nth(r, 1)->fEntity.fType);
       }},
      {"a missing part is reported and not taken from the LED before",
       "<sensor name=\"a\" index=\"0\"><entity type=\"Power\" index=\"4\"/><access type=\"skarn\" data=\"0102\" "
       "bitmask=\"04\"/><default value=\"on\"/><location name=\"System board\" index=\"5\"/></sensor>"
       "<sensor name=\"b\" index=\"0\"></sensor>",
       [](const TRun& r) {
         // The findings come in the fixed order entity, access, default, location, and the
         // incomplete LED is added all the same.
         EXPECT_EQ((Texts{"No Entity Specified for sensor identifier", "No Access Specified for sensor identifier",
                          "No Default Specified for sensor identifier", "No Location Specified for sensor identifier"}),
                   r.errors);
         // The first LED uses non-zero values for its parts, so anything left over from it would
         // show up in these checks.
         boost::shared_ptr<TSensor> b = Nth(r, 1);
         EXPECT_EQ(0, b->fEntity.fType);
         EXPECT_EQ(0, b->fEntity.fIndex);
         EXPECT_EQ(0, b->fAccess.fType);
         EXPECT_EQ(0, b->fAccess.fBitMask);
         EXPECT_TRUE(b->fAccess.fData.empty());
         EXPECT_EQ(0, b->fDefault.fValue);
         EXPECT_EQ(0, b->fLocation.fName);
         EXPECT_EQ(0, b->fLocation.fIndex);
         EXPECT_EQ(0, b->fCurrent.fValue);
         EXPECT_EQ(2, Nth(r, 0)->fDefault.fValue);
         // The description gives a default state but no current one, so fCurrent stays 0 even
         // where the default is 2.
         EXPECT_EQ(0, Nth(r, 0)->fCurrent.fValue);
       }},
      {"a location sets the location only, whatever the order",
       "<sensor name=\"a\" index=\"0\"><location name=\"Front panel\" index=\"3\"/><access type=\"skarn\" "
       "data=\"01\" bitmask=\"01\"/><entity type=\"Fan\" index=\"0\"/><default value=\"off\"/></sensor>",
       [](const TRun& r) {
         // skarn is code 1. The location was read before the access and the entity, and its own
         // values, 0 and 3, must not end up in them or be overwritten by them.
         EXPECT_EQ(1, Nth(r, 0)->fAccess.fType);
         EXPECT_EQ(0, Nth(r, 0)->fLocation.fName);
         EXPECT_EQ(3, Nth(r, 0)->fLocation.fIndex);
       }},
      {"unknown elements and attributes; traces in attribute-name order",
       "<glow x=\"1\"/><property name=\"size\" type=\"t\" extra=\"1\"/>"
       "<access type=\"skarn\" data=\"01\" bitmask=\"01\" zeta=\"1\"/>",
       [](const TRun& r) {
         // The single glow element is reported twice. Unknown attributes are reported too, without
         // stopping the parse.
         EXPECT_EQ((Texts{"Unrecognized identifier: glow", "Unrecognized identifier: glow",
                          "Unrecognized Attribute:extra", "Unrecognized Name:size", "Unrecognized Attribute:zeta"}),
                   r.errors);
         auto at = std::find(r.verbose.begin(), r.verbose.end(), "++ ELEMENT: access");
         ASSERT_NE(at, r.verbose.end());
         // The attributes were written with type first, but the traces come sorted by name. The
         // unknown zeta is traced like the rest.
         EXPECT_EQ((Texts{"    bitmask:01", "    data:01", "    type:skarn", "    zeta:1"}), Texts(at + 1, at + 5));
       }},
      {"access-type values: only under accesstype and values, blanks kept, first text only",
       "<property name=\"accesstype\" type=\"s\"><qualifier name=\"values\" type=\"s\"><value.array>"
       "<value> kvb </value><value></value><value>i2c</value></value.array></qualifier>"
       "<qualifier name=\"Values\" type=\"s\"><value.array><value>no</value></value.array></qualifier></property>"
       "<property name=\"status\" type=\"s\"><qualifier name=\"values\" type=\"s\"><value.array><value>on</value>"
       "</value.array></qualifier></property>",
       [](const TRun& r) {
         // ipmi and skarn come from the description head. The blanks around kvb stay, the empty
         // value adds no entry, and neither the qualifier spelled "Values" nor the one under the
         // status property contributes.
         EXPECT_EQ((Texts{"ipmi", "skarn", " kvb ", "i2c"}), r.doc->fAccessTypeValues);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(Parse(c.body));
  }
}

TEST(GlowBoardParser, RootVersionAndSyntaxErrors) {
  TRun noVersion = Parse("<pnldd other=\"1\">" + Led("a", "0") + "</pnldd>", ListedDocument(), false);
  ASSERT_FALSE(noVersion.errors.empty());
  // Only the first finding is compared; what follows it is left open.
  EXPECT_EQ("No Version Specified for pnldd identifier", noVersion.errors.front());
  EXPECT_EQ("", noVersion.doc->fVersion);

  // The reader logs the parser's message with its line and returns; what
  // was read before the error stays in the document.
  TRun broken = Parse(std::string(kDescriptionHead) + Led("a", "0") + "<sensor name=\"b\" index=\"0\">\n</pnldd>",
                      ListedDocument(), false);
  // "b" is still open when the wrong end tag arrives, so it never reaches the document, while "a"
  // was finished before.
  EXPECT_EQ(1u, broken.doc->fSensors.size());
  EXPECT_EQ("1.0", broken.doc->fVersion);
  ASSERT_EQ(1u, broken.errors.size());
  EXPECT_FALSE(broken.errors[0].empty());
  const std::vector<std::string> errors = TextsSince(0, ILogger::eError);
  EXPECT_EQ(0u, errors.back().find("GlowBoard PNLDD Parser line 5:")) << errors.back();
}

TEST(GlowBoardParser, LongListsGiveOneByteCodes) {
  // 255 is the longest list for which "not found" still has a code of its own; 300 goes past what
  // one byte can hold.
  for (size_t size : {255u, 300u}) {
    SCOPED_TRACE(size);
    boost::shared_ptr<TGlowBoardDataDocument> doc = ListedDocument();
    doc->fSensorTypeValues.clear();
    for (size_t i = 0; i < size; ++i)
      doc->fSensorTypeValues.push_back("t" + std::to_string(i));
    std::string body;
    // First entry, entry 254 and the last one. For size 255 the latter two are the same entry.
    for (size_t i : {size_t(0), size_t(254), size - 1})
      body += "<sensor name=\"s\" index=\"" + std::to_string(i) + "\"><entity type=\"t" + std::to_string(i) +
              "\" index=\"0\"/></sensor>";
    body += "<sensor name=\"m\" index=\"0\"><entity type=\"missing\" index=\"0\"/></sensor>";
    TRun r = Parse(body, doc);
    ASSERT_EQ(4u, r.doc->fSensors.size());
    EXPECT_EQ(0, Nth(r, 0)->fEntity.fType);
    EXPECT_EQ(254, Nth(r, 1)->fEntity.fType);
    // In a list of 300, the last entry has position 299. It is held at 255 instead of wrapping to
    // 299 - 256 = 43, which would name a different type.
    EXPECT_EQ(size == 255 ? 254 : 255, Nth(r, 2)->fEntity.fType);
    // With 255 entries this code means "not found" and nothing else; with 300 it is shared with
    // the entries from position 255 on.
    EXPECT_EQ(255, Nth(r, 3)->fEntity.fType);
  }
}

TEST(GlowBoardParser, Conversions) {
  struct Case {
    const char* text;
    // Hex reading takes the leading hex digits and keeps the low byte: "300" is 0x300 and gives 0,
    // "1a" gives 26. Text without usable digits also gives 0, so a result of 0 does not tell the
    // two apart.
    int hex;     // HexCast
    // Decimal reading is stricter. "4294967295" still fits in 32 bits and gives its low byte, 255,
    // but one more throws, as do signs, leading blanks and trailing letters. A trailing blank is
    // allowed.
    int decimal; // -1: the conversion throws
  } cases[] = {{"80", 128, 80},
               {"0x80", 0, -1},
               {"", 0, -1},
               {"zz", 0, -1},
               {"7 ", 7, 7},
               {"07", 7, 7},
               {"300", 0, 44},
               {"4294967295", 0x95, 255},
               {"4294967296", 0x96, -1},
               {"-1", 0, -1},
               {"+1", 0, -1},
               {"1a", 0x1a, -1},
               {"\t7", 0, -1}};
  TGlowBoardDataParser parser(ListedDocument(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.hex, parser.HexCast(c.text));
    // A negative expectation stands for the exception, since a one-byte result cannot be negative.
    if (c.decimal < 0)
      EXPECT_THROW(GlowBoardDecimal(c.text), boost::bad_lexical_cast);
    else
      EXPECT_EQ(c.decimal, GlowBoardDecimal(c.text));
  }
}

// A class QORVEX_SP_LED whose named properties carry Values.
boost::shared_ptr<ICIMNamespace> LedSchema(const std::vector<std::pair<std::string, std::vector<std::string>>>& props,
                                           const std::vector<std::string>& withoutValues = {}) {
  // Builds the class in two steps: first the 8-bit properties, then a Values qualifier on those in
  // `props`. The names in `withoutValues` are declared but get no qualifier, which differs from an
  // empty list: that one still gets a qualifier holding an empty array.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  std::vector<tavixtest::TPropertySpec> specs;
  for (const auto& p : props)
    specs.push_back(tavixtest::Prop(p.first, TCIMValue(static_cast<unsigned char>(0))));
  for (const auto& p : withoutValues)
    specs.push_back(tavixtest::Prop(p, TCIMValue(static_cast<unsigned char>(0))));
  boost::shared_ptr<ICIMClass> cls = tavixtest::AddClass(ns, "QORVEX_SP_LED", "", specs);
  // The type code of a string array is the string code combined with the array flag.
  const TCIMValue::TCIMType stringArray(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag);
  for (const auto& p : props) {
    std::vector<TCIMValue> values;
    for (const std::string& v : p.second)
      values.push_back(TCIMValue(v));
    tavixtest::AddQualifier(*tavixtest::MutableDecl(cls, p.first), ns, "Values", TCIMValue(stringArray, 0, values));
  }
  return ns;
}

TEST(GlowBoardDocument, ReadsTheThreeValuesListsOrFailsWhole) {
  StartLogging();
  boost::shared_ptr<ICIMNamespace> ns =
      LedSchema({{"SensorType", {"a", "b", "b", " c"}}, {"LocationName", {"x"}}, {"NominalState", {}}});
  TGlowBoardDataDocument doc("QORVEX GlowBoard Data", ns);
  // Duplicates and leading blanks stay, because positions are codes: without the second "b", " c"
  // would move from 3 to 2.
  EXPECT_EQ((Texts{"a", "b", "b", " c"}), doc.fSensorTypeValues);
  EXPECT_EQ((Texts{"x"}), doc.fLocationNameValues);
  // A Values qualifier with an empty array is accepted, unlike a missing one in the failing cases
  // below.
  EXPECT_TRUE(doc.fNominalStateValues.empty());
  // The schema does not supply the access types; the parser adds them later from the description.
  EXPECT_TRUE(doc.fAccessTypeValues.empty());
  EXPECT_EQ("QORVEX GlowBoard Data", doc.fName);

  struct Case {
    const char* what;
    boost::shared_ptr<ICIMNamespace> ns;
  } failing[] = {
      {"second read has no Values", LedSchema({{"SensorType", {"a"}}, {"NominalState", {"on"}}}, {"LocationName"})},
      {"second property missing", LedSchema({{"SensorType", {"a"}}, {"NominalState", {"on"}}})},
      {"no class", TCIMRepository::AllocateNamespace()},
      {"no namespace", boost::shared_ptr<ICIMNamespace>()},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.what);
    const size_t mark = LogMark();
    // All four causes, down to an empty namespace pointer, end in the same status 3.
    EXPECT_EQ(3, tavixtest::StatusOf([&] { TGlowBoardDataDocument d("n", c.ns); }));
    const Texts debug = TextsSince(mark, ILogger::eDebug);
    // One debug line per failed construction: the first failure ends the reading, so the lists
    // after it are not reported.
    ASSERT_EQ(1u, debug.size());
    EXPECT_EQ(0u, debug[0].find("Unable to get QORVEX_SP_LED Values due to caught exception ")) << debug[0];
  }
}

TEST(GlowBoardDocument, Printout) {
  std::ostringstream out;
  TGlowBoardDataDocument doc;
  out << doc;
  // Empty fields still print their labels and separators, so the blank after "Version" is part of
  // the expected text.
  EXPECT_EQ("TGlowBoardDataDocument:\nName: , Version \n", out.str());
  doc.fName = "QORVEX GlowBoard Data";
  doc.fVersion = "1.0";
  // Empties the stream, as the second printout would otherwise be appended to the first.
  out.str("");
  out << doc;
  EXPECT_EQ("TGlowBoardDataDocument:\nName: QORVEX GlowBoard Data, Version 1.0\n", out.str());
}

} // namespace
