// The shown form of snapshot texts: synthetic byte strings.
#include <gtest/gtest.h>

#include <tavixcore/DisplayText.h>

using namespace NQORVTAVIX20;

TEST(DisplayText, HighBytesBecomeTheirCharactersAndControlsAreEscaped) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"plain ASCII, tab\tand\nline feed", "plain ASCII, tab\tand\nline feed"},
      {"d\xe9mo-sp1", "d\xc3\xa9mo-sp1"},
      {"\x80\xbf\xc0\xff", "\xc2\x80\xc2\xbf\xc3\x80\xc3\xbf"},
      {"Card\x1b[31m red", "Card\\x1b[31m red"},
      {"bell\a", "bell\\x07"},
      {"over\rwritten", "over\\x0dwritten"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"vertical\vtab, del\x7f", "vertical\\x0btab, del\\x7f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.shown;
    EXPECT_EQ(IsPlainDisplayText(c.bytes), c.bytes == c.shown) << c.shown;
  }
}

TEST(DisplayText, EveryByteGivesValidUtf8WithoutControls) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  const std::string shown = DisplayText(all);
  // Walk the UTF-8: only one- and two-byte sequences, no control but tab and
  // line feed.
  for (size_t i = 0; i < shown.size();) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x80) {
      EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n') << i;
      EXPECT_NE(c, 0x7F) << i;
      ++i;
      continue;
    }
    ASSERT_TRUE(c == 0xC2 || c == 0xC3) << i;
    ASSERT_LT(i + 1, shown.size());
    EXPECT_EQ(static_cast<unsigned char>(shown[i + 1]) & 0xC0, 0x80) << i;
    i += 2;
  }
}
