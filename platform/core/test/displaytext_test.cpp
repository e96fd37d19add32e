// The shown form of snapshot texts: synthetic byte strings.
#include <gtest/gtest.h>

#include <tavixcore/DisplayText.h>

using namespace NQORVTAVIX20;

namespace {

struct TShownCase {
  const char* name;
  std::string bytes;
  std::string shown;
  size_t columns;
  std::string line = std::string(); // as a line of a log shows it, when not as `shown`
};

class DisplayTextCase : public ::testing::TestWithParam<TShownCase> {};

TEST_P(DisplayTextCase, IsShownInItsColumns) {
  const TShownCase& c = GetParam();
  EXPECT_EQ(DisplayText(c.bytes), c.shown);
  EXPECT_EQ(IsPlainDisplayText(c.bytes), c.bytes == c.shown);
  EXPECT_EQ(DisplayColumns(c.bytes), c.columns);
  EXPECT_EQ(DisplayCut(c.bytes, c.columns), c.bytes.size());
  EXPECT_EQ(LineText(c.bytes), c.line.empty() ? c.shown : c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayTextCase,
    ::testing::Values(
        TShownCase{"Empty", "", "", 0},
        TShownCase{"Ascii", "plain ASCII, tab\tand\nline feed", "plain ASCII, tab\tand\nline feed", 30},
        TShownCase{"Latin1Byte", "d\xe9mo-sp1", "d\xc3\xa9mo-sp1", 8},
        TShownCase{"Utf8TwoBytes", "caf\xc3\xa9", "caf\xc3\xa9", 4},
        TShownCase{"Utf8ThreeBytes", "\xe2\x98\x83 \xe2\x82\xac", "\xe2\x98\x83 \xe2\x82\xac", 3},
        TShownCase{"Utf8FourBytes", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!", 2},
        TShownCase{"QuotationMarks", "\x91internal\x92", "\xe2\x80\x98internal\xe2\x80\x99", 10},
        TShownCase{"CodePage1252", "\x80\x8a\x9f", "\xe2\x82\xac\xc5\xa0\xc5\xb8", 3},
        TShownCase{"Latin1Range", "\xa0\xbf\xc0\xff", "\xc2\xa0\xc2\xbf\xc3\x80\xc3\xbf", 4},
        // A sequence cut short is its bytes, each one a character of 1252.
        TShownCase{"CutSequence", "\xe2\x98", "\xc3\xa2\xcb\x9c", 2},
        TShownCase{"CutAtTheEnd", "ab\xf0\x9f\x98", "ab\xc3\xb0\xc5\xb8\xcb\x9c", 5},
        TShownCase{"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", "\xc3\x80\xc2\xaf\xc3\xad\xc2\xa0\xe2\x82\xac", 5},
        TShownCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\xc3\xb4\\x90\xe2\x82\xac\xe2\x82\xac", 7},
        TShownCase{"NoXmlCharacter", "\xef\xbf\xbf", "\xc3\xaf\xc2\xbf\xc2\xbf", 3},
        TShownCase{"UndefinedIn1252", "\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d", 20},
        // Shown by its code point, as the byte 1252 leaves undefined is.
        TShownCase{"Utf8C1Control", "a\xc2\x9bzm", "a\\x9bzm", 7},
        TShownCase{"Utf8UndefinedIn1252", "\xc2\x81", "\\x81", 4},
        TShownCase{"ControlPictures", "\xe2\x90\x9b\xe2\x90\xa1", "\xe2\x90\x9b\xe2\x90\xa1", 2},
        TShownCase{"Escape", "Card\x1b[31m red", "Card\\x1b[31m red", 16}, TShownCase{"Bell", "bell\a", "bell\\x07", 8},
        TShownCase{"CarriageReturn", "over\rwritten", "over\\x0dwritten", 15},
        TShownCase{"Nul", std::string("nul\0byte", 8), "nul\\x00byte", 11},
        TShownCase{"VerticalTabAndDelete", "vertical\vtab, del\x7f", "vertical\\x0btab, del\\x7f", 24},
        // Bytes that are not UTF-8 as a whole are each a byte of 1252, the
        // sequences among them too; controls do not decide.
        TShownCase{"Mixed", "\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9", 4},
        TShownCase{"MixedFourBytes", "\xf0\x9f\x98\x80\x80", "\xc3\xb0\xc5\xb8\xcb\x9c\xe2\x82\xac\xe2\x82\xac", 5},
        TShownCase{"Utf8AndControl", "\xc3\xa9\x1b", "\xc3\xa9\\x1b", 5},
        // The reports show the line and direction controls; a log's line
        // shows their bytes, and only theirs.
        TShownCase{"LineSeparator",
                   "A\xe2\x80\xa8"
                   "Error: FX",
                   "A\xe2\x80\xa8"
                   "Error: FX",
                   11,
                   "A\\xe2\\x80\\xa8"
                   "Error: FX"},
        TShownCase{"ParagraphSeparator", "a\xe2\x80\xa9", "a\xe2\x80\xa9", 2, "a\\xe2\\x80\\xa9"},
        TShownCase{"Embeddings", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
                   "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", 5,
                   "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x80\\xae"},
        TShownCase{"Isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
                   "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", 4,
                   "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
        // Their neighbours stay: U+2027, U+202F, U+2065 (unassigned), U+206A.
        TShownCase{"Neighbours", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
                   "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", 4},
        // In 1252 text the same bytes are three characters of their own.
        TShownCase{"LineSeparatorBytesIn1252", "\xe2\x80\xa8\xe9", "\xc3\xa2\xe2\x82\xac\xc2\xa8\xc3\xa9", 4}),
    [](const ::testing::TestParamInfo<TShownCase>& info) { return std::string(info.param.name); });

TEST(DisplayText, EveryByteGivesValidUtf8WithoutControls) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  const std::string shown = DisplayText(all);
  // Walk the UTF-8: no control but tab and line feed, C1 controls included.
  for (size_t i = 0; i < shown.size();) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x80) {
      EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n') << i;
      EXPECT_NE(c, 0x7F) << i;
      ++i;
      continue;
    }
    const size_t length = Utf8CharacterLength(shown.data() + i, shown.size() - i);
    ASSERT_GE(length, 2u) << i;
    EXPECT_FALSE(c == 0xC2 && static_cast<unsigned char>(shown[i + 1]) < 0xA0) << i;
    i += length;
  }
}

// Long plain runs are measured eight bytes at a time: any one byte at any
// place in such a run is seen as it is seen alone.
TEST(DisplayText, AByteAnywhereInALongTextIsSeenAsAlone) {
  const std::string ascii = "0123456789abcdefgh";
  for (int b = 0; b < 256; ++b) {
    const std::string alone(1, static_cast<char>(b));
    for (size_t at = 0; at <= ascii.size(); ++at) {
      std::string text = ascii;
      text.insert(at, alone);
      SCOPED_TRACE(testing::Message() << "byte " << b << " at " << at);
      EXPECT_EQ(IsPlainDisplayText(text), IsPlainDisplayText(alone));
      EXPECT_EQ(DisplayColumns(text), ascii.size() + DisplayColumns(alone));
      EXPECT_EQ(DisplayText(text), ascii.substr(0, at) + DisplayText(alone) + ascii.substr(at));
      EXPECT_EQ(DisplayCut(text, at), at);
      EXPECT_EQ(DisplayCut(text, at + DisplayColumns(alone)), at + 1);
    }
  }
}

struct TModelCase {
  const char* name;
  std::string bytes;
  std::string text;
  std::string referenced = std::string(); // what an earlier file's references of the bytes mean, when not `text`
};

class Utf8TextCase : public ::testing::TestWithParam<TModelCase> {};

// Both rules make texts that both leave as they are.
TEST_P(Utf8TextCase, IsWhatTheModelKeeps) {
  const TModelCase& c = GetParam();
  const std::string referenced = c.referenced.empty() ? c.text : c.referenced;
  EXPECT_EQ(Utf8Text(c.bytes), c.text);
  EXPECT_EQ(Utf8TextOfByteRefs(c.bytes), referenced);
  EXPECT_EQ(IsUtf8Text(c.bytes), c.bytes == c.text);
  for (const std::string& made : {c.text, referenced}) {
    EXPECT_TRUE(IsUtf8Text(made));
    EXPECT_EQ(Utf8Text(made), made);
    EXPECT_EQ(Utf8TextOfByteRefs(made), made);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8TextCase,
    ::testing::Values(TModelCase{"Empty", "", ""}, TModelCase{"AsciiTabLineFeedReturn", "a\tb\nc\rd", "a\tb\nc\rd"},
                      TModelCase{"Utf8Stays", "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 \xc2\x91",
                                 "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 \xc2\x91"},
                      TModelCase{"Latin1Byte", "d\xe9mo", "d\xc3\xa9mo"},
                      TModelCase{"QuotationMarks", "\x91q\x92", "\xe2\x80\x98q\xe2\x80\x99"},
                      TModelCase{"UndefinedIn1252", "\x81\x9d", "\xc2\x81\xc2\x9d"},
                      TModelCase{"Controls", std::string("\0\x01\x1b\x1f\x7f", 5),
                                 "\xe2\x90\x80\xe2\x90\x81\xe2\x90\x9b\xe2\x90\x9f\xe2\x90\xa1"},
                      TModelCase{"CutSequence", "\xe2\x98x", "\xc3\xa2\xcb\x9cx"},
                      TModelCase{"NoXmlCharacter", "\xef\xbf\xbe", "\xc3\xaf\xc2\xbf\xc2\xbe"},
                      // Read as a whole: one byte that is no UTF-8 makes
                      // every byte one of 1252.
                      TModelCase{"Mixed", "\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9", "\xc3\xa9 \xc3\xa9"},
                      TModelCase{"MixedCutAtTheEnd", "\xc3\xa9\xe2\x98", "\xc3\x83\xc2\xa9\xc3\xa2\xcb\x9c",
                                 "\xc3\xa9\xc3\xa2\xcb\x9c"},
                      TModelCase{"MixedNoXmlCharacter", "\xe2\x98\x83\xef\xbf\xbf",
                                 "\xc3\xa2\xcb\x9c\xc6\x92\xc3\xaf\xc2\xbf\xc2\xbf",
                                 "\xe2\x98\x83\xc3\xaf\xc2\xbf\xc2\xbf"},
                      // Controls do not decide; they are pictures either way.
                      TModelCase{"Utf8AndControl", "\xc3\xa9\x1b", "\xc3\xa9\xe2\x90\x9b"},
                      TModelCase{"MixedAndControl", "\xc3\xa9\x1b\xe9", "\xc3\x83\xc2\xa9\xe2\x90\x9b\xc3\xa9",
                                 "\xc3\xa9\xe2\x90\x9b\xc3\xa9"},
                      // The line and direction controls are characters like any other.
                      TModelCase{"LineAndDirectionControls", "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\xe2\x81\xa6",
                                 "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\xe2\x81\xa6"}),
    [](const ::testing::TestParamInfo<TModelCase>& info) { return std::string(info.param.name); });

// A byte of a device's text keeps its shown form in the model, so a report
// of the model shows what it showed of the bytes; a control is seen as its
// picture instead of being escaped.
TEST(Utf8Text, EveryByteShowsAsBeforeButControls) {
  const std::string ascii = "0123456789abcdefgh";
  for (int b = 0; b < 256; ++b) {
    const std::string alone(1, static_cast<char>(b));
    SCOPED_TRACE(testing::Message() << "byte " << b);
    const std::string text = Utf8Text(ascii + alone + ascii);
    EXPECT_TRUE(IsUtf8Text(text));
    EXPECT_EQ(Utf8Text(text), text);
    const bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
    if (control)
      EXPECT_EQ(DisplayColumns(text), 2 * ascii.size() + 1);
    else
      EXPECT_EQ(DisplayText(text), DisplayText(ascii + alone + ascii));
  }
}

// The rule is a fixed point: what it made it leaves as it is, so a text
// stored, written and read back is the text it was. Texts of bytes drawn
// mostly from where the rule decides (controls, lead and continuation
// bytes, the edges of what UTF-8 allows), in every order.
TEST(Utf8Text, WhatItMakesItLeavesAsItIs) {
  const unsigned char kBytes[] = {0x00, 0x09, 0x0a, 0x0d, 0x1b, 0x41, 0x7f, 0x80, 0x81, 0x9f, 0xa0, 0xbf,
                                  0xc0, 0xc2, 0xc3, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const size_t length = round % 13;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes += static_cast<char>(kBytes[(seed >> 16) % sizeof kBytes]);
    }
    const std::string text = Utf8Text(bytes);
    ASSERT_TRUE(IsUtf8Text(text)) << testing::PrintToString(bytes);
    ASSERT_EQ(Utf8Text(text), text) << testing::PrintToString(bytes);
    ASSERT_EQ(IsUtf8Text(bytes), text == bytes);
    const std::string referenced = Utf8TextOfByteRefs(bytes);
    ASSERT_TRUE(IsUtf8Text(referenced)) << testing::PrintToString(bytes);
    ASSERT_EQ(Utf8TextOfByteRefs(referenced), referenced) << testing::PrintToString(bytes);
    ASSERT_EQ(Utf8Text(referenced), referenced) << testing::PrintToString(bytes);
    ASSERT_EQ(Utf8TextOfByteRefs(text), text) << testing::PrintToString(bytes);
    // Shown, the bytes are read as the model reads them; only a control is
    // shown otherwise (escaped, where the model has its picture).
    if (bytes.find_first_of(std::string("\0\x1b\x7f", 3)) == std::string::npos) {
      ASSERT_EQ(DisplayText(bytes), DisplayText(text)) << testing::PrintToString(bytes);
    }
  }
}

struct TLengthCase {
  const char* name;
  std::string bytes;
  size_t length;
};

class Utf8Length : public ::testing::TestWithParam<TLengthCase> {};

TEST_P(Utf8Length, OfTheSequenceAtTheStart) {
  EXPECT_EQ(Utf8CharacterLength(GetParam().bytes.data(), GetParam().bytes.size()), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Length,
    ::testing::Values(TLengthCase{"Ascii", "a", 0}, TLengthCase{"Lone", "\xe9", 0},
                      TLengthCase{"Continuation", "\x80\x80", 0}, TLengthCase{"Two", "\xc3\xa9x", 2},
                      TLengthCase{"Overlong", "\xc1\xbf", 0}, TLengthCase{"Three", "\xe2\x98\x83", 3},
                      TLengthCase{"ThreeOverlong", "\xe0\x9f\xbf", 0}, TLengthCase{"LowestThree", "\xe0\xa0\x80", 3},
                      TLengthCase{"Surrogate", "\xed\xa0\x80", 0}, TLengthCase{"BeforeSurrogates", "\xed\x9f\xbf", 3},
                      TLengthCase{"Fffd", "\xef\xbf\xbd", 3}, TLengthCase{"Fffe", "\xef\xbf\xbe", 0},
                      TLengthCase{"Four", "\xf0\x9f\x98\x80", 4}, TLengthCase{"FourOverlong", "\xf0\x8f\xbf\xbf", 0},
                      TLengthCase{"Last", "\xf4\x8f\xbf\xbf", 4}, TLengthCase{"PastTheLast", "\xf4\x90\x80\x80", 0},
                      TLengthCase{"Cut", "\xf0\x9f\x98", 0}, TLengthCase{"BrokenTail", "\xe2\x98\x41", 0}),
    [](const ::testing::TestParamInfo<TLengthCase>& info) { return std::string(info.param.name); });

// A cut never splits a character and always makes progress.
TEST(DisplayText, CutKeepsCharactersWhole) {
  const std::string text = "a\xc3\xa9\xe2\x98\x83\x07z";
  const struct {
    size_t columns;
    size_t bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 6}, {6, 6}, {7, 7}, {8, 8}, {100, 8}};
  for (const auto& c : cases)
    EXPECT_EQ(DisplayCut(text, c.columns), c.bytes) << c.columns;
  EXPECT_EQ(DisplayCut("\x07z", 1), 1u);
  EXPECT_EQ(DisplayCut("\xf0\x9f\x98\x80", 1), 4u);
  // A cut from inside the text is the cut of what follows, and nothing past
  // its end.
  const std::string longer = "ab" + text + "cdefghijklmnop" + text;
  for (size_t from = 0; from <= longer.size() + 1; ++from)
    for (size_t columns = 0; columns <= 12; ++columns)
      EXPECT_EQ(DisplayCut(longer, from, columns),
                from < longer.size() ? DisplayCut(longer.substr(from), columns) : size_t(0))
          << from << " / " << columns;
  // Bytes that are not UTF-8 as a whole are each one of 1252, the
  // well-formed sequence among them too.
  const std::string mixed = "\xe9\xc3\xa9\xe2\x98\x83";
  EXPECT_EQ(DisplayCut(mixed, 2), 2u);
  EXPECT_EQ(DisplayCut(mixed, 6), 6u);
  EXPECT_EQ(DisplayColumns(mixed), 6u);
  // What the model keeps for them is cut as it is shown.
  const std::string kept = Utf8Text(mixed);
  EXPECT_EQ(DisplayColumns(kept), 6u);
  EXPECT_EQ(kept.substr(0, DisplayCut(kept, 3)), DisplayText(mixed).substr(0, DisplayCut(kept, 3)));
  EXPECT_EQ(DisplayCut(kept, 3), std::string("\xc3\xa9\xc3\x83\xc2\xa9").size());
}

} // namespace
