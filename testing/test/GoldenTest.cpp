// The golden-file check and its update mode, over files of a temporary
// directory (synthetic texts).
#include "testing/Golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

using tavixtest::ExpectGoldenFile;

TEST(Golden, AnUpdateRunRewritesTheFileAndNeverPasses) {
  tavixtest::TempDir dir;
  tavixtest::ScopedEnv env;
  const std::string path = dir.file("page.html");
  ASSERT_TRUE(tavixtest::WriteFile(path, "old text\n"));

  env.Unset("TAVIX_UPDATE_GOLDEN");
  ExpectGoldenFile("old text\n", path);
  EXPECT_NONFATAL_FAILURE(ExpectGoldenFile("new text\n", path), "differs from " + path);
  EXPECT_NONFATAL_FAILURE(ExpectGoldenFile("new text\n", dir.file("none.html")), "missing golden file");
  EXPECT_EQ("old text\n", tavixtest::ReadFile(path));

  // Any value, even one that reads like "no", asks for the update.
  for (const char* value : {"1", "0", ""}) {
    SCOPED_TRACE(std::string("TAVIX_UPDATE_GOLDEN=") + value);
    env.Set("TAVIX_UPDATE_GOLDEN", value);
    const std::string text = std::string("text of update ") + value + "\n";
    EXPECT_NONFATAL_FAILURE(ExpectGoldenFile(text, path), "golden rewritten: " + path);
    EXPECT_EQ(text, tavixtest::ReadFile(path));
    // Also when the file already holds the text.
    EXPECT_NONFATAL_FAILURE(ExpectGoldenFile(text, path), "golden rewritten");
  }
  env.Unset("TAVIX_UPDATE_GOLDEN");
  ExpectGoldenFile("text of update \n", path);
}

} // namespace
