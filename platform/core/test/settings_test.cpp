// The settings table: one entry per setting, read from the live
// environment, and the README's table of the same names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <tavixcore/Settings.h>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// Checks the settings table from three sides: its own consistency, what the accessors answer as
// the environment changes, and the README's Settings section. The tests take the table through one
// helper, which copies the entries into a vector so they can be walked and counted. The
// environment tests change variables through a ScopedEnv and then read them back through the
// accessors. The README test parses the Markdown table into a map keyed by name, then crosses off
// each entry of the code's table, so a name missing on either side is reported.
std::vector<TSettingDecl> Table() {
  std::size_t count = 0;
  const TSettingDecl* table = SettingsTable(&count);
  return std::vector<TSettingDecl>(table, table + count);
}

TEST(SettingsTable, DeclaresEverySettingOnceInTheEnumerationsOrder) {
  const std::vector<TSettingDecl> table = Table();
  ASSERT_EQ(static_cast<std::size_t>(ESetting::eCount), table.size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TSettingDecl& d = table[i];
    SCOPED_TRACE(d.name);
    // Each entry's index must equal its enumerator, so inserting a setting in only one of the two
    // places, or in a different order, fails here.
    EXPECT_EQ(i, static_cast<std::size_t>(d.setting));
    // Addresses are compared, not contents: the lookup must hand out the table's own entry. The
    // count pointer may be null when the caller does not want the count.
    EXPECT_EQ(&SettingDeclOf(d.setting), &SettingsTable(nullptr)[i]);
    EXPECT_TRUE(names.insert(d.name).second) << "declared twice";
    const std::string name = d.name;
    // rfind with position 0 can match only at the start, so each of these is a prefix test.
    EXPECT_TRUE(name.rfind("TAVIX_", 0) == 0 || name.rfind("QORV_", 0) == 0 || name.rfind("QPX_", 0) == 0);
    EXPECT_NE(std::string(), d.meaning);
    EXPECT_NE(std::string(), d.defaultValue);
    EXPECT_NE(std::string(), d.setBy);
    // Only the tests set a test-only setting, and they set nothing else.
    EXPECT_EQ(d.testOnly, std::string(d.setBy) == "tests");
    EXPECT_EQ(d.testOnly, name.rfind("TAVIX_TEST_", 0) == 0);
  }
}

TEST(SettingsTable, TheAccessorReadsTheEnvironmentAsItIsNow) {
  tavixtest::ScopedEnv env;
  const char* name = SettingDeclOf(ESetting::eFullChipLog).name;
  env.Unset(name);
  // SettingValue tells unset (null) from empty, while SettingText gives "" for both.
  EXPECT_EQ(nullptr, SettingValue(ESetting::eFullChipLog));
  EXPECT_EQ("", SettingText(ESetting::eFullChipLog));
  // An empty value is set.
  env.Set(name, "");
  ASSERT_NE(nullptr, SettingValue(ESetting::eFullChipLog));
  EXPECT_EQ("", SettingText(ESetting::eFullChipLog));
  // What the program puts in is what the next reader sees, the C library
  // included.
  PutSetting(ESetting::eFullChipLog, "1");
  EXPECT_EQ("1", SettingText(ESetting::eFullChipLog));
  // Stops the test on null, since the next line builds a std::string from the result.
  ASSERT_NE(nullptr, std::getenv(name));
  EXPECT_EQ("1", std::string(std::getenv(name)));
  env.Unset(name);
  EXPECT_EQ(nullptr, SettingValue(ESetting::eFullChipLog));
}

TEST(SettingsTable, TheLogLevelIsOneDigitUpToFour) {
  struct TCase {
    const char* value; // nullptr: unset
    int level;
  };
  // Anything but a single character from 0 to 4 gives -1. "04", " 3" and "3 " are here because a
  // lenient number parser would accept them.
  const TCase cases[] = {{nullptr, -1}, {"0", 0},   {"4", 4},   {"5", -1}, {"04", -1},
                         {"", -1},      {" 3", -1}, {"3 ", -1}, {"a", -1}, {"12", -1}};
  tavixtest::ScopedEnv env;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      env.Set("TAVIX_LOGLEVEL", c.value);
    else
      env.Unset("TAVIX_LOGLEVEL");
    EXPECT_EQ(c.level, LogLevelSetting());
  }
}

// The test-only settings set are named with their values, in the table's
// order; a setting of the user's, set or not, is never among them.
TEST(SettingsTable, TheTestOnlySettingsInForceAreNamedWithTheirValues) {
  struct TCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> set;
    std::string said;
  };
  // The last case sets UPLOAD_PACE_FD first yet expects it last, which shows that the order comes
  // from the table and not from the order of setting.
  const TCase cases[] = {
      {"none", {{"TAVIX_LOGLEVEL", "3"}}, ""},
      {"one", {{"TAVIX_TEST_UPLOAD_WAIT_MS", "0"}}, "TAVIX_TEST_UPLOAD_WAIT_MS=0"},
      {"an empty value is set", {{"TAVIX_TEST_UPLOAD_PACE_FD", ""}}, "TAVIX_TEST_UPLOAD_PACE_FD="},
      {"all, in the table's order",
       {{"TAVIX_TEST_UPLOAD_PACE_FD", "7"},
        {"TAVIX_TEST_LOCAL_TIME", "20010101000000.000000+000"},
        {"TAVIX_TEST_UPLOAD_WAIT_MS", "1"}},
       "TAVIX_TEST_LOCAL_TIME=20010101000000.000000+000, TAVIX_TEST_UPLOAD_WAIT_MS=1, TAVIX_TEST_UPLOAD_PACE_FD=7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    tavixtest::ScopedEnv env;
    // Clears every declared setting first, so one inherited from the shell that runs the tests
    // cannot appear in the text.
    for (const TSettingDecl& d : Table())
      env.Unset(d.name);
    for (const auto& setting : c.set)
      env.Set(setting.first, setting.second);
    EXPECT_EQ(c.said, TestSettingsInForce());
  }
}

// The cells of a table row, trimmed, without the outer bars.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  // Starts past the opening bar. A cell is stored only when its closing bar is met, so "| a |  |"
  // gives "a" and "", and text after the last bar is dropped.
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] != '|') {
      cell += row[i];
      continue;
    }
    const std::size_t first = cell.find_first_not_of(' ');
    // A blank cell has no first non-space character, and substr would throw on npos.
    cells.push_back(first == std::string::npos ? std::string()
                                               : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    cell.clear();
  }
  return cells;
}

std::string WithoutBackticks(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '`')
      out += c;
  return out;
}

TEST(SettingsTable, TheReadmeListsTheSameSettingsNameForName) {
  const std::string readme = tavixtest::ReadFile(std::string(TAVIX_SOURCE_DIR) + "/README.md");
  // The newlines on both sides make only the whole heading line match, not "### Settings" or a
  // longer title.
  const std::size_t section = readme.find("\n## Settings\n");
  ASSERT_NE(std::string::npos, section) << "README.md has no Settings section";
  std::istringstream lines(readme.substr(section + 1));
  std::string line;
  std::getline(lines, line); // the heading
  std::vector<std::string> header;
  struct TRow {
    std::string setBy;
    bool testOnly;
  };
  std::map<std::string, TRow> listed;
  int rows = 0;
  // Ends at the next second-level heading; a "### " line does not match. The row limit bounds the
  // loop.
  while (std::getline(lines, line) && line.rfind("## ", 0) != 0 && rows < 200) {
    if (line.rfind("|", 0) != 0) {
      if (!header.empty())
        break; // the table has ended
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (header.empty()) {
      header = cells;
      ASSERT_EQ((std::vector<std::string>{"variable", "meaning", "default", "set by", "test only"}), header);
      continue;
    }
    if (line.rfind("|---", 0) == 0)
      continue;
    ++rows;
    // Must come before cells[4] is read, as a short row would be indexed past its end.
    ASSERT_EQ(header.size(), cells.size()) << line;
    ASSERT_TRUE(cells[4].empty() || cells[4] == "yes") << line;
    // A row may list several variables, each in backticks.
    std::size_t at = 0;
    int names = 0;
    // For "`A`, `B`" the first pass finds backticks at 0 and 2 and takes A, then resumes at 3 and
    // finds 5 and 7 for B.
    while ((at = cells[0].find('`', at)) != std::string::npos && names < 20) {
      const std::size_t close = cells[0].find('`', at + 1);
      ASSERT_NE(std::string::npos, close) << line;
      const std::string name = cells[0].substr(at + 1, close - at - 1);
      // The map spans all rows, so a name repeated in a different row is caught too.
      EXPECT_TRUE(listed.insert({name, TRow{WithoutBackticks(cells[3]), cells[4] == "yes"}}).second)
          << name << " listed twice";
      at = close + 1;
      ++names;
    }
    EXPECT_GT(names, 0) << line;
  }
  ASSERT_FALSE(header.empty()) << "the Settings section has no table";

  for (const TSettingDecl& d : Table()) {
    SCOPED_TRACE(d.name);
    auto it = listed.find(d.name);
    if (it == listed.end()) {
      ADD_FAILURE() << "not in the README";
      continue;
    }
    EXPECT_EQ(d.setBy, it->second.setBy);
    EXPECT_EQ(d.testOnly, it->second.testOnly);
    // Erasing each match leaves only the names that the code's table does not have, which the last
    // loop reports.
    listed.erase(it);
  }
  for (const auto& rest : listed)
    ADD_FAILURE() << rest.first << " is in the README but not in the core's table";
}

} // namespace
