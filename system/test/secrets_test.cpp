// A held line on secrets: one run over the demo machine (synthetic) at the
// most verbose log level, and no file the run wrote, nor its console, holds
// any secret the machine's service processor carries, in clear or as a dump
// of its bytes. The secrets are read from the machine's own sp.profile, so
// a secret added to the demo is checked too.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace systemtest;

namespace {

// Where the card's replies hold secrets: the text items of the replies to
// these paths whose second vector id is listed.
struct TSecretItems {
  const char* what;
  std::regex path;
  std::set<unsigned> vectorIds;
};

const std::vector<TSecretItems>& SecretItems() {
  static const std::vector<TSecretItems> items = {
      // Dial-out entries: the password (6), the pager PIN (7), the PPP
      // password (10).
      {"dial-out secrets", std::regex(R"(4\.1\.3\.\d+\.255)"), {6, 7, 10}},
      // SNMP: each community is a name and three address entries; the
      // names (1, 5, 9) are the secrets.
      {"SNMP community names", std::regex(R"(4\.9\.3\.1\.4\.255)"), {1, 5, 9}},
  };
  return items;
}

std::vector<unsigned> HexBytes(const std::string& text) {
  std::vector<unsigned> bytes;
  std::istringstream in(text);
  for (std::string b; in >> b;)
    bytes.push_back(static_cast<unsigned>(std::stoul(b, nullptr, 16)));
  return bytes;
}

// The secrets of a machine profile: the texts of its secret items (item:
// two vector ids, a data length, the data; a text's data begins with its
// field size).
std::set<std::string> SecretsOf(const std::string& profile) {
  std::set<std::string> secrets;
  const std::regex line(R"(^dot \d+ \d+ (\S+) -> pass(( [0-9A-Fa-f]{2})*)\s*$)");
  std::ifstream in(profile);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line))
      continue;
    for (const TSecretItems& s : SecretItems()) {
      if (!std::regex_match(m[1].str(), s.path))
        continue;
      const std::vector<unsigned> bytes = HexBytes(m[2].str());
      for (size_t p = 0; p + 3 <= bytes.size() && p < 4096; p += 3 + bytes[p + 2]) {
        const unsigned length = bytes[p + 2];
        if (!s.vectorIds.count(bytes[p + 1]) || length < 2 || p + 3 + length > bytes.size())
          continue;
        std::string secret;
        for (size_t i = p + 4; i < p + 3 + length && bytes[i] != 0; ++i)
          secret += static_cast<char>(bytes[i]);
        if (!secret.empty())
          secrets.insert(secret);
      }
    }
  }
  return secrets;
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The byte runs a text shows as dumps: consecutive tokens that each read
// as one byte (two hex digits, with or without "0x"; or a decimal number
// to 255), whatever stands between them (blanks, line breaks and tabs,
// commas, colons, dots, dashes).
std::vector<std::string> DumpedBytes(const std::string& text, bool hex) {
  std::vector<std::string> runs(1);
  size_t i = 0;
  while (i < text.size()) {
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
      ++end;
    std::string token = Lower(text.substr(i, end - i));
    i = end;
    if (hex && token.size() > 2 && token.compare(0, 2, "0x") == 0)
      token = token.substr(2);
    const bool isByte = hex ? token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
                                  std::isxdigit(static_cast<unsigned char>(token[1]))
                            : token.size() <= 3 && token.find_first_not_of("0123456789") == std::string::npos &&
                                  std::stoul(token) <= 255;
    if (isByte)
      runs.back() += static_cast<char>(std::stoul(token, nullptr, hex ? 16 : 10));
    else if (!runs.back().empty())
      runs.emplace_back();
  }
  return runs;
}

// A text as the finder looks at it, read once for all secrets.
struct TLooked {
  explicit TLooked(const std::string& text)
      : lower(Lower(text)), hexRuns(DumpedBytes(text, true)), decimalRuns(DumpedBytes(text, false)) {}
  std::string lower;
  std::vector<std::string> hexRuns;
  std::vector<std::string> decimalRuns;
};

// How `secret` shows in the text, or "" when it does not: in clear (either
// case), as one run of hex digits (either case), or as a hex or decimal
// dump of its bytes.
std::string Leak(const TLooked& text, const std::string& secret) {
  if (text.lower.find(Lower(secret)) != std::string::npos)
    return "in clear";
  std::string hex;
  for (unsigned char c : secret) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  if (text.lower.find(hex) != std::string::npos)
    return "as hex digits";
  for (const std::string& run : text.hexRuns)
    if (run.find(secret) != std::string::npos)
      return "as a hex dump";
  for (const std::string& run : text.decimalRuns)
    if (run.find(secret) != std::string::npos)
      return "as a decimal dump";
  return "";
}

// The finder itself, on texts made here: each form the system could print.
TEST(HeldLineOnSecrets, TheFinderSeesEveryForm) {
  const std::string s = "Pw-1";
  struct TCase {
    const char* text;
    const char* expected;
  } cases[] = {
      {"password pW-1 here", "in clear"},
      {"data 50772D31", "as hex digits"},
      {"data 50772d31 end", "as hex digits"},
      {"reply: 50 77 2D 31 ", "as a hex dump"},
      {"reply: 0x50 0x77 0x2d 0x31", "as a hex dump"},
      {"reply: 00 50 77 \n\t2d 31 00", "as a hex dump"},
      {"50:77:2d:31", "as a hex dump"},
      {"reply = 80 119 45 49 ", "as a decimal dump"},
      {"reply = 80 119 \n\t45 49", "as a decimal dump"},
      {"50 77 2D zz 31", ""},
      {"80 119 450 49", ""},
      {"nothing here", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.expected, Leak(TLooked(c.text), s)) << c.text;
}

TEST(HeldLineOnSecrets, NoFileOfADemoRunHoldsASecret) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  const std::set<std::string> secrets = SecretsOf(kDist + "/data/profiles/demo/sp.profile");
  // The demo carries a dial-out password, a pager PIN, a PPP password and
  // a named SNMP community; the sp.profile's comments name the first three.
  ASSERT_GE(secrets.size(), 4u);
  {
    std::ifstream in(kDist + "/data/profiles/demo/sp.profile");
    const std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex named(R"re((password|PIN) "([^"]+)")re");
    size_t count = 0;
    for (std::sregex_iterator m(profile.begin(), profile.end(), named), end; m != end; ++m, ++count)
      EXPECT_TRUE(secrets.count((*m)[2].str())) << (*m)[2].str() << " is not read from the replies";
    EXPECT_GE(count, 3u);
  }

  tavixtest::TempDir tmp;
  const THarvesterRun run = RunHarvester(tmp.path(), "out", "demo", {"-b", "-v", "-text"},
                                         {{"TAVIX_LOGLEVEL", "4"}, {"TAVIX_LOGFILE", tmp.file("core.log")}});
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  ASSERT_FALSE(run.resultFile.empty()) << run.child.out;

  std::map<std::string, std::string> written = {{"standard output", run.child.out},
                                                {"standard error", run.child.err},
                                                {"core log", tavixtest::ReadFile(tmp.file("core.log"))}};
  for (const std::string& f : FilesBelow(run.out)) {
    const std::string path = run.out + "/" + f;
    written[f] = path == run.resultFile ? tavixtest::UnpackResultFile(path) : tavixtest::ReadFile(path);
  }
  // Everything a user gets: the result file, the text report, the HTML
  // tree, the console (the console log holds what the console shows, and
  // the program removes it when it ends); and the log at its most verbose.
  ASSERT_FALSE(written[run.resultFile.substr(run.out.size() + 1)].empty());
  size_t pages = 0, reports = 0;
  for (const auto& w : written) {
    pages += tavixtest::EndsWith(w.first, ".html");
    reports += tavixtest::EndsWith(w.first, ".txt") && w.first.compare(0, 12, "TAVIX_Output") != 0;
  }
  EXPECT_GT(pages, 10u);
  EXPECT_EQ(1u, reports);
  EXPECT_GT(written["core log"].size(), 100000u) << "the run did not log verbosely";
  // The settings around the secrets do arrive (so the line is held where
  // the secrets pass, not because nothing passed).
  EXPECT_TRUE(Contains(written["core log"], "getDialoutSettings completed.")) << "no dial-out trace in the core log";

  for (const auto& w : written) {
    const TLooked looked(w.second);
    for (const std::string& secret : secrets)
      EXPECT_EQ("", Leak(looked, secret)) << w.first << " holds a secret of " << secret.size() << " characters";
  }
}

} // namespace
