// The bound of what is built from documents, on its own and begun by
// documents already read: what reading them built is held already, and
// each of them brings its base and its cap.
#include <saxreader/ModelBudget.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using NQORVTAVIX20::TDocumentCost;
using NQORVTAVIX20::TModelBudget;

const unsigned long long kMiB = 1ull << 20;

struct TBudgetCase {
  const char* name;
  TDocumentCost read;      // bytes, charged, documents
  unsigned long long more; // charged on top
  bool within;
  const char* passed; // when not within
};

// The reader's own bounds: 2.5 times what was read plus 32 MiB, at most
// 512 MiB, for each document.
const TBudgetCase kBudgetCases[] = {
    {"NothingRead", {0, 0, 0}, 32 * kMiB, true, ""},
    {"NothingReadPastTheBase", {0, 0, 0}, 32 * kMiB + 1, false, "2.5 times the 0 KiB"},
    {"OneDocumentWithinItsShare", {10 * kMiB, 20 * kMiB, 1}, 37 * kMiB, true, ""},
    {"OneDocumentPastItsShare", {10 * kMiB, 20 * kMiB, 1}, 37 * kMiB + 1, false, "2.5 times the 10 MiB"},
    {"TwoDocumentsEachWithItsBase", {20 * kMiB, 60 * kMiB, 2}, 54 * kMiB, true, ""},
    {"TwoDocumentsPastTheirShare", {20 * kMiB, 60 * kMiB, 2}, 54 * kMiB + 1, false, "2.5 times the 20 MiB"},
    {"ReadingAlonePastTheShare", {10 * kMiB, 60 * kMiB, 1}, 1, false, "2.5 times the 10 MiB"},
    {"ThreeDocumentsPastTheirCap", {600 * kMiB, 1000 * kMiB, 3}, 537 * kMiB, false, "1536 MiB"},
};

class ModelBudget : public ::testing::TestWithParam<TBudgetCase> {};

TEST_P(ModelBudget, HoldsWhatWasBuiltAndAllowsEachDocumentItsShare) {
  const TBudgetCase& c = GetParam();
  TModelBudget budget(c.read);
  EXPECT_EQ(c.read.charged, budget.Charged());
  budget.Charge(static_cast<size_t>(c.more));
  EXPECT_EQ(c.read.charged + c.more, budget.Charged());
  EXPECT_EQ(c.within, budget.Within(c.read.bytes));
  if (!c.within) {
    EXPECT_EQ(c.passed, budget.Passed(c.read.bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelBudget, ::testing::ValuesIn(kBudgetCases),
                         [](const ::testing::TestParamInfo<TBudgetCase>& info) { return info.param.name; });

TEST(ModelBudgetTest, DocumentsReadAddUp) {
  TDocumentCost all;
  all += TDocumentCost{100, 300, 1};
  all += TDocumentCost{50, 20, 1};
  EXPECT_EQ(150u, all.bytes);
  EXPECT_EQ(320u, all.charged);
  EXPECT_EQ(2u, all.documents);
}

// What is pending counts as held, but is not charged.
TEST(ModelBudgetTest, WhatIsPendingCountsOnlyWhileItIsPending) {
  TModelBudget budget;
  EXPECT_TRUE(budget.Charge(16 * kMiB, 16 * kMiB));
  EXPECT_FALSE(budget.Charge(0, 16 * kMiB + 1));
  EXPECT_FALSE(budget.Within(0, 16 * kMiB + 1));
  EXPECT_TRUE(budget.Within(0));
  EXPECT_EQ(16 * kMiB, budget.Charged());
}

} // namespace
