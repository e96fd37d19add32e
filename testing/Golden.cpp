/*
 * Checks a test's output against a stored file with gtest's non-fatal failures, so the calling
 * test runs on after a mismatch.
 */
#include "testing/Golden.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace tavixtest {

void ExpectGoldenFile(const std::string& actual, const std::string& path) {
  // Only the variable's presence counts: "0" or an empty value also rewrites.
  if (std::getenv("TAVIX_UPDATE_GOLDEN")) {
    EXPECT_TRUE(WriteFile(path, actual)) << "cannot write " << path;
    ADD_FAILURE() << "golden rewritten: " << path;
    return;
  }
  const std::string expected = ReadFile(path);
  // An empty `actual` therefore fails too, even against an empty file.
  if (expected.empty()) {
    ADD_FAILURE() << "missing golden file " << path;
    return;
  }
  EXPECT_EQ(actual, expected) << "differs from " << path;
}

} // namespace tavixtest
