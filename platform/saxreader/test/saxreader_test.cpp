/*
 * Runs TSaxReader over small and very large documents and checks what its slots receive, which
 * syntax errors it reports and at which lines. TRecordingReader turns slot calls into lines of
 * text, so a whole parse can be compared with a list; its records pile up until Clear, which a
 * test calls before reusing a reader. ParseAs sends one text through Parse by pointer, Parse by
 * string or ParseStream, so that a document cut into pieces can be held against the same document
 * whole. Most of the rest is tables of cases for parameterized tests. Settings such as
 * SetByteCharRefs and SetModelText are made on a reader before it parses.
 */
#include <saxreader/SaxReader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>

#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

using NQORVTAVIX20::TSaxReader;
using NQORVTAVIX20::TTAVIXException;
using NQORVTAVIX20::TTAVIXStatusCode;

// Writes every call as one line of text: "S name a=1 b=2", "C text",
// "E name", "P target|data", "N name|public|system".
class TRecordingReader : public TSaxReader {
public:
  // Grows across parses; a second parse on the same reader appends unless Clear is called between.
  std::vector<std::string> fEvents;
  // Copies, taken before the hook runs. Entry i belongs to the same start tag as entry i of
  // fStartLines.
  std::vector<std::map<std::string, std::string>> fAttributes;
  std::vector<unsigned> fStartLines;
  std::vector<std::string> fErrors;
  // Filled together with fErrors, so entry i is the line of message i.
  std::vector<unsigned> fErrorLines;
  std::vector<std::string> fTexts; // the raw text of each characters() call
  // Called with each event after it is recorded; may throw.
  std::function<void(const std::string&)> fHook;

  // The event lists the attributes in the map's order, not the document's. The map and the line
  // are stored before Record, because the hook called there may throw and the tag must be on
  // record by then.
  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override {
    std::string event = std::string("S ") + name;
    for (const auto& a : attributes)
      event += " " + a.first + "=" + a.second;
    fAttributes.push_back(attributes);
    fStartLines.push_back(GetCurLine());
    Record(event);
  }
  void EndElement(const char* name) override { Record(std::string("E ") + name); }
  void characters(const char* text, unsigned int length) override {
    // Looks one byte past the length, at the terminator. The length still decides what the text
    // is, since with byte references a text may hold NUL bytes of its own.
    EXPECT_EQ(text[length], '\0') << "text must be NUL-terminated";
    fTexts.emplace_back(text, length);
    Record("C " + fTexts.back());
  }
  void processingInstruction(const char* target, const char* data) override {
    Record(std::string("P ") + target + "|" + data);
  }
  void notationDecl(const char* name, const char* publicId, const char* systemId) override {
    Record(std::string("N ") + name + "|" + publicId + "|" + systemId);
  }
  // Returns instead of throwing, which is why a syntax error shows up in these tests as a false
  // result from the parse and not as an exception.
  void FatalError(const char* message) override {
    fErrors.push_back(message);
    fErrorLines.push_back(GetCurLine());
  }

  // Leaves fHook in place; a test that wants a quiet second parse has to reset the hook itself.
  void Clear() {
    fEvents.clear();
    fAttributes.clear();
    fStartLines.clear();
    fErrors.clear();
    fErrorLines.clear();
    fTexts.clear();
  }

  // One string for searching the whole record or comparing it at once. Events can contain line
  // breaks of their own, so the result can't be split back into events.
  std::string Everything() const {
    std::string all;
    for (const auto& e : fEvents)
      all += e + "\n";
    return all;
  }

private:
  // The event is stored before the hook sees it. When the hook throws, the last entry of fEvents
  // is therefore the event that threw.
  void Record(const std::string& event) {
    fEvents.push_back(event);
    if (fHook)
      fHook(event);
  }
};

// Takes the text by value to have a writable, NUL-terminated copy for the pointer form. No length
// goes with it, so a NUL inside the text would end it early; an empty string still gives a valid
// pointer to its terminator.
bool ParseText(TSaxReader& reader, std::string text) { return reader.Parse(&text[0]); }

using TEvents = std::vector<std::string>;

// --- Document order ----------------------------------------------------------

TEST(SaxReaderTest, CallsTheSlotsInDocumentOrder) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                "<root>\n"
                                "<?style sheet data?><a k=\"v\"/>t<b>x</b></root>\n"));
  // The line break after <root> is text of the element and comes as "C \n". The declaration, and
  // the breaks outside the root element, give no event.
  EXPECT_EQ(reader.fEvents,
            TEvents({"S root", "C \n", "P style|sheet data", "S a k=v", "E a", "C t", "S b", "C x", "E b", "E root"}));
  EXPECT_TRUE(reader.fErrors.empty());
}

// A reader that has no use for blank runs is never handed one, however
// long: it is not held, only looked at.
TEST(SaxReaderTest, ABlankRunAReaderDoesNotTakeNeverComes) {
  struct TNoBlanks : TRecordingReader {
    bool TakesBlankText() override { return false; }
  } reader;
  // 4 MiB of spaces, used twice. The first run also takes in "\n\t" and the last one "\r\n", while
  // " x " keeps its spaces because the run is not blank as a whole.
  const std::string blanks(4 << 20, ' ');
  EXPECT_TRUE(ParseText(reader, "<a>" + blanks + "\n\t<b> x </b>\r\n" + blanks + "</a>"));
  EXPECT_EQ(reader.fEvents, TEvents({"S a", "S b", "C  x ", "E b", "E a"}));
  // The counterpart: a reader that does not override TakesBlankText gets the single space as a
  // text event.
  TRecordingReader all;
  EXPECT_TRUE(ParseText(all, "<a> <b/></a>"));
  EXPECT_EQ(all.fEvents, TEvents({"S a", "C  ", "S b", "E b", "E a"}));
}

// A child element ends a run of text, so x, y and z are three calls, in their places between the
// tags, and are never joined into one.
TEST(SaxReaderTest, TextAroundChildElementsComesInSeparateRuns) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, "<a>x<b/>y<c>z</c></a>"));
  EXPECT_EQ(reader.fEvents, TEvents({"S a", "C x", "S b", "E b", "C y", "S c", "C z", "E c", "E a"}));
}

TEST(SaxReaderTest, AttributesArriveAsAMapInNameOrder) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, "<e zeta=\"1\" alpha=\"&amp;&lt;&quot;&#65;\" Mid='x y' mid=''/>"));
  ASSERT_EQ(reader.fAttributes.size(), 1u);
  std::vector<std::string> names;
  for (const auto& a : reader.fAttributes[0])
    names.push_back(a.first);
  // std::map sorts by byte value: 'M' (0x4D) comes before 'a' (0x61), which puts Mid ahead of
  // alpha. Mid and mid differ in case and are two attributes, not a duplicate.
  EXPECT_EQ(names, std::vector<std::string>({"Mid", "alpha", "mid", "zeta"}));
  EXPECT_EQ(reader.fAttributes[0].at("alpha"), "&<\"A");
  EXPECT_EQ(reader.fAttributes[0].at("Mid"), "x y");
  EXPECT_EQ(reader.fAttributes[0].at("mid"), "");
}

TEST(SaxReaderTest, CurrentLineIsTheLineOfTheTag) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, "<a>\n\n<b/>\n<c\n/></a>"));
  EXPECT_EQ(reader.fStartLines, std::vector<unsigned>({1, 3, 4}));
  EXPECT_EQ(reader.GetCurLine(), 0u) << "between parses";
}

// The three ways of handing over a text.
enum EParseForm { eNulTerminated, eString, eStreamed };

// The text is copied so that the pointer form has something writable. Only the string and streamed
// forms carry a length, so a document with NUL bytes needs one of those two.
bool ParseAs(TSaxReader& reader, EParseForm form, std::string text) {
  switch (form) {
  case eNulTerminated:
    return reader.Parse(&text[0]);
  case eString:
    return reader.Parse(text);
  case eStreamed: {
    // Pieces of three bytes: every tag, reference and CR LF of a small test
    // document falls across pieces somewhere. A large one goes in pieces of
    // 64 KiB, which still cut it in many places.
    size_t at = 0;
    // A text of 10 bytes goes out as 3, 3, 3 and 1, and the next call returns 0, which ends the
    // stream.
    const size_t piece = text.size() < 65536 ? 3 : 65536;
    return reader.ParseStream(piece, [&text, &at, piece](char* buffer, size_t room) {
      // The reader has to offer the full piece size on each call, also late in the document; a
      // smaller room would move the cuts this form is meant to produce.
      EXPECT_EQ(room, piece);
      // Since n never exceeds what is left, at stops at text.size() and the subtraction can't wrap
      // below zero.
      const size_t n = std::min(room, text.size() - at);
      std::memcpy(buffer, text.data() + at, n);
      at += n;
      return n;
    });
  }
  }
  // Reached only with a value outside the enumeration; the three cases above all return.
  return false;
}

TEST(SaxReaderTest, ATextInTwoBytesPerCharacterGivesItsCharacters) {
  // Little-endian byte order mark, followed by ASCII characters with a NUL byte after each. The
  // NULs are why the text is passed as a string below: the pointer form would end at the first of
  // them.
  std::string text("\xFF\xFE");
  for (char c : std::string("<a>\r\n\n</a>\n"))
    text += std::string(1, c) + '\0';
  TRecordingReader reader;
  EXPECT_TRUE(reader.Parse(text));
  // CR LF counts as one line break also when each character takes two bytes, so CR LF LF gives two
  // line feeds.
  EXPECT_EQ(reader.fTexts, std::vector<std::string>({"\n\n"}));
}

// --- Attribute maps --------------------------------------------------------------

// Records each tag's attributes, then does something to the map it got.
class TMapChangingReader : public TSaxReader {
public:
  // The values serve as indexes into kNames in MapChangeName, so the order here and the order
  // there have to stay the same.
  enum EChange { eNone, eClear, eAdd, eErase, eRewrite };
  explicit TMapChangingReader(EChange change) : fChange(change) {}
  // One line per start tag, written before the map is changed, so it shows what the reader handed
  // over and not what the slot made of it.
  std::vector<std::string> fSeen;

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override {
    std::string seen = name;
    for (const auto& a : attributes)
      seen += " " + a.first + "=" + a.second;
    fSeen.push_back(seen);
    switch (fChange) {
    case eNone:
      break;
    case eClear:
      attributes.clear();
      break;
    // "a" is a name many of the tags use and "zz" one that only the last tag has. If the reader
    // let an added entry survive, tags without it, such as <s/>, would show it.
    case eAdd:
      attributes["a"] = "added";
      attributes["zz"] = "added";
      break;
    case eErase:
      // Erasing begin() of an empty map is undefined, and tags without attributes do come here.
      if (!attributes.empty())
        attributes.erase(attributes.begin());
      break;
    // Changes the values and leaves the keys, the case in which a kept map would look intact by
    // its names alone.
    case eRewrite:
      for (auto& a : attributes)
        a.second = "rewritten";
      break;
    }
  }

private:
  EChange fChange;
};

class SaxReaderMapTest : public ::testing::TestWithParam<TMapChangingReader::EChange> {};

// Tags repeat a few sets of attribute names, in any order, and more sets
// than the reader keeps maps for.
TEST_P(SaxReaderMapTest, EachTagGetsItsOwnAttributesWhatEverTheSlotDidBefore) {
  TMapChangingReader reader(GetParam());
  // Eight different sets of names occur: a b, none, a, a b c, c, d, e, and a zz. The first t and
  // the second v write known sets in another order, and r, s, t, u and v come back after other
  // sets have been in between.
  EXPECT_TRUE(ParseText(reader, "<r a='1' b='2'><s/><t b='3' a='4'/><u a='5'/><v a='6' b='7' c='8'/>"
                                "<w c='9'/><x d='10'/><y e='11'/><z a='12' b='13'/><t a='&amp;' b='&#65;'/>"
                                "<s/><u a=''/><v c='14' b='15' a='16'/><r a='17' zz='18'/></r>"));
  // One list for all five changes: whatever the slot does to its map, the tags that follow must
  // look the same.
  EXPECT_EQ(reader.fSeen, std::vector<std::string>({"r a=1 b=2", "s", "t a=4 b=3", "u a=5", "v a=6 b=7 c=8", "w c=9",
                                                    "x d=10", "y e=11", "z a=12 b=13", "t a=& b=A", "s",
                                                    "u a=", "v a=16 b=15 c=14", "r a=17 zz=18"}));
}

// The result becomes part of the test's name, for which GoogleTest takes letters, digits and
// underscores and wants no name twice.
std::string MapChangeName(const ::testing::TestParamInfo<TMapChangingReader::EChange>& info) {
  static const char* const kNames[] = {"None", "Clear", "Add", "Erase", "Rewrite"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Changes, SaxReaderMapTest,
                         ::testing::Values(TMapChangingReader::eNone, TMapChangingReader::eClear,
                                           TMapChangingReader::eAdd, TMapChangingReader::eErase,
                                           TMapChangingReader::eRewrite),
                         MapChangeName);

TEST(SaxReaderTest, NotationDeclarationsReachTheirSlot) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, "<!DOCTYPE r [\n<!NOTATION gif SYSTEM \"image/gif\">\n"
                                "<!NOTATION p PUBLIC \"-//pub\">\n]><r/>"));
  // An identifier the declaration does not give arrives as an empty string. It must not be a null
  // pointer, because notationDecl joins the pointers into a std::string.
  EXPECT_EQ(reader.fEvents, TEvents({"N gif||image/gif", "N p|-//pub|", "S r", "E r"}));
}

// --- One run of text, one call -------------------------------------------------

struct TTextCase {
  // Used as the name of the test case, so it has to be unique in its list and plain letters and
  // digits.
  const char* name;
  std::string document;
  std::string text;
};

class SaxReaderTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(SaxReaderTextTest, TextOfAnElementComesInOneCall) {
  TRecordingReader reader;
  EXPECT_TRUE(ParseText(reader, GetParam().document));
  // An assertion that ends the test, since the next line reads the first entry.
  ASSERT_EQ(reader.fTexts.size(), 1u);
  EXPECT_EQ(reader.fTexts[0], GetParam().text);
  // Start tag, one text, end tag. A text delivered in two calls would make it four.
  EXPECT_EQ(reader.fEvents.size(), 3u);
}

// Builds the document and, through the pointer, the text it must give. One line holds plain text,
// an entity, a CDATA section and a reference, so the parser meets many reasons to break a run that
// must still come as one. U+263A is E2 98 BA in UTF-8. The document is 166,897 bytes, so ParseAs
// streams it in 64 KiB pieces.
std::string LongDocument(std::string* text) {
  std::string document = "<v>";
  for (int i = 0; i < 4000; ++i) {
    document += "line " + std::to_string(i) + " &amp; <![CDATA[<raw>]]>&#x263A;\n";
    *text += "line " + std::to_string(i) + " & <raw>\xE2\x98\xBA\n";
  }
  return document + "</v>";
}

// Has to be defined before gLongDocument: objects at namespace scope in one file are constructed
// in order of definition, and LongDocument appends to this one.
std::string gLongText;
const std::string gLongDocument = LongDocument(&gLongText);

// In LineEnds, CR LF and the lone CR each become one LF. In Comment, the text on both sides of a
// comment is still one run, "xy".
INSTANTIATE_TEST_SUITE_P(
    Runs, SaxReaderTextTest,
    ::testing::Values(TTextCase{"EntityReferences", "<v>a&amp;b&lt;c&gt;d&apos;e&quot;f</v>", "a&b<c>d'e\"f"},
                      TTextCase{"CharacterReferences", "<v>&#65;&#x42;C&#xe9;</v>", "ABC\xC3\xA9"},
                      TTextCase{"Cdata", "<v>one<![CDATA[<two> & ]]>three</v>", "one<two> & three"},
                      TTextCase{"Comment", "<v>x<!-- note -->y</v>", "xy"},
                      TTextCase{"LineEnds", "<v>a\r\nb\rc\n</v>", "a\nb\nc\n"},
                      TTextCase{"Utf8",
                                "<v>gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC</v>",
                                "gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC"},
                      TTextCase{"LongMixedText", gLongDocument, gLongText}),
    [](const ::testing::TestParamInfo<TTextCase>& info) { return info.param.name; });

TEST(SaxReaderTest, TextWithEmbeddedNulFromAStringIsRefused) {
  TRecordingReader reader;
  // The count of 10 keeps the NUL and what follows it; built from the literal alone, the string
  // would stop at "<a>x" and the test would be about an unfinished element.
  EXPECT_FALSE(reader.Parse(std::string("<a>x\0y</a>", 10)));
  EXPECT_EQ(reader.fErrors.size(), 1u);
}

// --- Exceptions from the slots -------------------------------------------------

enum EThrowKind { eTavix, eRuntime };

struct TThrowCase {
  const char* name;
  // Compared with the whole recorded line, so it must be spelt as TRecordingReader writes it, and
  // occur once in kThrowDocument.
  const char* event; // the recorded event that throws
  EThrowKind kind;
  TEvents seen; // every event up to and including the throwing one
};

class SaxReaderThrowTest : public ::testing::TestWithParam<TThrowCase> {};

const char* const kThrowDocument = "<a><?t d?><b>x</b><c/></a>";
// What an undisturbed parse of kThrowDocument records. <c/> gives a start and an end event like
// any other element.
const TEvents kThrowDocumentEvents = {"S a", "P t|d", "S b", "C x", "E b", "S c", "E c", "E a"};

// Two parses on one reader: the first is cut short by the hook, the second must give the full
// list, which shows that nothing of the broken parse stays behind.
TEST_P(SaxReaderThrowTest, ExceptionLeavesParseUnchangedAndTheReaderStaysUsable) {
  const TThrowCase& c = GetParam();
  TRecordingReader reader;
  reader.fHook = [&c](const std::string& event) {
    if (event != c.event)
      return;
    // Other tests here expect eStatusParseError and eStatusFailed from the reader itself. This
    // code is neither, so finding it again in the catch shows that the slot's own exception came
    // through.
    if (c.kind == eTavix)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    throw std::runtime_error("slot failed");
  };

  // Each branch catches only the type its slot threw. If Parse turned it into another type, the
  // exception would leave the test body and fail it.
  if (c.kind == eTavix) {
    try {
      ParseText(reader, kThrowDocument);
      FAIL() << "no exception";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusNotFound);
    }
  } else {
    try {
      ParseText(reader, kThrowDocument);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "slot failed");
    }
  }
  // No slot is called after the one that threw: with "E b" throwing, "S c" must not appear.
  EXPECT_EQ(reader.fEvents, c.seen);
  EXPECT_TRUE(reader.fErrors.empty());

  // Both steps are needed: with the hook in place the second parse would throw at the same event,
  // and Clear empties the records without touching the hook.
  reader.fHook = nullptr;
  reader.Clear();
  EXPECT_TRUE(ParseText(reader, kThrowDocument));
  EXPECT_EQ(reader.fEvents, kThrowDocumentEvents);
  EXPECT_TRUE(reader.fErrors.empty());
}

// LastEndElement throws when the list is already complete, so only the exception itself tells that
// parse from a successful one.
INSTANTIATE_TEST_SUITE_P(
    Slots, SaxReaderThrowTest,
    ::testing::Values(TThrowCase{"StartElement", "S b", eTavix, {"S a", "P t|d", "S b"}},
                      TThrowCase{"EmptyElementStart", "S c", eRuntime, {"S a", "P t|d", "S b", "C x", "E b", "S c"}},
                      TThrowCase{"EndElement", "E b", eTavix, {"S a", "P t|d", "S b", "C x", "E b"}},
                      TThrowCase{"Characters", "C x", eRuntime, {"S a", "P t|d", "S b", "C x"}},
                      TThrowCase{"ProcessingInstruction", "P t|d", eTavix, {"S a", "P t|d"}},
                      TThrowCase{"LastEndElement", "E a", eRuntime, kThrowDocumentEvents}),
    [](const ::testing::TestParamInfo<TThrowCase>& info) { return info.param.name; });

// A plain TSaxReader, without TRecordingReader's FatalError, lets the same kind of error out of
// Parse as an exception. The second document shows that the reader can be used again afterwards.
TEST(SaxReaderTest, ReaderWithoutErrorHandlingThrowsParseError) {
  TSaxReader reader;
  try {
    std::string text = "<a>\n<b></a>";
    reader.Parse(&text[0]);
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusParseError);
  }
  std::string good = "<a/>";
  EXPECT_TRUE(reader.Parse(&good[0]));
}

// The inner Parse throws from within the hook, and that exception travels out through the outer
// Parse. The outer document therefore stops after its first event, and "E a" never comes.
TEST(SaxReaderTest, ParseFromInsideASlotIsRefused) {
  TRecordingReader reader;
  reader.fHook = [&reader](const std::string&) {
    std::string inner = "<x/>";
    reader.Parse(&inner[0]);
  };
  try {
    ParseText(reader, "<a/>");
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusFailed);
  }
  EXPECT_EQ(reader.fEvents, TEvents({"S a"}));
}

// --- A text handed over in pieces ---------------------------------------------

struct TFillCase {
  const char* name;
  std::string document;
  // Set on both readers before they parse. With it, &#x1; is a byte; without it, the same
  // reference is a syntax error.
  bool byteCharRefs;
};

class SaxReaderFillTest : public ::testing::TestWithParam<TFillCase> {};

TEST_P(SaxReaderFillTest, SlotsSeeWhatTheSameStringGives) {
  const TFillCase& c = GetParam();
  TRecordingReader fromString;
  fromString.SetByteCharRefs(c.byteCharRefs);
  // May be false: some documents in the table are broken on purpose, and then the streamed parse
  // has to fail too, with the same messages at the same lines.
  const bool parsed = fromString.Parse(c.document);
  // Handed over in pieces.
  for (EParseForm form : {eStreamed}) {
    // A new reader for the form, because records and settings would otherwise carry over.
    TRecordingReader filled;
    filled.SetByteCharRefs(c.byteCharRefs);
    EXPECT_EQ(ParseAs(filled, form, c.document), parsed) << form;
    EXPECT_EQ(filled.Everything(), fromString.Everything()) << form;
    EXPECT_EQ(filled.fAttributes, fromString.fAttributes) << form;
    EXPECT_EQ(filled.fStartLines, fromString.fStartLines) << form;
    EXPECT_EQ(filled.fErrors, fromString.fErrors) << form;
    EXPECT_EQ(filled.fErrorLines, fromString.fErrorLines) << form;
  }
}

// Some megabytes more than the size from which the parser's buffer is a
// mapping of its own rather than a block of the heap.
std::string LargeDocument() {
  std::string document = "<a k='v'>\n";
  const std::string line = "a line of text &amp; &#x41; more of it, to fill the buffer\n";
  // Stops at the first size of 10 MiB or more, so the document overshoots by less than one 59-byte
  // line.
  while (document.size() < (size_t(10) << 20))
    document += line;
  // The <b/> after all the text puts a start tag on the last line, so comparing fStartLines also
  // checks that lines are counted right across all the pieces.
  return document + "<b/></a>\n";
}

// Built once and used by two cases, with and without byte references.
const std::string gLargeDocument = LargeDocument();

// SyntaxError, Empty and EmbeddedNul compare failures; the others compare events. Long and Large
// are over 65536 bytes and are cut into 64 KiB pieces, the small ones into pieces of three bytes.
INSTANTIATE_TEST_SUITE_P(
    Documents, SaxReaderFillTest,
    ::testing::Values(TFillCase{"Document", "<?xml version=\"1.0\"?>\n<a k='v'>\n<?p d?>t<b>x&amp;y</b></a>\n", false},
                      TFillCase{"ByteReferences", "<a v='&#x1;'>&#x0;\xEE\x80\x81<!-- &#x2; --></a>", true},
                      TFillCase{"ReferencesAsCharacters", "<a v='&#xFF;'>&#x80;</a>", false},
                      TFillCase{"SyntaxError", "<a>\n<b>\n</a>", true}, TFillCase{"Empty", "", false},
                      TFillCase{"EmbeddedNul", std::string("<a>x\0y</a>", 10), false},
                      TFillCase{"Long", gLongDocument, false}, TFillCase{"Large", gLargeDocument, false},
                      TFillCase{"LargeWithByteReferences", gLargeDocument, true}),
    [](const ::testing::TestParamInfo<TFillCase>& info) { return info.param.name; });

// --- The markup bound ------------------------------------------------------------

// One piece of markup of exactly `length` bytes, on the document's second
// line; each kind is held whole by the parser until it ends.
struct TMarkupKind {
  const char* name;
  // A plain function pointer; the lambdas in the table convert to it only because they capture
  // nothing.
  std::string (*document)(size_t length);
};

// The number subtracted is the markup's fixed part, so filler and fixed part add up to n: 6 + 3 =
// 9 for the tag, 3 + 1 = 4 for the end tag, 4 + 3 = 7 for the comment, 4 + 2 = 6 for the
// instruction and 20 + 2 = 22 for the document type. n has to be at least that large, or the
// unsigned subtraction wraps.
const TMarkupKind kMarkupKinds[] = {
    {"Tag", [](size_t n) { return "<r>\n<a b=\"" + std::string(n - 9, 'x') + "\"/>\n</r>\n"; }},
    {"EndTag", [](size_t n) { return "<r><a>\n</a" + std::string(n - 4, ' ') + ">\n</r>\n"; }},
    {"Comment", [](size_t n) { return "<r>\n<!--" + std::string(n - 7, 'x') + "-->\n</r>\n"; }},
    {"ProcessingInstruction", [](size_t n) { return "<r>\n<?p " + std::string(n - 6, 'x') + "?>\n</r>\n"; }},
    {"DocumentType", [](size_t n) { return "\n<!DOCTYPE r SYSTEM \"" + std::string(n - 22, 'x') + "\">\n<r/>\n"; }},
};

// How the text reaches the parser: whole, in one piece, in two (cut inside
// the markup), or in pieces of 64 KiB, so that the parser holds more of it
// than the bound before it ends.
enum EMarkupForm { eWhole, eOnePiece, eTwoPieces, eSmallPieces };
// Indexed by EMarkupForm, so it follows the order of that enumeration.
const char* const kMarkupForms[] = {"Whole", "OnePiece", "TwoPieces", "SmallPieces"};

// Every kind in every form, at the bound and one byte past it: one test,
// since each needs a document of the bound's size.
TEST(SaxReaderTest, MarkupOfTheBoundIsReadAndOneByteMoreIsRefusedWhereItBegins) {
  // Five kinds, four forms and two lengths make 40 parses. SCOPED_TRACE names the combination in a
  // failure, which a single test would not show otherwise.
  for (const TMarkupKind& kind : kMarkupKinds) {
    for (EMarkupForm form : {eWhole, eOnePiece, eTwoPieces, eSmallPieces}) {
      for (bool longer : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + kMarkupForms[form] + (longer ? " past the bound" : " at the bound"));
        const std::string text = kind.document(TSaxReader::kMaxMarkupBytes + (longer ? 1 : 0));
        TRecordingReader reader;
        bool parsed = false;
        if (form == eWhole) {
          parsed = reader.Parse(text);
        } else {
          // One byte more than the text lets a single call take it all. Half of the size rounded
          // up makes two calls enough for an odd size too: 5 bytes go as 3 and 2. The markup fills
          // nearly the whole text, so the middle falls inside it.
          const size_t piece = form == eOnePiece    ? text.size() + 1
                               : form == eTwoPieces ? (text.size() + 1) / 2
                                                    : size_t(64) << 10;
          size_t at = 0;
          parsed = reader.ParseStream(piece, [&](char* buffer, size_t room) {
            const size_t n = std::min(room, text.size() - at);
            std::memcpy(buffer, text.data() + at, n);
            at += n;
            return n;
          });
        }
        // Exactly at the bound the document must be read; the checks after this branch are for one
        // byte more.
        if (!longer) {
          EXPECT_TRUE(parsed) << reader.GetSyntaxError();
          EXPECT_TRUE(reader.fErrors.empty());
          continue;
        }
        EXPECT_FALSE(parsed);
        EXPECT_EQ(reader.fErrors,
                  std::vector<std::string>({"markup (a tag, comment or declaration) longer than 1 MiB"}));
        EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({2}));
      }
    }
  }
}

// A data file nests its elements at most so deep; the reader's FatalError
// hears of the one past it at its line, and the console once.
TEST(SaxReaderTest, ADataFileNestedPastItsDepthIsRefusedAtTheLineOfTheDeepestElement) {
  // The deepest nesting allowed and one level more. The depth follows the constant, but the
  // expected message below has 256 written out.
  for (size_t depth : {NQORVTAVIX20::kMaxDataFileDepth, NQORVTAVIX20::kMaxDataFileDepth + 1}) {
    std::string text;
    // One start tag a line, so the element at depth n stands on line n and the error for the first
    // one too many is expected at line `depth`. The end tags share the line after.
    for (size_t i = 0; i < depth; ++i)
      text += "<e>\n";
    for (size_t i = 0; i < depth; ++i)
      text += "</e>";
    TRecordingReader reader;
    const bool parsed = NQORVTAVIX20::ParseDataFile(reader, "nested.xml", text);
    if (depth == NQORVTAVIX20::kMaxDataFileDepth) {
      EXPECT_TRUE(parsed) << reader.GetSyntaxError();
      continue;
    }
    EXPECT_FALSE(parsed);
    EXPECT_EQ(reader.fErrors, std::vector<std::string>({"elements nested too deeply (more than 256 levels)"}));
    EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({static_cast<unsigned>(depth)}));
    // GetSyntaxError carries the same message as FatalError with the line put in front.
    EXPECT_EQ(reader.GetSyntaxError(),
              "line " + std::to_string(depth) + ": elements nested too deeply (more than 256 levels)");
  }
}

TEST(SaxReaderTest, ExceptionFromFillLeavesParseWithNothingParsed) {
  TRecordingReader reader;
  try {
    // The buffer already holds a complete document when the function throws, but no count was
    // returned, so those bytes must not be parsed. The parse after it shows that the reader is
    // free again.
    reader.ParseStream(100, [](char* buffer, size_t) -> size_t {
      std::memcpy(buffer, "<a/>", 4);
      throw std::runtime_error("fill failed");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fill failed");
  }
  EXPECT_TRUE(reader.fEvents.empty());
  EXPECT_TRUE(reader.fErrors.empty());
  EXPECT_TRUE(ParseAs(reader, eStreamed, "<b/>"));
  EXPECT_EQ(reader.fEvents, TEvents({"S b", "E b"}));
}

// The document is exactly the 4 bytes of the room, so the copy stays inside the buffer and only
// the returned count, 5, is wrong. No event may come from a piece with such a count.
TEST(SaxReaderTest, FillThatClaimsMoreThanItsRoomIsRefused) {
  TRecordingReader reader;
  try {
    reader.ParseStream(4, [](char* buffer, size_t room) {
      std::memcpy(buffer, "<a/>", room);
      return room + 1;
    });
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusFailed);
  }
  EXPECT_TRUE(reader.fEvents.empty());
}

// The reader counts as busy while it waits for a piece, not only while a slot runs. The refusals
// are caught inside the fill function, so the outer parse goes on and delivers its own document.
TEST(SaxReaderTest, ParseFromInsideFillIsRefused) {
  TRecordingReader reader;
  std::vector<int> codes;
  bool filled = false;
  EXPECT_TRUE(reader.ParseStream(4, [&](char* buffer, size_t room) {
    // The second call ends the stream. The zero is written as size_t because all returns of the
    // lambda must have the same type as room.
    if (filled)
      return size_t(0);
    filled = true;
    for (EParseForm form : {eNulTerminated, eString, eStreamed}) {
      // Caught per form, so a refusal of the first does not keep the other two from being tried.
      try {
        ParseAs(reader, form, "<x/>");
      } catch (const TTAVIXException& e) {
        codes.push_back(e.GetCode());
      }
    }
    std::memcpy(buffer, "<a/>", room);
    return room;
  }));
  EXPECT_EQ(codes, std::vector<int>(3, TTAVIXStatusCode::eStatusFailed));
  EXPECT_EQ(reader.fEvents, TEvents({"S a", "E a"}));
}

TEST(SaxReaderTest, AStreamThatEndsAtOnceGivesTheEmptyText) {
  TRecordingReader reader;
  EXPECT_FALSE(reader.ParseStream(4, [](char*, size_t) { return size_t(0); }));
  EXPECT_EQ(reader.fErrors, std::vector<std::string>({"no element found"}));
  EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({1}));
}

// --- Syntax errors -------------------------------------------------------------

struct TErrorCase {
  const char* name;
  std::string document;
  const char* message;
  // Counted from 1. It is where the parser finds the error, which need not be where the element
  // began.
  unsigned line;
};

class SaxReaderErrorTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(SaxReaderErrorTest, SyntaxErrorGoesToFatalErrorWithItsLine) {
  TRecordingReader reader;
  EXPECT_FALSE(ParseText(reader, GetParam().document));
  EXPECT_EQ(reader.fErrors, std::vector<std::string>({GetParam().message}));
  EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, SaxReaderErrorTest,
    ::testing::Values(TErrorCase{"MismatchedTag", "<a>\n<b>\n</a>", "mismatched tag", 3},
                      TErrorCase{"Empty", "", "no element found", 1},
                      TErrorCase{"Unterminated", "<a>\n<b>x</b>\n", "no element found", 3},
                      TErrorCase{"JunkAfterRoot", "<a>\n</a>\n<b/>", "junk after document element", 3},
                      TErrorCase{"DuplicateAttribute", "<a x='1'\n x='2'/>", "duplicate attribute", 2},
                      TErrorCase{"UndefinedEntity", "<a>\n&nope;</a>", "undefined entity", 2},
                      TErrorCase{"ControlCharacterReference", "<a>\n\n&#x1;</a>",
                                 "reference to invalid character number", 3},
                      TErrorCase{"ControlCharacterReferencePadded", "<a>\n\n&#x00000001B;</a>",
                                 "reference to invalid character number", 3},
                      TErrorCase{"BadToken", "<a>\n<1/></a>", "not well-formed (invalid token)", 2}),
    [](const ::testing::TestParamInfo<TErrorCase>& info) { return info.param.name; });

// --- Nothing from outside the text ----------------------------------------------

struct TOutsideCase {
  const char* name;
  const char* document; // "SECRET" and "DTD" stand for the paths of the two files
  const char* error;    // empty: the document is read without error
};

class SaxReaderOutsideTest : public ::testing::TestWithParam<TOutsideCase> {};

// The files really exist and hold a word that no document contains, so if the reader opened one of
// them, the word could turn up in the events.
TEST_P(SaxReaderOutsideTest, NothingOutsideTheTextIsRead) {
  tavixtest::TempDir dir;
  const std::string secret = dir.file("secret.txt");
  const std::string dtd = dir.file("secret.dtd");
  // Ends the test if a file can't be written: with no file to read, the checks below would pass
  // without proving anything.
  ASSERT_TRUE(tavixtest::WriteFile(secret, "TOPSECRET"));
  // Gives the DTD two ways to show that it was read: an entity s for the text, and a default for
  // attribute a, which would appear in the "S r" event even when the document uses no entity.
  ASSERT_TRUE(tavixtest::WriteFile(dtd, "<!ENTITY s \"TOPSECRET\">\n<!ATTLIST r a CDATA \"TOPSECRET\">\n"));

  std::string document = GetParam().document;
  for (const auto& [name, path] : {std::pair<std::string, std::string>{"SECRET", secret}, {"DTD", dtd}}) {
    // Searches from the start again after a replacement, so the loop ends only if the inserted
    // path does not contain the word itself. The search tells case apart, so the file name
    // secret.txt does not match SECRET.
    for (size_t at; (at = document.find(name)) != std::string::npos;)
      document.replace(at, name.size(), path);
  }

  TRecordingReader reader;
  const bool parsed = ParseText(reader, document);
  const std::string error = GetParam().error;
  // An empty expected error means that the parse must succeed, any other that it must fail.
  EXPECT_EQ(parsed, error.empty());
  if (error.empty())
    EXPECT_TRUE(reader.fErrors.empty());
  else
    EXPECT_EQ(reader.fErrors, std::vector<std::string>({error}));
  EXPECT_EQ(reader.Everything().find("TOPSECRET"), std::string::npos) << reader.Everything();
}

// Where the document declares an entity itself, the declaration is refused. Where only the DTD
// file declares s, the reference is undefined, which shows that the file was not consulted.
INSTANTIATE_TEST_SUITE_P(
    Documents, SaxReaderOutsideTest,
    ::testing::Values(TOutsideCase{"ExternalEntity", "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://SECRET\">]><r>&s;</r>",
                                   "entity declarations are not allowed"},
                      TOutsideCase{"ExternalEntityByPath", "<!DOCTYPE r [<!ENTITY s SYSTEM \"SECRET\">]><r>&s;</r>",
                                   "entity declarations are not allowed"},
                      TOutsideCase{"ExternalDtdEntity", "<!DOCTYPE r SYSTEM \"DTD\"><r>&s;</r>", "undefined entity"},
                      TOutsideCase{"ExternalDtdDefaults", "<!DOCTYPE r SYSTEM \"DTD\"><r>text</r>", ""},
                      TOutsideCase{"ExternalParameterEntity",
                                   "<!DOCTYPE r [<!ENTITY % p SYSTEM \"DTD\"> %p;]><r>&s;</r>",
                                   "entity declarations are not allowed"},
                      // Expat drops such a reference in an attribute value without a word;
                      // what matters here is that the DTD is not read for it.
                      TOutsideCase{"ExternalDtdAttributeEntity", "<!DOCTYPE r SYSTEM \"DTD\"><r a='&s;'/>", ""}),
    [](const ::testing::TestParamInfo<TOutsideCase>& info) { return info.param.name; });

TEST(SaxReaderTest, EntityExpansionBombIsRefusedAtItsDeclaration) {
  std::string document = "<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    document += "<!ENTITY l" + std::to_string(i) + " \"";
    // l1 is ten times &l0;, l2 ten times &l1;, and so on up to l9.
    for (int j = 0; j < 10; ++j)
      document += "&l" + std::to_string(i - 1) + ";";
    document += "\">\n";
  }
  document += "]>\n<r>&l9;</r>";
  TRecordingReader reader;
  EXPECT_FALSE(ParseText(reader, document));
  EXPECT_EQ(reader.fErrors, std::vector<std::string>({"entity declarations are not allowed"}));
  EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({2}));
  EXPECT_TRUE(reader.fTexts.empty());
}

// --- Byte character references -------------------------------------------------

// A reference below 0x100 gives its byte, which the model's texts read as
// they read that byte of a device's text.
struct TByteCase {
  const char* name;
  // Goes into the document as it is, so leading zeros and the choice of hex or decimal are part of
  // the case.
  std::string reference;
  std::string text; // the byte
};

class SaxReaderByteRefTest : public ::testing::TestWithParam<TByteCase> {};

// A text read whole and the same text in pieces, cut across every
// reference and marker of a small one.
const EParseForm kWholeAndInPieces[] = {eString, eStreamed};

// However many leading zeros spell it, a byte reference is its byte, and
// with the model's texts the character the model keeps for the byte.
TEST_P(SaxReaderByteRefTest, ReferenceBecomesItsByteOrCharacter) {
  const std::string ref = GetParam().reference;
  for (bool model : {false, true})
    for (EParseForm form : kWholeAndInPieces) {
      SCOPED_TRACE(testing::Message() << form << (model ? " model" : " bytes"));
      // For the model the expected text comes from Utf8TextOfByteRefs itself. The test thus fixes
      // that the reader gives the same as that function, not which character that is.
      const std::string byte = model ? NQORVTAVIX20::Utf8TextOfByteRefs(GetParam().text) : GetParam().text;
      TRecordingReader reader;
      reader.SetByteCharRefs(true);
      reader.SetModelText(model);
      // The reference stands alone in a double-quoted value, between letters in a single-quoted
      // one, and as the element's text, since a value and a text reach different slots.
      EXPECT_TRUE(ParseAs(reader, form, "<a v=\"" + ref + "\" w='x" + ref + "y'>" + ref + "</a>"));
      EXPECT_TRUE(reader.fErrors.empty());
      // The element holds nothing but the reference, so there must be one text even when its only
      // byte is a NUL.
      ASSERT_EQ(reader.fTexts.size(), 1u);
      EXPECT_EQ(reader.fTexts[0], byte);
      ASSERT_EQ(reader.fAttributes.size(), 1u);
      EXPECT_EQ(reader.fAttributes[0].at("v"), byte);
      EXPECT_EQ(reader.fAttributes[0].at("w"), "x" + byte + "y");
    }
}

// Makes a single reference of 5006 bytes. The document uses it three times and stays below 65536
// bytes, so ParseAs cuts it every three bytes.
const std::string kManyZeros(5000, '0');

// The NUL cases build their byte with a count, because a "\0" literal converted to std::string
// would be empty. Decimal and hex pairs name one byte: 27 is 0x1B and 233 is 0xE9.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SaxReaderByteRefTest,
    ::testing::Values(
        TByteCase{"Nul", "&#x0;", std::string(1, '\0')}, TByteCase{"NulDecimal", "&#0;", std::string(1, '\0')},
        TByteCase{"NulPadded", "&#x00;", std::string(1, '\0')},
        TByteCase{"NulPaddedLong", "&#x000000000;", std::string(1, '\0')}, TByteCase{"One", "&#x01;", "\x01"},
        TByteCase{"Tab", "&#x9;", "\t"}, TByteCase{"Unit", "&#x1F;", "\x1f"}, TByteCase{"UnitDecimal", "&#31;", "\x1f"},
        TByteCase{"Escape", "&#x1b;", "\x1b"}, TByteCase{"EscapePadded", "&#x0000001B;", "\x1b"},
        TByteCase{"EscapePaddedLong", "&#x00000001B;", "\x1b"},
        TByteCase{"EscapeDecimalPadded", "&#00000000027;", "\x1b"},
        TByteCase{"EscapeZerosPastAnyPiece", "&#x" + kManyZeros + "1b;", "\x1b"}, TByteCase{"Ampersand", "&#x26;", "&"},
        TByteCase{"Letter", "&#65;", "A"}, TByteCase{"Delete", "&#x7f;", "\x7f"}, TByteCase{"High", "&#x80;", "\x80"},
        TByteCase{"HighDecimal", "&#128;", "\x80"}, TByteCase{"HighPadded", "&#x00000080;", "\x80"},
        TByteCase{"HighPaddedLong", "&#x000000080;", "\x80"}, TByteCase{"QuotationMark", "&#x91;", "\x91"},
        TByteCase{"UndefinedIn1252", "&#x81;", "\x81"}, TByteCase{"Latin1", "&#xe9;", "\xe9"},
        TByteCase{"Latin1Decimal", "&#233;", "\xe9"}, TByteCase{"Top", "&#xFF;", "\xff"},
        TByteCase{"TopDecimal", "&#255;", "\xff"}),
    [](const ::testing::TestParamInfo<TByteCase>& info) { return info.param.name; });

// Markers far apart and close together, among long runs of plain text.
std::string ManyReferences() {
  // For i = 203 this adds three x, "&#x3;", the character EE 80 81 as it is, and "&amp;". In all
  // it is 337,500 bytes, so the streamed form cuts it in 64 KiB pieces at places unrelated to the
  // references.
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += std::string(static_cast<size_t>(i % 200), 'x') + "&#x" + std::to_string(i % 10) + ";\xEE\x80\x81&amp;";
  return text;
}

// What ManyReferences must turn into, built by the same loop: the reference becomes the byte i %
// 10 and "&amp;" becomes "&". A change to one loop needs the same change in the other.
std::string ManyBytes() {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += std::string(static_cast<size_t>(i % 200), 'x') + static_cast<char>(i % 10) + "\xEE\x80\x81&";
  return text;
}

struct TByteTextCase {
  const char* name;
  std::string text;     // the content of one element
  std::string expected; // what characters() receives as bytes
};

class SaxReaderByteTextTest : public ::testing::TestWithParam<TByteTextCase> {};

// With the model's texts, what characters() receives is what the model
// keeps for those bytes: the rule of earlier files' bytes, once, over the
// whole text.
TEST_P(SaxReaderByteTextTest, EverythingElseIsLeftAsItWas) {
  for (bool model : {false, true})
    for (EParseForm form : kWholeAndInPieces) {
      SCOPED_TRACE(testing::Message() << form << (model ? " model" : " bytes"));
      // The rule is applied to the whole expected text in one go. A reader that applied it to
      // parts, or twice, could give something else.
      const std::string expected = model ? NQORVTAVIX20::Utf8TextOfByteRefs(GetParam().expected) : GetParam().expected;
      TRecordingReader reader;
      reader.SetByteCharRefs(true);
      reader.SetModelText(model);
      EXPECT_TRUE(ParseAs(reader, form, "<a>" + GetParam().text + "</a>"));
      EXPECT_TRUE(reader.fErrors.empty());
      ASSERT_EQ(reader.fTexts.size(), 1u);
      // Compared as a bool so that a mismatch in a text of several hundred thousand bytes prints
      // its size and not its content.
      EXPECT_EQ(reader.fTexts[0] == expected, true) << reader.fTexts[0].size() << " bytes";
    }
}

// In NotAReference, "&#38;" gives an ampersand and the "#x1;" after it stays text: the result is
// not read a second time. In CommentOpenerIsNoCloser, the ">" right after "<!--" does not end the
// comment, so &#x1; is still inside it and only &#x2; counts. In PrivateUseReferences, 57599 is
// 0xE0FF, too large for a byte, and stays a character.
INSTANTIATE_TEST_SUITE_P(
    Texts, SaxReaderByteTextTest,
    ::testing::Values(TByteTextCase{"Mixed", "a&#x0;b&#x1;&amp;c", std::string("a\0b\x01&c", 6)},
                      TByteTextCase{"Utf8",
                                    "gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC",
                                    "gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC"},
                      TByteTextCase{"WideReference", "&#x100;&#x263A;", "\xC4\x80\xE2\x98\xBA"},
                      // Consecutive references are one run of bytes: UTF-8
                      // spelt a reference a byte is its character.
                      TByteTextCase{"Utf8ByteByByte", "&#xc3;&#xa9;&#xe9;&#xe2;&#x98;x", "\xC3\xA9\xE9\xE2\x98x"},
                      TByteTextCase{"Utf8BytesPadded", "&#x00c3;&#x0000A9;\xC3\xA9&#00233;", "\xC3\xA9\xC3\xA9\xE9"},
                      // Decided sequence by sequence, as those versions
                      // read a device's text: not as a whole.
                      TByteTextCase{"Utf8AndSingleByte", "&#xc3;&#xa9; &#xe9;", "\xC3\xA9 \xE9"},
                      // A copy in ASCII spells e-acute as a reference
                      // beside the characters it spells as they are.
                      TByteTextCase{"ReferenceBesideCharacters", "&#233;\xE2\x98\x83", "\xE9\xE2\x98\x83"},
                      // The earlier writer left DEL as it was.
                      TByteTextCase{"LiteralDelete",
                                    "a\x7f"
                                    "b&#x7f;",
                                    "a\x7f"
                                    "b\x7f"},
                      TByteTextCase{"LiteralDeleteAlone",
                                    "a\x7f"
                                    "b",
                                    "a\x7f"
                                    "b"},
                      TByteTextCase{"PrivateUseRaw", "\xEE\x80\x80\xEE\x83\xBF\xEE\x84\x80\xEE\x84\x81",
                                    "\xEE\x80\x80\xEE\x83\xBF\xEE\x84\x80\xEE\x84\x81"},
                      TByteTextCase{"PrivateUseReferences", "&#xE000;&#57599;&#xE100;&#xE101;",
                                    "\xEE\x80\x80\xEE\x83\xBF\xEE\x84\x80\xEE\x84\x81"},
                      TByteTextCase{"CdataStaysLiteral", "<![CDATA[&#x1;\xEE\x80\x81]]>&#x1;", "&#x1;\xEE\x80\x81\x01"},
                      TByteTextCase{"CommentIsSkipped", "x<!-- &#x1; -->&#x2;", "x\x02"},
                      TByteTextCase{"CommentOpenerIsNoCloser", "x<!-->&#x1;-->&#x2;", "x\x02"},
                      TByteTextCase{"NotAReference", "&#38;#x1;", "&#x1;"},
                      TByteTextCase{"Many", ManyReferences(), ManyBytes()}),
    [](const ::testing::TestParamInfo<TByteTextCase>& info) { return info.param.name; });

struct TByteDocumentCase {
  const char* name;
  std::string document;
  TEvents events;
};

class SaxReaderByteDocumentTest : public ::testing::TestWithParam<TByteDocumentCase> {};

// Checks the events in the plain byte form, without SetModelText, so the expected lists hold the
// bytes themselves.
TEST_P(SaxReaderByteDocumentTest, ReferencesInTextAndAttributesOnly) {
  for (EParseForm form : kWholeAndInPieces) {
    SCOPED_TRACE(form);
    TRecordingReader reader;
    reader.SetByteCharRefs(true);
    EXPECT_TRUE(ParseAs(reader, form, GetParam().document));
    EXPECT_TRUE(reader.fErrors.empty());
    EXPECT_EQ(reader.fEvents, GetParam().events);
  }
}

// A ">" or the other kind of quote inside a value must not be taken for its end, or the references
// after it would be missed. In the declaration, &#x42; and &#x43; are the letters B and C, and the
// brackets in that value do not close the subset.
INSTANTIATE_TEST_SUITE_P(
    Documents, SaxReaderByteDocumentTest,
    ::testing::Values(
        TByteDocumentCase{"OtherQuoteInsideAValue",
                          "<a v=\"it's &#x1;\" w='say \"&#x2;\"'/>",
                          {"S a v=it's \x01 w=say \"\x02\"", "E a"}},
        TByteDocumentCase{
            "TagEndInsideAValue", "<a v='>&#x3;' w=\"a>b&#x4;\">&#x5;</a>", {"S a v=>\x03 w=a>b\x04", "C \x05", "E a"}},
        // A declaration's own values are read by expat, references and all.
        TByteDocumentCase{"DeclarationIsLeftAsItIs",
                          "<!DOCTYPE a [<!ATTLIST a d CDATA \"&#x42;[&#x43;]\"> <!-- &#x1; -->]>\n<a>&#x6;</a>",
                          {"S a d=B[C]", "C \x06", "E a"}}),
    [](const ::testing::TestParamInfo<TByteDocumentCase>& info) { return info.param.name; });

// The instruction's data keeps "&#x1;" as five characters, while the same spelling in the
// element's text becomes a byte. The text is delivered before the error, and the error's line is
// 3, as in the document as written.
TEST(SaxReaderTest, ByteCharRefsKeepProcessingInstructionsAndLines) {
  for (EParseForm form : kWholeAndInPieces) {
    SCOPED_TRACE(form);
    TRecordingReader reader;
    reader.SetByteCharRefs(true);
    EXPECT_FALSE(ParseAs(reader, form, "<?pi &#x1; \xEE\x80\x81?>\n<a>&#x1;\n</b>"));
    EXPECT_EQ(reader.fEvents, TEvents({"P pi|&#x1; \xEE\x80\x81", "S a", "C \x01\n"}));
    EXPECT_EQ(reader.fErrors, std::vector<std::string>({"mismatched tag"}));
    EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({3}));
  }
}

// The reader gives a text the model's rule only where a byte reference or a
// DEL stands: of the characters XML allows, which are all that expat hands
// over, the rule changes DEL alone.
TEST(SaxReaderTest, OfWhatXmlAllowsTheModelsRuleChangesDeleteAlone) {
  // Encodes a code point in one to four bytes, for example 0x20AC as E2 82 AC. It does not check
  // for surrogates; the loop below leaves them out through xmlAllows.
  auto utf8 = [](unsigned long cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  };
  // The characters XML 1.0 allows: tab, LF, CR, and the rest from 0x20 up without surrogates,
  // 0xFFFE and 0xFFFF.
  auto xmlAllows = [](unsigned long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
  };
  // Tries all code points below 0x10000 and samples above. The step of 63 is one less than the 64
  // values of a last UTF-8 byte, so that byte changes at each step: its low bits go 0x00, 0x3F,
  // 0x3E for 0x10000, 0x1003F, 0x1007E.
  for (unsigned long cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x3F) {
    if (!xmlAllows(cp))
      continue;
    // Stops at the first wrong code point; going on could print a failure for tens of thousands of
    // them.
    ASSERT_EQ(NQORVTAVIX20::IsUtf8Text(utf8(cp)), cp != 0x7F) << std::hex << cp;
  }
}

// A reference XML forbids that is no byte is refused however many leading
// zeros spell it, whole or in pieces, and so is one past every character.
TEST(SaxReaderTest, ForbiddenReferencesStayRefusedHoweverSpelt) {
  const std::string zeros(40, '0');
  // Three kinds: 0xFFFE, the surrogate 0xD800 (55296 in decimal), and numbers above 0x10FFFF.
  // 0x123456789 takes 33 bits, more than a 32-bit value can hold, and must be refused like the
  // others.
  const std::vector<std::string> refs = {"&#xFFFE;",
                                         "&#x0000FFFE;",
                                         "&#x" + zeros + "FFFE;",
                                         "&#xD800;",
                                         "&#x00000000D800;",
                                         "&#55296;",
                                         "&#" + zeros + "55296;",
                                         "&#x110000;",
                                         "&#x" + zeros + "110000;",
                                         "&#x123456789;",
                                         "&#x00000000123456789;"};
  for (const std::string& ref : refs)
    for (EParseForm form : kWholeAndInPieces) {
      SCOPED_TRACE(testing::Message() << ref << " " << form);
      TRecordingReader reader;
      reader.SetByteCharRefs(true);
      reader.SetModelText(true);
      EXPECT_FALSE(ParseAs(reader, form, "<a v='x'>" + ref + "</a>"));
      EXPECT_EQ(reader.fErrors, std::vector<std::string>({"reference to invalid character number"}));
      // The reference is the element's only content, so a text event would mean that something was
      // put in its place.
      EXPECT_TRUE(reader.fTexts.empty());
    }
}

// Byte references are off unless asked for. Then &#x80; is the character U+0080, two bytes in
// UTF-8 (C2 80), and a reference to NUL is an error.
TEST(SaxReaderTest, WithoutByteCharRefsReferencesAreCharacters) {
  TRecordingReader reader;
  EXPECT_FALSE(reader.GetByteCharRefs());
  EXPECT_TRUE(ParseText(reader, "<a v='&#xFF;'>&#x80;</a>"));
  EXPECT_EQ(reader.fTexts, std::vector<std::string>({"\xC2\x80"}));
  EXPECT_EQ(reader.fAttributes[0].at("v"), "\xC3\xBF");

  reader.Clear();
  EXPECT_FALSE(ParseText(reader, "<a>&#x0;</a>"));
  EXPECT_EQ(reader.fErrors, std::vector<std::string>({"reference to invalid character number"}));
}

// --- Encodings -------------------------------------------------------------------

// One document: an attribute and a text with characters of every width, a
// CR LF, and a byte reference.
const std::string kEncodedBody =
    "<a v=\"caf\xC3\xA9 \xE2\x82\xAC\">\xE2\x80\x9Cq\xE2\x80\x9D\r\n\xF0\x9F\x98\x80&#xe9;</a>\n";

std::string Declared(const std::string& encoding, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + body;
}

// The declaration says UTF-16 without a byte order. With an empty mark the reader has only the
// first bytes to tell the order by.
std::string InUtf16(const std::string& mark, bool little) {
  return mark + tavixtest::Utf16(Declared("UTF-16", kEncodedBody), little);
}

struct TEncodedCase {
  const char* name;
  std::string document; // kEncodedBody, written in another encoding
};

class SaxReaderEncodingTest : public ::testing::TestWithParam<TEncodedCase> {};

// Each encoding the reader reads gives the slots what the document in
// UTF-8 gives, read whole or in pieces, as the model's texts (byte
// references marked) or as they come.
TEST_P(SaxReaderEncodingTest, GivesWhatTheSameDocumentInUtf8Gives) {
  // The reference document is sent through the same form and settings as the case, so a difference
  // can only come from the encoding.
  const std::string utf8 = Declared("UTF-8", kEncodedBody);
  for (bool model : {false, true})
    for (EParseForm form : kWholeAndInPieces) {
      SCOPED_TRACE(testing::Message() << form << (model ? " model" : " as they come"));
      TRecordingReader reader, original;
      for (TRecordingReader* r : {&reader, &original}) {
        r->SetByteCharRefs(model);
        r->SetModelText(model);
      }
      ASSERT_TRUE(ParseAs(original, form, utf8));
      EXPECT_TRUE(ParseAs(reader, form, GetParam().document));
      EXPECT_EQ(reader.fErrors, std::vector<std::string>());
      EXPECT_EQ(reader.fEvents, original.fEvents);
      // Pins the reference itself to a literal, since two readers wrong in the same way would
      // agree. The &#xe9; ends as C3 A9 in both modes: as the character U+00E9 without the model,
      // and as what the model keeps for byte E9 with it.
      EXPECT_EQ(original.fEvents, TEvents({"S a v=caf\xC3\xA9 \xE2\x82\xAC",
                                           "C \xE2\x80\x9Cq\xE2\x80\x9D\n\xF0\x9F\x98\x80\xC3\xA9", "E a"}));
    }
}

// Bytes 80, 93 and 94 are the euro sign and the curly quotes in windows-1252. ISO 8859-1 and ASCII
// don't have these characters, so there they are references, as is U+1F600 (128512 in decimal) in
// all the one-byte encodings.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SaxReaderEncodingTest,
    ::testing::Values(
        TEncodedCase{"Windows1252",
                     Declared("windows-1252", "<a v=\"caf\xE9 \x80\">\x93q\x94\r\n&#128512;&#xe9;</a>\n")},
        TEncodedCase{"Cp1252", Declared("CP1252", "<a v=\"caf\xE9 \x80\">\x93q\x94\r\n&#128512;&#xe9;</a>\n")},
        TEncodedCase{"Latin1",
                     Declared("iso-8859-1", "<a v=\"caf\xE9 &#x20AC;\">&#8220;q&#8221;\r\n&#x1F600;&#xe9;</a>\n")},
        TEncodedCase{"Latin1Alias",
                     Declared("latin1", "<a v=\"caf\xE9 &#x20AC;\">&#8220;q&#8221;\r\n&#x1F600;&#xe9;</a>\n")},
        // A copy in ASCII spells e-acute as a reference below 0x100: the
        // model reads it as the byte an earlier file meant by it.
        TEncodedCase{"Ascii",
                     Declared("US-ASCII", "<a v=\"caf&#233; &#8364;\">&#8220;q&#8221;\r\n&#128512;&#xe9;</a>\n")},
        TEncodedCase{"AsciiAlias",
                     Declared("ascii", "<a v=\"caf&#233; &#8364;\">&#8220;q&#8221;\r\n&#128512;&#xe9;</a>\n")},
        TEncodedCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + Declared("utf-8", kEncodedBody)},
        TEncodedCase{"Utf16LittleEndian", InUtf16("\xFF\xFE", true)},
        TEncodedCase{"Utf16BigEndian", InUtf16("\xFE\xFF", false)},
        TEncodedCase{"Utf16LittleEndianWithoutMark", InUtf16("", true)},
        TEncodedCase{"Utf16BigEndianWithoutMark", InUtf16("", false)}),
    [](const ::testing::TestParamInfo<TEncodedCase>& info) { return info.param.name; });

struct TBadEncodingCase {
  const char* name;
  std::string document;
  const char* error;
  unsigned line;
};

class SaxReaderBadEncodingTest : public ::testing::TestWithParam<TBadEncodingCase> {};

// What is not a character of its encoding is refused where it stands, and
// an encoding the reader does not read at the declaration.
TEST_P(SaxReaderBadEncodingTest, IsRefusedAtItsLine) {
  for (bool model : {false, true})
    for (EParseForm form : kWholeAndInPieces) {
      SCOPED_TRACE(testing::Message() << form << (model ? " model" : " as they come"));
      TRecordingReader reader;
      reader.SetByteCharRefs(model);
      reader.SetModelText(model);
      EXPECT_FALSE(ParseAs(reader, form, GetParam().document));
      EXPECT_EQ(reader.fErrors, std::vector<std::string>({GetParam().error}));
      EXPECT_EQ(reader.fErrorLines, std::vector<unsigned>({GetParam().line}));
    }
}

const char kInvalidToken[] = "not well-formed (invalid token)";

INSTANTIATE_TEST_SUITE_P(
    Encodings, SaxReaderBadEncodingTest,
    ::testing::Values(TBadEncodingCase{"UnknownName", Declared("Shift_JIS", "<a/>"), "unknown encoding", 1},
                      TBadEncodingCase{"WideNameInNarrowBytes", Declared("UTF-16", "<a/>"),
                                       "encoding specified in XML declaration is incorrect", 1},
                      TBadEncodingCase{"HighByteInAscii", Declared("US-ASCII", "<a>\n\xE9</a>"), kInvalidToken, 3},
                      TBadEncodingCase{"LoneHighSurrogate",
                                       "\xFF\xFE" + tavixtest::Utf16("<a>\n", true) + std::string("\x00\xD8", 2) +
                                           tavixtest::Utf16("x</a>", true),
                                       kInvalidToken, 2},
                      TBadEncodingCase{"LoneLowSurrogate",
                                       "\xFE\xFF" + tavixtest::Utf16("<a>\n\n", false) + std::string("\xDC\x00", 2) +
                                           tavixtest::Utf16("</a>", false),
                                       kInvalidToken, 3},
                      TBadEncodingCase{"NulCharacter",
                                       "\xFF\xFE" + tavixtest::Utf16("<a>", true) + std::string(2, '\0') +
                                           tavixtest::Utf16("</a>", true),
                                       kInvalidToken, 1},
                      TBadEncodingCase{"HalfACharacterAtTheEnd", "\xFF\xFE" + tavixtest::Utf16("<a>\n</a", true) + ">",
                                       kInvalidToken, 2}),
    [](const ::testing::TestParamInfo<TBadEncodingCase>& info) { return info.param.name; });

// Without a mark, a "<" with a NUL beside it decides, on either side. One byte is not enough to
// tell, so "<" alone and the empty text count as one byte a character.
TEST(SaxReaderTest, TwoBytesACharacterIsToldByTheFirstTwo) {
  const struct {
    // The heads with a NUL are built with a count, and the length is passed on with the pointer,
    // since some heads are shorter than two bytes.
    std::string head;
    bool twoBytes;
  } cases[] = {{"\xFF\xFE<", true},
               {"\xFE\xFF", true},
               {std::string("<\0", 2), true},
               {std::string("\0<", 2), true},
               {"<?", false},
               {"\xEF\xBB", false},
               {"<", false},
               {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(TSaxReader::IsTwoByteText(c.head.data(), c.head.size()), c.twoBytes) << testing::PrintToString(c.head);
}

} // namespace
