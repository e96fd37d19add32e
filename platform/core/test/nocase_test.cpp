// Names compared and looked up without regard to case: only ASCII letters
// fold, so a device's 8-bit text keeps its bytes whatever the locale.
#include <gtest/gtest.h>

#include <tavixcore/NoCase.h>

using namespace NQORVTAVIX20;

namespace {

struct TFoldCase {
  const char* name;
  std::string text;
  std::string lowered;
};

class NoCaseFold : public ::testing::TestWithParam<TFoldCase> {};

TEST_P(NoCaseFold, LowersOnlyAsciiLetters) {
  const TFoldCase& c = GetParam();
  EXPECT_EQ(LowerCase(c.text), c.lowered);
  EXPECT_TRUE(EqualNoCase(c.text, c.lowered));
}

INSTANTIATE_TEST_SUITE_P(Table, NoCaseFold,
                         ::testing::Values(TFoldCase{"Empty", "", ""},
                                           TFoldCase{"Letters", "CIM_ComputerSystem", "cim_computersystem"},
                                           TFoldCase{"DigitsAndMarks", "SG0-[8870]@Z", "sg0-[8870]@z"},
                                           // Latin-1 capitals and a UTF-8 capital: not letters here.
                                           TFoldCase{"EightBitBytes", "\xC4\xD6 \xC3\x84X", "\xC4\xD6 \xC3\x84x"},
                                           TFoldCase{"NulKept", std::string("A\0B", 3), std::string("a\0b", 3)}),
                         [](const ::testing::TestParamInfo<TFoldCase>& info) { return info.param.name; });

} // namespace
