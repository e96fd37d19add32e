/*
 * Runs the writer on namespaces built in memory and compares the text it produces: the whole
 * sample with a stored file, single blocks with literals, and escaping and references through
 * parameter tables. Stream errors come from a string stream marked bad beforehand and from a
 * stream buffer that stops taking bytes at a chosen limit. The last two tests write the sample to
 * a temporary directory and have xmllint check it against a DTD; they skip when the DTD or the
 * tool is absent. Most tests share the sample namespace, so a change to it can affect several of
 * them at once.
 */
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <gtest/gtest.h>
#include <cimdoc/CimDoc.h>
#include <cimdoc/KeyBindingsCallback.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>
#include <testing/TempDir.h>

#include "CimDocImpl.h"
#include "Sample.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using cimdoctest::MakeSampleNamespace;
using cimdoctest::TSampleOptions;

namespace {

using tavixtest::StatusOf;

// Uses a fresh stream, so the result is exactly one document. The check is EXPECT because an
// ASSERT can't be used in a function that returns a value; after a failure the text so far is
// still returned.
std::string Write(boost::shared_ptr<ICIMNamespace> ns) {
  std::ostringstream out;
  TCimDoc doc(out);
  EXPECT_TRUE(doc.WriteNamespace(ns));
  return out.str();
}

std::string DataFile(const std::string& name) { return std::string(TAVIX_TEST_DATA_DIR) + "/" + name; }

// Accepts `limit` bytes, then fails every write, like a disk that fills up.
class TFullDiskBuffer : public std::streambuf {
public:
  // No put area is set up, so every single character reaches overflow, and blocks reach it through
  // xsputn. That is why the counters see each byte.
  explicit TFullDiskBuffer(size_t limit) : fLimit(limit) {}
  size_t fAccepted = 0;
  // Counts refused attempts, not lost bytes, since xsputn gives up at the first refusal.
  size_t fRefused = 0;

protected:
  // An eof argument means there is no character to store, so it must report success without
  // counting anything. Otherwise the return value tells the stream how it went: eof for a refusal,
  // the character itself for success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    if (fAccepted >= fLimit) {
      ++fRefused;
      return traits_type::eof();
    }
    ++fAccepted;
    return c;
  }
  // Sends a block byte by byte through overflow, so the limit can fall in the middle of it. With a
  // limit of 10, a block of 40 bytes returns 10, and the stream takes the short count as a failed
  // write.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    // The conversion with to_int_type keeps a byte FF as 255; a plain signed char would become -1
    // and look like eof.
    while (done < n && !traits_type::eq_int_type(overflow(traits_type::to_int_type(s[done])), traits_type::eof()))
      ++done;
    return done;
  }

private:
  size_t fLimit;
};

const char* const kDtd = TAVIX_SOURCE_DIR "/../shared/dtd/DSP0203_2.2.0.dtd";

// The shell returns a non-zero status when it can't find the program, so only an xmllint that runs
// gives true.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// Runs xmllint's DTD validation; returns its exit status and its messages.
int Validate(const std::string& file, std::string& messages, const tavixtest::TempDir& dir) {
  const std::string log = dir.file("xmllint.log");
  // With --noout the document isn't echoed, and both output streams go to the log, so the log
  // holds messages only. The quotes keep paths with spaces in one piece.
  const std::string cmd = "xmllint --noout --dtdvalid '" + std::string(kDtd) + "' '" + file + "' >'" + log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  messages = tavixtest::ReadFile(log);
  // The result of system is a wait status, not the exit code: on Linux an exit code of 3 arrives
  // as 768. A process ended by a signal gives -1, which no exit code can equal.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

TEST(CimDocWriter, SampleNamespaceMatchesGoldenFile) {
  const std::string golden = tavixtest::ReadFile(DataFile("sample.xml"));
  // Stops on an empty golden text, so the failure points at the data file and not at the writer.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(golden, Write(MakeSampleNamespace()));
}

// Both DECLGROUP pairs are written even with nothing to put in them. It also shows that a new
// namespace brings no declarations or classes of its own into the document.
TEST(CimDocWriter, EmptyNamespaceIsTheNineFrameLines) {
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
            "<DECLARATION>\n"
            "<DECLGROUP>\n"
            "</DECLGROUP>\n"
            "<DECLGROUP>\n"
            "</DECLGROUP>\n"
            "</DECLARATION>\n"
            "</CIM>\n",
            Write(TCIMRepository::AllocateNamespace()));
}

// One TCimDoc is used twice on the same stream, so the first call must leave nothing behind that
// changes the second. The stream collects both results, hence one + one.
TEST(CimDocWriter, TwoCallsWriteTwoDocuments) {
  std::ostringstream out;
  TCimDoc doc(out);
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  doc.WriteNamespace(ns);
  const std::string one = out.str();
  doc.WriteNamespace(ns);
  EXPECT_EQ(one + one, out.str());
}

// The texts are std::string so that a case can hold a NUL byte; the nul case passes its length of
// 3 for that.
struct TEscapeCase {
  const char* name;
  std::string text;      // bytes, as the model keeps them (Utf8Text)
  std::string content;   // as element text
  std::string attribute; // as attribute value
};

class CimDocEscaping : public ::testing::TestWithParam<TEscapeCase> {};

// The writer writes what the model holds and converts nothing: a text
// the model would not hold (a raw control, a byte that is no UTF-8) is
// refused, never written as something else.
TEST_P(CimDocEscaping, ContentAndAttribute) {
  // The expected columns describe conversion and escaping together. For the ff case, Utf8Text
  // turns FF into C3 BF, and quoting then passes those two bytes unchanged.
  const std::string text = Utf8Text(GetParam().text);
  EXPECT_EQ(GetParam().content, TCimDocImpl::QuoteString(text));
  EXPECT_EQ(GetParam().attribute, TCimDocImpl::QuoteAttribute(text));
  // Entered only when the conversion changed something, which means the raw text is not in the
  // model's form. For ff the raw byte must be refused by both functions; for plain there is
  // nothing to refuse.
  if (text != GetParam().text) {
    EXPECT_EQ(TTAVIXStatusCode::eStatusFailed, StatusOf([&] { TCimDocImpl::QuoteString(GetParam().text); }));
    EXPECT_EQ(TTAVIXStatusCode::eStatusFailed, StatusOf([&] { TCimDocImpl::QuoteAttribute(GetParam().text); }));
  }
}

// Only quotation_mark has different content and attribute columns. In cut_utf8, E2 98 begins a
// three-byte character that the x breaks off, so each byte is taken by itself: E2 gives C3 A2, 98
// gives CB 9C. The overlong and surrogate forms are likewise no UTF-8, and their last byte 80 ends
// up as the euro sign, E2 82 AC. Literals are split before a b because it would count as a hex
// digit. The case name becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CimDocEscaping,
    ::testing::Values(
        TEscapeCase{"plain", "Plain text 1.5", "Plain text 1.5", "Plain text 1.5"},
        TEscapeCase{"tab", "a\tb", "a&#x9;b", "a&#x9;b"}, TEscapeCase{"newline", "a\nb", "a&#xa;b", "a&#xa;b"},
        TEscapeCase{"carriage_return", "\r", "&#xd;", "&#xd;"},
        // Controls XML cannot hold become their control pictures.
        TEscapeCase{"nul", std::string("a\0b", 3),
                    "a\xe2\x90\x80"
                    "b",
                    "a\xe2\x90\x80"
                    "b"},
        TEscapeCase{"unit_separator", "\x1f", "\xe2\x90\x9f", "\xe2\x90\x9f"},
        TEscapeCase{"escape", "\x1b[2J", "\xe2\x90\x9b[2J", "\xe2\x90\x9b[2J"},
        TEscapeCase{"delete", "\x7f", "\xe2\x90\xa1", "\xe2\x90\xa1"},
        // A byte of 8-bit text is its code page 1252 character.
        TEscapeCase{"ff", "\xff", "\xc3\xbf", "\xc3\xbf"},
        TEscapeCase{"quotation_mark_byte", "\x91q\x92", "\xe2\x80\x98q\xe2\x80\x99", "\xe2\x80\x98q\xe2\x80\x99"},
        TEscapeCase{"undefined_in_1252", "\x81", "\xc2\x81", "\xc2\x81"},
        TEscapeCase{"utf8_characters_pass", "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80",
                    "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80"},
        TEscapeCase{"latin1_byte", "d\xe9mo", "d\xc3\xa9mo", "d\xc3\xa9mo"},
        TEscapeCase{"cut_utf8", "\xe2\x98x", "\xc3\xa2\xcb\x9cx", "\xc3\xa2\xcb\x9cx"},
        TEscapeCase{"overlong_and_surrogate", "\xc0\xaf\xed\xa0\x80", "\xc3\x80\xc2\xaf\xc3\xad\xc2\xa0\xe2\x82\xac",
                    "\xc3\x80\xc2\xaf\xc3\xad\xc2\xa0\xe2\x82\xac"},
        TEscapeCase{"no_xml_character", "\xef\xbf\xbe", "\xc3\xaf\xc2\xbf\xc2\xbe", "\xc3\xaf\xc2\xbf\xc2\xbe"},
        TEscapeCase{"less_than", "<", "&lt;", "&lt;"}, TEscapeCase{"ampersand", "&", "&amp;", "&amp;"},
        TEscapeCase{"entity_text", "&lt;", "&amp;lt;", "&amp;lt;"},
        TEscapeCase{"markup", "a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        TEscapeCase{"quotation_mark", "say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        TEscapeCase{"apostrophe", "it's", "it's", "it's"}, TEscapeCase{"empty", "", "", ""}),
    [](const ::testing::TestParamInfo<TEscapeCase>& info) { return std::string(info.param.name); });

TEST(CimDocWriter, AddKeyBindingsCallbackKeepsTheFirstValue) {
  std::map<std::string, TCIMValue> map;
  // boost::function keeps a copy of the callback, so the entries arrive in map only because that
  // copy still refers to it.
  boost::function<bool(std::pair<std::string, TCIMValue>)> cb{TAddKeyBindingsToMapCallback(map)};
  EXPECT_TRUE(cb(std::make_pair(std::string("b"), TCIMValue(1))));
  EXPECT_TRUE(cb(std::make_pair(std::string("a"), TCIMValue(2))));
  // A repeated name is dropped but still answers true, so an enumeration would go on after a
  // duplicate.
  EXPECT_TRUE(cb(std::make_pair(std::string("b"), TCIMValue(3))));
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ(TCIMValue(1), map["b"]);
  // The map sorts by name: a comes first although b was inserted before it.
  EXPECT_EQ("a", map.begin()->first);
}

struct TReferenceCase {
  const char* name;
  TCIMReference reference;
  std::string expected;
};

// Adds the keys in the order given, so a case can pass them unsorted and check the order in which
// they are written. A repeated name is passed on as it is.
TCIMReference Ref(const std::string& cls, std::vector<std::pair<std::string, TCIMValue>> keys) {
  TCIMReference ref(cls);
  for (const auto& k : keys)
    ref.AddKeyValue(k.first, k.second);
  return ref;
}

class CimDocReferenceBlock : public ::testing::TestWithParam<TReferenceCase> {};

// Calls TCimDocImpl directly, so the expected text is the bare reference block without the
// document's frame.
TEST_P(CimDocReferenceBlock, Lines) {
  std::ostringstream out;
  TCimDocImpl impl(out);
  impl.WriteValueReference(TCIMValue(GetParam().reference));
  EXPECT_EQ(GetParam().expected, out.str());
}

// Without keys the block holds a CLASSNAME, with keys an INSTANCENAME. Keys come out in byte
// order, so capitals go before small letters: CreationClassName, Name, lower. Booleans have their
// own VALUETYPE and numbers are numeric, while characters and date-times count as strings. A
// nested reference stands directly in its KEYBINDING, with no KEYVALUE around it. In the last case
// the quotation mark in the value stays as it is, because it is element content.
INSTANTIATE_TEST_SUITE_P(
    Table, CimDocReferenceBlock,
    ::testing::Values(
        TReferenceCase{"no_keys", Ref("C_X", {}), "<VALUE.REFERENCE>\n<CLASSNAME NAME=\"C_X\"/>\n</VALUE.REFERENCE>\n"},
        TReferenceCase{
            "byte_order_of_names",
            Ref("C_X", {{"lower", TCIMValue("l")}, {"Name", TCIMValue("n")}, {"CreationClassName", TCIMValue("c")}}),
            "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"C_X\">\n"
            "<KEYBINDING NAME=\"CreationClassName\">\n<KEYVALUE VALUETYPE=\"string\">c</KEYVALUE>\n</KEYBINDING>\n"
            "<KEYBINDING NAME=\"Name\">\n<KEYVALUE VALUETYPE=\"string\">n</KEYVALUE>\n</KEYBINDING>\n"
            "<KEYBINDING NAME=\"lower\">\n<KEYVALUE VALUETYPE=\"string\">l</KEYVALUE>\n</KEYBINDING>\n"
            "</INSTANCENAME>\n</VALUE.REFERENCE>\n"},
        TReferenceCase{"value_types",
                       Ref("C_X", {{"a", TCIMValue(true)},
                                   {"b", TCIMValue(u'Z')},
                                   {"c", TCIMValue(TCIMDateTime(2001, 1, 2, 3, 4, 5, 6, 0))},
                                   {"d", TCIMValue((unsigned char)8)},
                                   {"e", TCIMValue(-9LL)},
                                   {"f", TCIMValue(0.5f)},
                                   {"g", TCIMValue("a<b")}}),
                       "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"C_X\">\n"
                       "<KEYBINDING NAME=\"a\">\n<KEYVALUE VALUETYPE=\"boolean\">true</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"b\">\n<KEYVALUE VALUETYPE=\"string\">Z</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"c\">\n<KEYVALUE "
                       "VALUETYPE=\"string\">20010102030405.000006+000</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"d\">\n<KEYVALUE VALUETYPE=\"numeric\">8</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"e\">\n<KEYVALUE VALUETYPE=\"numeric\">-9</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"f\">\n<KEYVALUE VALUETYPE=\"numeric\">0.5</KEYVALUE>\n</KEYBINDING>\n"
                       "<KEYBINDING NAME=\"g\">\n<KEYVALUE VALUETYPE=\"string\">a&lt;b</KEYVALUE>\n</KEYBINDING>\n"
                       "</INSTANCENAME>\n</VALUE.REFERENCE>\n"},
        TReferenceCase{"nested_reference",
                       Ref("C_Outer", {{"Inner", TCIMValue(Ref("C_Inner", {{"Id", TCIMValue(7)}}))}}),
                       "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"C_Outer\">\n"
                       "<KEYBINDING NAME=\"Inner\">\n"
                       "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"C_Inner\">\n"
                       "<KEYBINDING NAME=\"Id\">\n<KEYVALUE VALUETYPE=\"numeric\">7</KEYVALUE>\n</KEYBINDING>\n"
                       "</INSTANCENAME>\n</VALUE.REFERENCE>\n"
                       "</KEYBINDING>\n</INSTANCENAME>\n</VALUE.REFERENCE>\n"},
        TReferenceCase{
            "names_are_escaped", Ref("C_<X>&", {{"K&>", TCIMValue("v\"")}}),
            "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"C_&lt;X&gt;&amp;\">\n"
            "<KEYBINDING NAME=\"K&amp;&gt;\">\n<KEYVALUE VALUETYPE=\"string\">v\"</KEYVALUE>\n</KEYBINDING>\n"
            "</INSTANCENAME>\n</VALUE.REFERENCE>\n"}),
    [](const ::testing::TestParamInfo<TReferenceCase>& info) { return std::string(info.param.name); });

TEST(CimDocWriter, SingleBlocks) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSampleNamespace();
  std::ostringstream out;
  TCimDoc doc(out);
  // One class without its subclasses, propagated qualifiers left out.
  EXPECT_TRUE(doc.WriteClass(ns->GetClass("T_Leaf")));
  // T_Leaf inherits qualifiers and properties but declares none, so only the opening and closing
  // tags remain.
  EXPECT_EQ("<VALUE.OBJECT>\n<CLASS NAME=\"T_Leaf\" SUPERCLASS=\"T_Sub\">\n</CLASS>\n</VALUE.OBJECT>\n", out.str());

  // Empties the text but keeps the stream, so the same writer goes on and each comparison sees one
  // block.
  out.str("");
  std::vector<boost::shared_ptr<ICIMInstance>> others;
  ns->GetClass("T_Other")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(others), false);
  // Must be an ASSERT, because the next line reads the first element. The sample has just one
  // T_Other instance, o1.
  ASSERT_EQ(1u, others.size());
  EXPECT_TRUE(doc.WriteProperty(others[0]->GetProperty("Id")));
  EXPECT_EQ("<PROPERTY NAME=\"Id\" TYPE=\"uint16\">\n<VALUE>4</VALUE>\n</PROPERTY>\n", out.str());

  out.str("");
  std::vector<boost::shared_ptr<ICIMInstance>> leaves;
  ns->GetClass("T_Leaf")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(leaves), false);
  ASSERT_EQ(1u, leaves.size());
  // A property that was never set writes nothing at all.
  EXPECT_TRUE(doc.WriteProperty(leaves[0]->GetProperty("Count")));
  // T_Base gives Count a default of 7, and that isn't written for the instance either. The call
  // still returns true, so skipping is not an error.
  EXPECT_EQ("", out.str());
}

TEST(CimDocWriter, FailedStreamIsAnError) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSampleNamespace();
  std::ostringstream out;
  // The stream is bad before the first byte, so both calls must report it and nothing may get
  // through. The state stays set between them, as nothing clears it.
  out.setstate(std::ios::badbit);
  TCimDoc doc(out);
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, StatusOf([&] { doc.WriteNamespace(ns); }));
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, StatusOf([&] { doc.WriteClass(ns->GetClass("T_Base")); }));
  EXPECT_EQ("", out.str());
}

TEST(CimDocWriter, FullDiskStopsTheWalkWithAnError) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSampleNamespace();
  // A complete run measures the document, so the limits follow the sample when it changes.
  const size_t total = Write(ns).size();
  // The limits fall before the first byte, inside the first line, halfway, and one byte short of
  // the end. The last matters most: only the final newline is refused, so the error shows only if
  // the stream is checked after the last write too.
  for (size_t limit : {size_t(0), size_t(10), total / 2, total - 1}) {
    // Buffer, stream and writer are new for each limit, since a failed stream would stay failed in
    // the next round.
    TFullDiskBuffer buffer(limit);
    std::ostream out(&buffer);
    TCimDoc doc(out);
    EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, StatusOf([&] { doc.WriteNamespace(ns); })) << limit;
    // The count must equal the limit exactly: everything that fitted was passed on, including the
    // first part of a line that was cut.
    EXPECT_EQ(limit, buffer.fAccepted);
  }
  // The counterpart: room for exactly total bytes is enough, so the errors above come from the
  // limit and not from the buffer itself.
  TFullDiskBuffer roomy(total);
  std::ostream out(&roomy);
  TCimDoc doc(out);
  EXPECT_TRUE(doc.WriteNamespace(ns));
}

TEST(CimDocWriter, DocumentIsValidUnderTheDtd) {
  // GTEST_SKIP returns from the test, so nothing below runs without the DTD. The temporary stream
  // only tests whether the file opens.
  if (!std::ifstream(kDtd))
    GTEST_SKIP() << "no DTD at " << kDtd << ": conformance not checked";
  if (!HaveXmllint())
    GTEST_SKIP() << "xmllint is not installed: conformance not checked";
  tavixtest::TempDir dir;
  TSampleOptions options;
  // Both flags must be off here. T_Link then has no Many property, and the name of s1 holds an
  // accented letter in place of the control byte.
  options.referenceArrays = false;
  options.controlBytes = false;
  // An ASSERT, so xmllint isn't started on a file that could not be written.
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("valid.xml"), Write(MakeSampleNamespace(options))));
  std::string messages;
  EXPECT_EQ(0, Validate(dir.file("valid.xml"), messages, dir)) << messages;
}

// The format writes an array of references without a TYPE attribute, which
// the DTD requires; stored files are in that form, so it stays.
TEST(CimDocWriter, ReferenceArrayIsTheKnownDtdDeparture) {
  if (!std::ifstream(kDtd))
    GTEST_SKIP() << "no DTD at " << kDtd << ": conformance not checked";
  if (!HaveXmllint())
    GTEST_SKIP() << "xmllint is not installed: conformance not checked";
  tavixtest::TempDir dir;
  TSampleOptions options;
  // Only the control bytes are turned off. The reference array stays, so it is the one departure
  // left for xmllint to report.
  options.controlBytes = false;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("refarray.xml"), Write(MakeSampleNamespace(options))));
  std::string messages;
  // Any non-zero result passes here, even the -1 of a process that was killed, so the checks on
  // the message text are what tie the failure to the missing attribute.
  EXPECT_NE(0, Validate(dir.file("refarray.xml"), messages, dir));
  EXPECT_NE(std::string::npos, messages.find("PROPERTY.ARRAY")) << messages;
  EXPECT_NE(std::string::npos, messages.find("TYPE")) << messages;
  // Nothing else is wrong with it: each message names the missing attribute.
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    // Looks only at lines with both words, as in an xmllint validity error. Quoted source lines,
    // position markers and the closing summary pass by unchecked.
    if (line.find("error") != std::string::npos && line.find("validity") != std::string::npos) {
      EXPECT_NE(std::string::npos, line.find("TYPE")) << line;
    }
  }
}
