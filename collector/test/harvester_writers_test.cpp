// What a run writes, tried as another user of the machine would: a link or
// a file of theirs planted at the name of each log and file the program
// makes, eight runs into one directory at once, and runs stopped halfway.
// The demo machine the runs collect is synthetic (data/profiles/demo).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/TAVIXException.h>

#include "HarvesterRuns.h"
#include "RunOutputs.h"
#include "SnapshotHelpers.h"
#include "testing/Acl.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

using harvestertest::Contains;
using harvestertest::DirectoryEntries;
using harvestertest::HarvesterOptions;
using harvestertest::kDist;
using harvestertest::kNobody;
using harvestertest::kResultName;
using harvestertest::kStamp;
using NQORVTAVIX20::TFileDescriptor;
using tavixtest::ChildOptions;
using tavixtest::ChildProcess;
using tavixtest::ChildResult;
using tavixtest::Fill;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

const std::string kBase = "Unknown_Unknown_" + kStamp;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A log, file or directory the program makes, at a name another user can
// plant something at. {out} is the run's output directory, {tmp} the
// test's own, {in} an earlier result file, {dist} the run directory,
// {plant} the planted name and {why} what the program finds there ("is a
// symbolic link", "belongs to another user").
struct TWriterCase {
  const char* writer;
  const char* plant;
  bool directory; // the writer enters a directory at the name
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  const char* said; // the one console line that says so
};

const TWriterCase kWriterCases[] = {
    {"core log",
     "{tmp}/core.log",
     false,
     {"-b", "-d", "{out}"},
     {{"TAVIX_LOGFILE", "{tmp}/core.log"}},
     1,
     "ERROR: Could not open log file, {plant}\n       {plant} {why}.\n"},
    {"console log",
     "{out}/TAVIX_Output_{stamp}.txt",
     false,
     {"-b", "-d", "{out}"},
     {},
     0,
     "WARNING: Couldn't open file '{plant}' for logging.\n"},
    {"device request log",
     "{tmp}/devices.log",
     false,
     {"-b", "-d", "{out}"},
     {{"TAVIX_DEVICES", "{dist}/data/profiles/demo/devices"}, {"TAVIX_DEVICES_LOG", "{tmp}/devices.log"}},
     0,
     "WARNING: device request log {plant} {why}: no request is written to it.\n"},
    {"service-processor request log",
     "{tmp}/sp.log",
     false,
     {"-b", "-d", "{out}"},
     {{"TAVIX_MACHINE_PROFILE", "{dist}/data/profiles/demo"}, {"TAVIX_SP_REQUEST_LOG", "{tmp}/sp.log"}},
     0,
     "WARNING: service-processor request log {plant} {why}: no request is written to it.\n"},
    {"recording directory",
     "{tmp}/recording",
     true,
     {"-b", "-d", "{out}"},
     // Never this machine's own controller.
     {{"TAVIX_MACHINE_PROFILE_RECORD", "{tmp}/recording"}, {"TAVIX_IPMI_DEVICE", "{tmp}/no-ipmi-device"}},
     0,
     "WARNING: machine recording directory {plant} {why}: nothing is recorded.\n"},
    {"web site style sheet",
     "{out}/global.css",
     false,
     {"-website", "-i", "{in}", "-v", "-d", "{out}"},
     {},
     0,
     "WARNING: HTML report file {plant} {why}: nothing is written through it.\n"},
    {"web site sort script",
     "{out}/tavix_sort.js",
     false,
     {"-website", "-i", "{in}", "-v", "-d", "{out}"},
     {},
     0,
     "WARNING: HTML report file {plant} {why}: nothing is written through it.\n"},
    {"web site index page",
     "{out}/index.html",
     false,
     {"-website", "-i", "{in}", "-v", "-d", "{out}"},
     {},
     0,
     "WARNING: HTML report file {plant} {why}: nothing is written through it.\n"},
    {"web site frame",
     "{out}/navbar.html",
     false,
     {"-website", "-i", "{in}", "-v", "-d", "{out}"},
     {},
     0,
     "WARNING: HTML report file {plant} {why}: nothing is written through it.\n"},
};

void PrintTo(const TWriterCase& c, std::ostream* os) { *os << c.writer; }

// What is planted: a link to a file (or directory) of the test's, standing
// for one only root may write; a link to a name that does not exist yet;
// another user's file (or directory) at the name; a second hard link of the
// file that stands for root's (files only); another user's link to a
// directory of the test's as the directory the name lies in (names in
// {tmp} only).
enum class EPlant { eLink, eDanglingLink, eOtherUsers, eHardLink, eTheirDirectoryLink };

class PlantedName : public ::testing::TestWithParam<std::tuple<TWriterCase, EPlant>> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot and planting another user's file need administrator rights";
  }
  TempDir fTmp;
};

TEST_P(PlantedName, IsSaidOnceAndNothingIsWrittenThroughIt) {
  const TWriterCase& c = std::get<0>(GetParam());
  const EPlant plant = std::get<1>(GetParam());
  const std::string out = fTmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  const std::string why = plant == EPlant::eOtherUsers ? "belongs to another user"
                          : plant == EPlant::eHardLink ? "has more than one hard link"
                                                       : "is a symbolic link";
  // Another user's link at the directory: the names lie below it, and the
  // refusal names the link.
  const std::string via = fTmp.file("via");
  auto fill = [&](std::string text) {
    if (plant == EPlant::eTheirDirectoryLink)
      text = Fill(text, "{tmp}/", "{tmp}/via/");
    for (const auto& key : std::map<std::string, std::string>{{"{out}", out},
                                                              {"{tmp}", fTmp.path()},
                                                              {"{in}", fTmp.file("earlier.xml.gz")},
                                                              {"{dist}", kDist},
                                                              {"{stamp}", kStamp},
                                                              {"{why}", why}})
      text = Fill(text, key.first, key.second);
    return text;
  };
  const std::string planted = fill(c.plant);
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(fill(a));
  if (std::find(c.args.begin(), c.args.end(), "{in}") != c.args.end()) {
    // An earlier snapshot for the web site.
    ASSERT_EQ(0, ::mkdir(fTmp.file("first").c_str(), 0755));
    ChildResult first =
        tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", {"-b", "-d", fTmp.file("first")}, fTmp.path()));
    ASSERT_EQ(0, first.exitStatus) << tavixtest::Describe(first);
    ASSERT_EQ(0, ::rename((fTmp.file("first") + "/" + kResultName).c_str(), fTmp.file("earlier.xml.gz").c_str()));
  }

  // The victim stands for a root-only file or directory elsewhere.
  const std::string victim = fTmp.file("victim");
  if (c.directory)
    ASSERT_EQ(0, ::mkdir(victim.c_str(), 0700));
  else
    ASSERT_TRUE(WriteFile(victim, "keep"));
  const std::string made = fTmp.file("made"); // a dangling link's target
  const std::string victimDir = fTmp.file("victimdir");
  switch (plant) {
  case EPlant::eTheirDirectoryLink:
    ASSERT_EQ(0, ::mkdir(victimDir.c_str(), 0700));
    ASSERT_EQ(0, ::symlink(victimDir.c_str(), via.c_str()));
    ASSERT_EQ(0, ::lchown(via.c_str(), kNobody, kNobody));
    break;
  case EPlant::eLink:
    ASSERT_EQ(0, ::symlink(victim.c_str(), planted.c_str()));
    break;
  case EPlant::eDanglingLink:
    ASSERT_EQ(0, ::symlink(made.c_str(), planted.c_str()));
    break;
  case EPlant::eHardLink:
    ASSERT_FALSE(c.directory);
    ASSERT_EQ(0, ::link(victim.c_str(), planted.c_str()));
    break;
  case EPlant::eOtherUsers:
    if (c.directory)
      ASSERT_EQ(0, ::mkdir(planted.c_str(), 0755));
    else
      ASSERT_TRUE(WriteFile(planted, "keep"));
    ASSERT_EQ(0, ::chown(planted.c_str(), kNobody, kNobody));
    break;
  }

  ChildOptions options = HarvesterOptions(kDist + "/harvester", args, fTmp.path());
  for (const auto& e : c.env)
    options.env[e.first] = fill(e.second);
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  const std::string saidAs = plant == EPlant::eTheirDirectoryLink
                                 ? Fill(c.said, "{plant} {why}", via + " is a symbolic link")
                                 : std::string(c.said);
  const std::string said = fill(Fill(saidAs, "{plant}", planted));
  EXPECT_EQ(1u, CountOf(r.out, said)) << "expected once: " << said << "in\n" << r.out;

  // Nothing reached what the name leads to, nor what stands there.
  if (c.directory) {
    EXPECT_TRUE(DirectoryEntries(victim).empty());
  } else {
    EXPECT_EQ("keep", ReadFile(victim));
  }
  if (plant == EPlant::eTheirDirectoryLink) {
    EXPECT_TRUE(DirectoryEntries(victimDir).empty());
  }
  struct stat st;
  EXPECT_NE(0, ::lstat(made.c_str(), &st)) << "made through a dangling link";
  if (plant == EPlant::eOtherUsers) {
    ASSERT_EQ(0, ::lstat(planted.c_str(), &st));
    EXPECT_EQ(static_cast<uid_t>(kNobody), st.st_uid);
    if (c.directory)
      EXPECT_TRUE(DirectoryEntries(planted).empty());
    else
      EXPECT_EQ("keep", ReadFile(planted));
  }
}

std::string PlantName(EPlant plant) {
  switch (plant) {
  case EPlant::eLink:
    return "Link";
  case EPlant::eDanglingLink:
    return "DanglingLink";
  case EPlant::eOtherUsers:
    return "OtherUsers";
  case EPlant::eHardLink:
    return "HardLink";
  case EPlant::eTheirDirectoryLink:
    return "TheirDirectoryLink";
  }
  return "";
}

std::string WriterCaseName(const ::testing::TestParamInfo<std::tuple<TWriterCase, EPlant>>& info) {
  return harvestertest::TestName(std::get<0>(info.param).writer) + PlantName(std::get<1>(info.param));
}

std::vector<TWriterCase> FileWriterCases() {
  std::vector<TWriterCase> files;
  for (const TWriterCase& c : kWriterCases)
    if (!c.directory)
      files.push_back(c);
  return files;
}

std::vector<TWriterCase> TestDirectoryCases() {
  std::vector<TWriterCase> cases;
  for (const TWriterCase& c : kWriterCases)
    if (std::string(c.plant).compare(0, 6, "{tmp}/") == 0)
      cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, PlantedName,
                         ::testing::Combine(::testing::ValuesIn(kWriterCases),
                                            ::testing::Values(EPlant::eLink, EPlant::eDanglingLink,
                                                              EPlant::eOtherUsers)),
                         WriterCaseName);
INSTANTIATE_TEST_SUITE_P(FileWriters, PlantedName,
                         ::testing::Combine(::testing::ValuesIn(FileWriterCases()),
                                            ::testing::Values(EPlant::eHardLink)),
                         WriterCaseName);
INSTANTIATE_TEST_SUITE_P(InTestDirectory, PlantedName,
                         ::testing::Combine(::testing::ValuesIn(TestDirectoryCases()),
                                            ::testing::Values(EPlant::eTheirDirectoryLink)),
                         WriterCaseName);

// A name the run makes in a shared sticky directory, taken before the run
// by someone else: the snapshot goes under the next free name and nothing
// is written through what stands there. {base} is the name the run forms.
struct TTakenCase {
  const char* name;
  const char* plant; // in the output directory
  bool directory;    // what stands there is a directory
  std::vector<std::string> args;
  const char* said;                // the one console line
  std::vector<std::string> lands;  // what the run leaves, each not empty
  std::vector<std::string> absent; // what the run does not leave
};

void PrintTo(const TTakenCase& c, std::ostream* os) { *os << c.name; }

const char kMovedOn[] = "Files named {base} already exist; this run's are named {base}_2.\n";

const TTakenCase kTakenCases[] = {
    {"result file",
     "{base}.xml.gz",
     false,
     {"-b", "-v", "-text"},
     kMovedOn,
     {"{base}_2.xml.gz", "{base}_2.txt", "{base}_2/index.html"},
     {}},
    {"text report",
     "{base}.txt",
     false,
     {"-b", "-v", "-text"},
     kMovedOn,
     {"{base}_2.xml.gz", "{base}_2.txt", "{base}_2/index.html"},
     {"{base}.xml.gz", "{base}"}},
    {"HTML tree",
     "{base}",
     true,
     {"-b", "-v"},
     kMovedOn,
     {"{base}_2.xml.gz", "{base}_2/index.html"},
     {"{base}.xml.gz"}},
    {"dump file",
     "TAVIX_Output_{stamp}.xml.gz",
     false,
     {"-b", "-dumpxml"},
     "Writing TAVIX data after each plugin runs to file:\n{out}/TAVIX_Output_{stamp}_2.xml.gz\n",
     {"{base}.xml.gz"},
     {"TAVIX_Output_{stamp}_2.xml.gz"}},
};

// Who put it there: a link to root's file, another user's entry, or an
// earlier run of root's own.
enum class ETaker { eLink, eOtherUser, eEarlierRun };

class TakenName : public ::testing::TestWithParam<std::tuple<TTakenCase, ETaker>> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot and planting another user's file need administrator rights";
  }
  TempDir fTmp;
};

TEST_P(TakenName, CostsNoSnapshotAndIsNeverWrittenThrough) {
  const TTakenCase& c = std::get<0>(GetParam());
  const ETaker taker = std::get<1>(GetParam());
  const std::string out = fTmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ASSERT_EQ(0, ::chmod(out.c_str(), 01777));
  auto fill = [&](std::string text) {
    text = Fill(text, "{out}", out);
    text = Fill(text, "{base}", kBase);
    return Fill(text, "{stamp}", kStamp);
  };
  const std::string planted = out + "/" + fill(c.plant);
  const std::string victim = fTmp.file("victim");
  if (c.directory)
    ASSERT_EQ(0, ::mkdir(victim.c_str(), 0700));
  else
    ASSERT_TRUE(WriteFile(victim, "keep"));
  if (taker == ETaker::eLink) {
    ASSERT_EQ(0, ::symlink(victim.c_str(), planted.c_str()));
    ASSERT_EQ(0, ::lchown(planted.c_str(), kNobody, kNobody));
  } else {
    if (c.directory) {
      ASSERT_EQ(0, ::mkdir(planted.c_str(), 0755));
    } else {
      ASSERT_TRUE(WriteFile(planted, "keep"));
    }
    if (taker == ETaker::eOtherUser) {
      ASSERT_EQ(0, ::chown(planted.c_str(), kNobody, kNobody));
    }
  }
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-d", out});
  ChildResult r = tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", args, fTmp.path()));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(1u, CountOf(r.out, fill(c.said))) << "expected once: " << fill(c.said) << "in\n" << r.out;
  for (const std::string& entry : c.lands)
    EXPECT_FALSE(ReadFile(out + "/" + fill(entry)).empty()) << entry;
  struct stat st;
  for (const std::string& entry : c.absent) {
    EXPECT_NE(0, ::lstat((out + "/" + fill(entry)).c_str(), &st)) << entry;
  }
  if (c.directory) {
    EXPECT_TRUE(DirectoryEntries(victim).empty());
  } else {
    EXPECT_EQ("keep", ReadFile(victim));
  }
  ASSERT_EQ(0, ::lstat(planted.c_str(), &st)) << "someone else's entry removed";
  EXPECT_EQ(taker == ETaker::eLink, S_ISLNK(st.st_mode));
  if (!c.directory && taker != ETaker::eLink) {
    EXPECT_EQ("keep", ReadFile(planted));
  }
  for (const std::string& entry : DirectoryEntries(out)) {
    EXPECT_FALSE(Contains(entry, ".partial.") || Contains(entry, "TAVIX_Output_" + kStamp + ".txt")) << entry;
  }
}

std::string TakerName(ETaker taker) {
  switch (taker) {
  case ETaker::eLink:
    return "Link";
  case ETaker::eOtherUser:
    return "OtherUsers";
  case ETaker::eEarlierRun:
    return "EarlierRuns";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Names, TakenName,
                         ::testing::Combine(::testing::ValuesIn(kTakenCases),
                                            ::testing::Values(ETaker::eLink, ETaker::eOtherUser, ETaker::eEarlierRun)),
                         [](const ::testing::TestParamInfo<std::tuple<TTakenCase, ETaker>>& info) {
                           return harvestertest::TestName(std::get<0>(info.param).name) +
                                  TakerName(std::get<1>(info.param));
                         });

// An output directory that someone else could swap things in is refused
// before anything is collected. {out} is the -d, {tmp} the test's own
// directory, {victim} a directory only root may write.
struct TOutputDirCase {
  const char* name;
  const char* dir; // the -d
  bool create;     // with -c
  const char* said;
  // {tmp}/acl and {tmp}/aclabove (holding "out") are root's of mode 0755,
  // and their access ACLs let another user write them.
  bool acl = false;
};

void PrintTo(const TOutputDirCase& c, std::ostream* os) { *os << c.name; }

class RefusedOutputDirectory : public ::testing::TestWithParam<TOutputDirCase> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "planting another user's directory needs administrator rights";
  }
  TempDir fTmp;
};

TEST_P(RefusedOutputDirectory, IsSaidOnceBeforeAnythingIsCollected) {
  const TOutputDirCase& c = GetParam();
  const std::string victim = fTmp.file("victim");
  ASSERT_EQ(0, ::mkdir(victim.c_str(), 0700));
  // A link of another user's at "link", their directory at "theirs", and
  // a directory anyone may write at "open".
  ASSERT_EQ(0, ::symlink(victim.c_str(), fTmp.file("link").c_str()));
  ASSERT_EQ(0, ::lchown(fTmp.file("link").c_str(), kNobody, kNobody));
  ASSERT_EQ(0, ::mkdir(fTmp.file("theirs").c_str(), 0755));
  ASSERT_EQ(0, ::chown(fTmp.file("theirs").c_str(), kNobody, kNobody));
  ASSERT_EQ(0, ::mkdir(fTmp.file("open").c_str(), 0777));
  ASSERT_EQ(0, ::chmod(fTmp.file("open").c_str(), 0777));
  // Above -d: another user's directory holding one of root's, a directory
  // a group other than root's may write, and root's link to a directory
  // of root's that lies in another user's.
  ASSERT_EQ(0, ::mkdir(fTmp.file("home").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(fTmp.file("home/out").c_str(), 0755));
  ASSERT_EQ(0, ::chown(fTmp.file("home").c_str(), kNobody, kNobody));
  ASSERT_EQ(0, ::mkdir(fTmp.file("group").c_str(), 0775));
  ASSERT_EQ(0, ::mkdir(fTmp.file("group/out").c_str(), 0755));
  ASSERT_EQ(0, ::chmod(fTmp.file("group").c_str(), 0775));
  ASSERT_EQ(0, ::chown(fTmp.file("group").c_str(), 0, kNobody));
  ASSERT_EQ(0, ::symlink(fTmp.file("home/out").c_str(), fTmp.file("rootlink").c_str()));
  if (c.acl) {
    ASSERT_EQ(0, ::mkdir(fTmp.file("acl").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(fTmp.file("aclabove").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(fTmp.file("aclabove/out").c_str(), 0755));
    std::string why;
    for (const char* dir : {"acl", "aclabove"})
      if (!tavixtest::SetAccessAcl(fTmp.file(dir), tavixtest::AclOf({{tavixtest::kAclUser, 07, kNobody}}), why))
        GTEST_SKIP() << why;
    // She can indeed make entries there, although the mode shows root's
    // directory of root's group.
    ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
    ASSERT_TRUE(tavixtest::RunAsUser(
        kNobody, kNobody, {},
        [&] {
          return ::mkdir(fTmp.file("acl/hers").c_str(), 0755) == 0 && ::rmdir(fTmp.file("acl/hers").c_str()) == 0;
        },
        why))
        << why;
  }
  std::vector<std::string> args = {"-b", "-d", Fill(c.dir, "{tmp}", fTmp.path())};
  if (c.create)
    args.push_back("-c");
  ChildResult r = tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", args, fTmp.path()));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const std::string said = Fill(c.said, "{tmp}", fTmp.path());
  EXPECT_EQ(1u, CountOf(r.out, said)) << "expected once: " << said << "in\n" << r.out;
  EXPECT_FALSE(Contains(r.out, "Copying Schema")) << r.out;
  EXPECT_TRUE(DirectoryEntries(victim).empty());
  EXPECT_TRUE(DirectoryEntries(fTmp.file("theirs")).empty());
  EXPECT_TRUE(DirectoryEntries(fTmp.file("open")).empty());
  EXPECT_TRUE(DirectoryEntries(fTmp.file("home/out")).empty());
  EXPECT_TRUE(DirectoryEntries(fTmp.file("group/out")).empty());
  if (c.acl) {
    EXPECT_TRUE(DirectoryEntries(fTmp.file("acl")).empty());
    EXPECT_TRUE(DirectoryEntries(fTmp.file("aclabove/out")).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dirs, RefusedOutputDirectory,
    ::testing::Values(TOutputDirCase{"LinkAtD", "{tmp}/link", false,
                                     "ERROR: Output directory refused: {tmp}/link is a symbolic link.\n"},
                      TOutputDirCase{"LinkInAComponent", "{tmp}/link/made", true,
                                     "ERROR: Output directory refused: {tmp}/link is a symbolic link.\n"},
                      TOutputDirCase{"AnotherUsersDirectory", "{tmp}/theirs", false,
                                     "ERROR: Output directory refused: {tmp}/theirs belongs to another user.\n"},
                      TOutputDirCase{
                          "WritableByAll", "{tmp}/open", false,
                          "ERROR: Output directory refused: {tmp}/open can be written by other users and has no sticky "
                          "bit.\n"},
                      TOutputDirCase{"AnotherUsersDirectoryAbove", "{tmp}/home/out", false,
                                     "ERROR: Output directory refused: {tmp}/home belongs to another user.\n"},
                      TOutputDirCase{"MadeInAnotherUsersDirectory", "{tmp}/home/out/new", true,
                                     "ERROR: Output directory refused: {tmp}/home belongs to another user.\n"},
                      TOutputDirCase{"WritableByItsGroupAbove", "{tmp}/group/out", false,
                                     "ERROR: Output directory refused: {tmp}/group can be written by other users and "
                                     "has no sticky bit.\n"},
                      // Named as it really lies: the path given does not
                      // name it.
                      TOutputDirCase{"AboveALinksTarget", "{tmp}/rootlink/new", true,
                                     "ERROR: Output directory refused: {tmp}/home belongs to another user.\n"},
                      TOutputDirCase{"WritableThroughItsAcl", "{tmp}/acl", false,
                                     "ERROR: Output directory refused: {tmp}/acl can be written by other users "
                                     "through its access ACL.\n",
                                     true},
                      TOutputDirCase{"WritableThroughTheAclOfADirectoryAbove", "{tmp}/aclabove/out", false,
                                     "ERROR: Output directory refused: {tmp}/aclabove can be written by other users "
                                     "through its access ACL.\n",
                                     true}),
    [](const ::testing::TestParamInfo<TOutputDirCase>& info) { return std::string(info.param.name); });

class RunFiles : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
    ASSERT_EQ(0, ::mkdir(Out().c_str(), 0755));
  }
  std::string Out() const { return fTmp.file("out"); }
  // A run of a copy of the run directory whose report consumers are the
  // fake ones, each of which holds once its report is written until
  // something is at `release`.
  ChildOptions HeldRun(const std::vector<std::string>& args, const std::string& release) {
    const std::string dist = fTmp.file("dist");
    struct stat st;
    if (::lstat(dist.c_str(), &st) != 0) {
      tavixtest::MirrorTree(kDist, dist,
                            [](const std::string& rel) { return rel.find(".nsc.so") == std::string::npos; });
      tavixtest::MirrorTree(FAKE_CONSUMER_DIR, dist);
    }
    ChildOptions options = HarvesterOptions(dist + "/harvester", args, fTmp.path());
    options.env["TAVIX_TEST_CONSUMER_HOLD"] = release;
    return options;
  }
  TempDir fTmp;
};

TEST_F(RunFiles, EightRunsStartedTogetherKeepEightSnapshots) {
  // One clock for all: every run forms the same name, and each must take
  // a free one when its files are whole.
  const size_t kRuns = 8;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (size_t i = 0; i < kRuns; ++i) {
    ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-v", "-text", "-d", Out()}, fTmp.path());
    runs.emplace_back(new ChildProcess(options));
    ASSERT_TRUE(runs.back()->Started()) << runs.back()->StartError();
  }
  // Each console names the files of its own run only, and only once the
  // run has their names: one base per console, a base per run.
  std::set<std::string> named;
  for (auto& run : runs) {
    ChildResult r = run->Wait(150);
    ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    EXPECT_FALSE(Contains(r.out, "Directory")) << r.out;
    const std::string out = Out() + "/";
    std::set<std::string> own;
    for (const auto& line :
         std::vector<std::pair<std::string, std::string>>{{"Writing XML data to file " + out, ".xml.gz\n"},
                                                          {"Writing HTML files to directory " + out, "\n"},
                                                          {"Writing Text report file " + out, ".txt\n"}}) {
      const size_t at = r.out.find(line.first);
      ASSERT_NE(std::string::npos, at) << r.out;
      const size_t from = at + line.first.size();
      own.insert(r.out.substr(from, r.out.find(line.second, from) - from));
    }
    ASSERT_EQ(1u, own.size()) << r.out;
    const std::string base = *own.begin();
    EXPECT_TRUE(named.insert(base).second) << "two runs named " << base;
    const size_t moved = r.out.find("this run's are named " + base + ".\n");
    EXPECT_EQ(base != kBase, moved != std::string::npos) << r.out;
    if (moved != std::string::npos) {
      EXPECT_LT(moved, r.out.find("Writing XML data to file ")) << r.out;
    }
  }

  // Eight bases, each with its result file, HTML tree and text report.
  std::vector<std::string> bases;
  for (const std::string& entry : DirectoryEntries(Out())) {
    EXPECT_FALSE(Contains(entry, ".partial.")) << entry;
    if (tavixtest::EndsWith(entry, ".xml.gz"))
      bases.push_back(entry.substr(0, entry.size() - 7));
  }
  ASSERT_EQ(kRuns, bases.size());
  EXPECT_EQ(3 * kRuns, DirectoryEntries(Out()).size());
  const std::string check = fTmp.file("check");
  ASSERT_EQ(0, ::mkdir(check.c_str(), 0755));
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    EXPECT_TRUE(base == kBase || base.compare(0, kBase.size() + 1, kBase + "_") == 0);
    const std::string result = Out() + "/" + base + ".xml.gz";
    EXPECT_FALSE(ReadFile(Out() + "/" + base + ".txt").empty());
    EXPECT_FALSE(ReadFile(Out() + "/" + base + "/index.html").empty());
    ChildOptions gzip;
    gzip.argv = {"/usr/bin/gzip", "-t", result};
    gzip.stdinText = "";
    gzip.timeoutSeconds = 30;
    ChildResult tested = tavixtest::RunChild(gzip);
    EXPECT_TRUE(tested.exited && tested.exitStatus == 0) << tavixtest::Describe(tested);
    ChildResult read = tavixtest::RunChild(
        HarvesterOptions(kDist + "/harvester", {"-b", "-i", result, "-x", "-text", "-d", check}, fTmp.path()));
    EXPECT_EQ(0, read.exitStatus) << tavixtest::Describe(read);
  }
}

// A run stopped while its HTML report is half made, and one that ends as
// usual, beside the temporary files of another run that is still going
// (this test's own process id stands for it) and, in a sticky directory,
// another user's entries named like the run's staging directory. A signal
// leaves the console log: it tells how far the run got.
struct TStopCase {
  const char* name;
  int signal; // 0: the run is left to end
};

void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.name; }

class StoppedRun : public RunFiles, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StoppedRun, LeavesNoTemporaryFileAndNeverTouchesAnotherRunsOnes) {
  const TStopCase& c = GetParam();
  const std::string dist = fTmp.file("dist");
  tavixtest::MirrorTree(kDist, dist, [](const std::string& rel) { return rel.find(".nsc.so") == std::string::npos; });
  tavixtest::MirrorTree(FAKE_CONSUMER_DIR, dist);
  ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(Out().c_str(), 01777));
  const std::string theirs = ".partial." + std::to_string(::getpid()) + ".";
  const std::string theirFile = Out() + "/" + kResultName + theirs + "AAAAAAAAAAAA";
  const std::string theirTree = Out() + "/" + kBase + theirs + "BBBBBBBBBBBB";
  ASSERT_TRUE(WriteFile(theirFile, "theirs"));
  ASSERT_EQ(0, ::mkdir(theirTree.c_str(), 0700));
  ASSERT_TRUE(WriteFile(theirTree + "/index.html", "theirs"));

  const std::string release = fTmp.file("release");
  ChildOptions options = HarvesterOptions(dist + "/harvester", {"-b", "-v", "-text", "-d", Out()}, fTmp.path());
  options.env["TAVIX_TEST_CONSUMER_HOLD"] = release;
  ChildProcess run(options);
  ASSERT_TRUE(run.Started()) << run.StartError();
  const std::string ours = ".partial." + std::to_string(run.Pid()) + ".";
  ASSERT_TRUE(run.WaitForOutput("html consumer holds\n", 90)) << run.Output();
  std::string staging;
  for (const std::string& entry : DirectoryEntries(Out()))
    if (Contains(entry, ours))
      staging = entry;
  ASSERT_FALSE(staging.empty()) << "the half-made report is where the test looks";
  const std::vector<std::string> alike = {"x" + staging + ".keep", staging + ".notes"};
  std::string why;
  ASSERT_TRUE(tavixtest::RunAsUser(
      kNobody, kNobody, {},
      [&] {
        return WriteFile(Out() + "/" + alike[0], "hers") && ::mkdir((Out() + "/" + alike[1]).c_str(), 0755) == 0 &&
               WriteFile(Out() + "/" + alike[1] + "/diary", "hers");
      },
      why))
      << why;
  if (c.signal)
    run.Signal(c.signal);
  else
    ASSERT_TRUE(WriteFile(release, ""));
  ChildResult r = run.Wait(90);
  if (c.signal) {
    EXPECT_EQ(c.signal, r.termSignal) << tavixtest::Describe(r);
  } else {
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  }
  for (const std::string& entry : DirectoryEntries(Out()))
    EXPECT_FALSE(Contains(entry, ours) && std::find(alike.begin(), alike.end(), entry) == alike.end()) << entry;
  const std::string consoleLog = Out() + "/TAVIX_Output_" + kStamp + ".txt";
  struct stat st;
  EXPECT_EQ(c.signal != 0, ::lstat(consoleLog.c_str(), &st) == 0) << "the console log as the end leaves it";
  if (c.signal) {
    EXPECT_TRUE(Contains(ReadFile(consoleLog), "Writing HTML files to directory ")) << ReadFile(consoleLog);
  }
  EXPECT_EQ(c.signal ? 1u : 0u, CountOf(r.out, "The run was interrupted; its unfinished files are removed.\n"))
      << r.out;
  EXPECT_EQ("theirs", ReadFile(theirFile));
  EXPECT_EQ("theirs", ReadFile(theirTree + "/index.html"));
  EXPECT_EQ("hers", ReadFile(Out() + "/" + alike[0]));
  EXPECT_EQ("hers", ReadFile(Out() + "/" + alike[1] + "/diary"));
  // What was whole before the stop keeps its name.
  EXPECT_FALSE(ReadFile(Out() + "/" + kResultName).empty());
}

// A file-size limit stops the result file as a full disk does: one line,
// exit 1, and nothing of the run left.
TEST_F(RunFiles, AFileSizeLimitIsNoSpaceLeftAndLeavesNothing) {
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-d", Out()}, fTmp.path());
  // 4 blocks of 512 bytes: the console log fits, the result file not.
  options.argv.insert(options.argv.begin(), {"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\""});
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(1u, CountOf(r.out, "ERROR: XML file not written: no space left on '" + Out() + "/" + kResultName + "'.\n"))
      << r.out;
  EXPECT_TRUE(DirectoryEntries(Out()).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, StoppedRun,
                         ::testing::Values(TStopCase{"Terminated", SIGTERM}, TStopCase{"Interrupted", SIGINT},
                                           TStopCase{"Finished", 0}),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return info.param.name; });

// ---- Runs killed at each step, and what the next run clears ----------------

const char kStrace[] = "/usr/bin/strace";
const char kCleared[] = "Removed the unfinished files of an earlier run that was stopped: ";

// `options` run under strace, which writes every call of `calls` (with the
// paths of their descriptors) to `trace` and, with `inject`, kills the run
// (SIGKILL) at the call it names ("renameat2:when=3").
ChildOptions UnderStrace(ChildOptions options, const std::string& calls, const std::string& trace,
                         const std::string& inject) {
  std::vector<std::string> argv = {kStrace, "-f", "-qq", "-y", "-o", trace, "-e", "trace=" + calls};
  if (!inject.empty())
    argv.insert(argv.end(), {"-e", "inject=" + inject});
  options.argv.insert(options.argv.begin(), argv.begin(), argv.end());
  // A leak check cannot run under ptrace; in a sanitizer build it would
  // end the traced run.
  options.env["LSAN_OPTIONS"] = "detect_leaks=0";
  return options;
}

bool IsStaging(const std::string& name) {
  return name.compare(0, 13, "TAVIX_Output_") == 0 && Contains(name, ".partial.");
}

bool IsConsoleLog(const std::string& name) {
  return name.compare(0, 13, "TAVIX_Output_") == 0 && tavixtest::EndsWith(name, ".txt");
}

// One call of a trace (strace -y): the call, its descriptors'
// paths, its quoted names and whether it worked.
struct TTracedCall {
  std::string call;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  bool worked;
  std::string line;
};

std::vector<TTracedCall> TracedCalls(const std::string& trace) {
  static const std::regex kCall("^(?:[0-9]+ +)?([a-z0-9]+)\\((.*)\\) += (-?[0-9]+)");
  static const std::regex kDescriptor("[0-9]+<([^>]*)>");
  static const std::regex kName("\"([^\"]*)\"");
  std::vector<TTracedCall> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch call;
    if (!std::regex_search(line, call, kCall))
      continue;
    TTracedCall traced{call[1], {}, {}, call[3] != "-1", line};
    const std::string args = call[2];
    for (std::sregex_iterator d(args.begin(), args.end(), kDescriptor), e; d != e; ++d)
      traced.paths.push_back((*d)[1]);
    for (std::sregex_iterator n(args.begin(), args.end(), kName), e; n != e; ++n)
      traced.names.push_back((*n)[1]);
    calls.push_back(traced);
  }
  return calls;
}

bool IsDataSync(const TTracedCall& c) { return c.call == "fsync" || c.call == "fdatasync"; }

// A run with an earlier result file at hand, traced.
class TracedRun : public RunFiles {
protected:
  // An earlier result file, and the arguments of `args` with it and the
  // output directory filled in.
  std::vector<std::string> Args(const std::vector<std::string>& args) {
    const std::string in = fTmp.file("earlier.xml.gz");
    struct stat st;
    if (::lstat(in.c_str(), &st) != 0) {
      const std::string first = fTmp.file("first");
      EXPECT_EQ(0, ::mkdir(first.c_str(), 0755));
      const ChildResult earlier =
          tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", {"-b", "-d", first}, fTmp.path()));
      EXPECT_EQ(0, earlier.exitStatus) << tavixtest::Describe(earlier);
      EXPECT_EQ(0, ::rename((first + "/" + kResultName).c_str(), in.c_str()));
    }
    std::vector<std::string> filled;
    for (const std::string& arg : args)
      filled.push_back(Fill(Fill(arg, "{in}", in), "{out}", Out()));
    return filled;
  }
  std::string RealOut() const {
    char real[PATH_MAX];
    return ::realpath(Out().c_str(), real) ? real : Out();
  }
};

// One step of a run that changes its output directory: the system call,
// which of the run's calls of that name it is (from 1), its kind and the
// line strace wrote of it.
struct TStep {
  std::string call;
  unsigned nth;
  std::string kind;
  std::string line;
};

const char kStepCalls[] = "mkdirat,openat,write,renameat,renameat2,unlinkat";

// The steps of the run that `trace` holds (strace -y of kStepCalls) in the
// output directory `out`, as the kernel names it: a directory made, a name
// recorded, the first write of each file being made, a commit into the
// staging directory, a placing into `out`, a removal. Of each kind the
// first, the second and the last.
std::vector<TStep> StepsOf(const std::string& trace, const std::string& out) {
  const std::string staging = out + "/TAVIX_Output_";
  auto inStaging = [&](const std::string& path) {
    return path.compare(0, staging.size(), staging) == 0 && Contains(path, ".partial.");
  };
  auto stagingTop = [&](const std::string& path) {
    return inStaging(path) && path.find('/', out.size() + 1) == std::string::npos;
  };
  std::map<std::string, unsigned> counts;
  std::map<std::string, std::vector<TStep>> kinds;
  std::set<std::string> written;
  for (const TTracedCall& call : TracedCalls(trace)) {
    const std::string& name = call.call;
    const unsigned nth = ++counts[name];
    if (!call.worked)
      continue;
    const std::vector<std::string>& dirs = call.paths;
    if (dirs.empty())
      continue;
    std::string kind;
    if (name == "mkdirat" && (dirs[0] == out || stagingTop(dirs[0])))
      kind = "make";
    else if (name == "openat" && Contains(call.line, "O_CREAT") && inStaging(dirs[0]) &&
             tavixtest::EndsWith(dirs[0], "/names"))
      kind = "record";
    else if (name == "write" && inStaging(dirs[0]) && written.insert(dirs[0]).second)
      kind = "write";
    else if ((name == "renameat" || name == "renameat2") && dirs.size() == 2)
      kind = dirs[1] == out ? "place" : stagingTop(dirs[1]) ? "commit" : "";
    else if (name == "unlinkat" && (dirs[0] == out || inStaging(dirs[0])))
      kind = "remove";
    if (!kind.empty())
      kinds[kind].push_back({name, nth, kind, call.line});
  }
  std::vector<TStep> steps;
  for (const auto& kind : kinds) {
    const std::vector<TStep>& all = kind.second;
    for (size_t i = 0; i < all.size(); ++i)
      if (i < 2 || i + 1 == all.size())
        steps.push_back(all[i]);
  }
  return steps;
}

// What whole outputs of a run are like: the size of the result file
// unpacked, of the text report, and of each page of the HTML tree or web
// site, by name.
struct TWhole {
  size_t result = 0;
  off_t text = 0;
  std::map<std::string, off_t> pages;
};

off_t SizeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

std::map<std::string, off_t> PagesIn(const std::string& dir) {
  std::map<std::string, off_t> pages;
  for (const std::string& name : DirectoryEntries(dir))
    pages[name] = SizeOf(dir + "/" + name);
  return pages;
}

TWhole WholeOutputs(const std::string& out) {
  TWhole whole;
  for (const std::string& name : DirectoryEntries(out)) {
    const std::string path = out + "/" + name;
    struct stat st;
    if (IsConsoleLog(name) || name.compare(0, 13, "TAVIX_Output_") == 0 || ::lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      whole.pages = PagesIn(path);
    else if (tavixtest::EndsWith(name, ".xml.gz"))
      whole.result = harvestertest::Gunzip(path).size();
    else if (tavixtest::EndsWith(name, ".txt"))
      whole.text = st.st_size;
    else
      whole.pages[name] = st.st_size;
  }
  return whole;
}

// Checks that every entry of `out` under a final name is whole as `whole`
// says (a dump file: any whole gzip stream), and that nothing unfinished
// lies outside a staging directory; returns the number of staging
// directories.
size_t ExpectOnlyWholeFiles(const std::string& out, const TWhole& whole) {
  size_t stagings = 0;
  for (const std::string& name : DirectoryEntries(out)) {
    SCOPED_TRACE(name);
    const std::string path = out + "/" + name;
    struct stat st;
    if (IsConsoleLog(name) || ::lstat(path.c_str(), &st) != 0)
      continue;
    if (IsStaging(name)) {
      ++stagings;
      continue;
    }
    EXPECT_FALSE(Contains(name, ".partial.")) << "unfinished, outside the staging directory";
    if (tavixtest::EndsWith(name, ".xml.gz")) {
      const size_t unpacked = harvestertest::Gunzip(path).size();
      if (name.compare(0, 13, "TAVIX_Output_") == 0)
        EXPECT_NE(0u, unpacked);
      else
        EXPECT_EQ(whole.result, unpacked);
    } else if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(whole.pages, PagesIn(path));
    } else if (tavixtest::EndsWith(name, ".txt")) {
      EXPECT_EQ(whole.text, st.st_size);
    } else {
      const auto page = whole.pages.find(name);
      EXPECT_TRUE(page != whole.pages.end() && page->second == st.st_size);
    }
  }
  return stagings;
}

// A run that changes its output directory at many steps. {in} is an
// earlier result file.
struct TKilledCase {
  const char* name;
  std::vector<std::string> args;
  std::set<std::string> kinds; // of the steps it takes
};

void PrintTo(const TKilledCase& c, std::ostream* os) { *os << c.name; }

class KilledRun : public TracedRun, public ::testing::WithParamInterface<TKilledCase> {};

TEST_P(KilledRun, LeavesOnlyWholeFilesAndTheNextRunClearsTheRest) {
  if (::access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "strace counts the calls the runs are killed at";
  const TKilledCase& c = GetParam();
  const ChildOptions run = HarvesterOptions(kDist + "/harvester", Args(c.args), fTmp.path());
  ASSERT_FALSE(HasFailure());
  const std::string real = RealOut();

  // The whole run, traced: its steps, and what its outputs are like.
  const std::string trace = fTmp.file("trace");
  ChildResult traced = tavixtest::RunChild(UnderStrace(run, kStepCalls, trace, ""));
  if (!traced.exited && Contains(traced.err, "ptrace"))
    GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  ASSERT_EQ(0, traced.exitStatus) << tavixtest::Describe(traced);
  const TWhole whole = WholeOutputs(Out());
  const std::vector<TStep> steps = StepsOf(ReadFile(trace), real);
  std::set<std::string> kinds;
  for (const TStep& step : steps)
    kinds.insert(step.kind);
  EXPECT_EQ(c.kinds, kinds);

  for (const TStep& step : steps) {
    SCOPED_TRACE(step.kind + ": " + step.line);
    std::filesystem::remove_all(Out());
    ASSERT_EQ(0, ::mkdir(Out().c_str(), 0755));
    ChildResult killed = tavixtest::RunChild(
        UnderStrace(run, step.call, "/dev/null", step.call + ":signal=KILL:when=" + std::to_string(step.nth)));
    ASSERT_EQ(SIGKILL, killed.termSignal) << "the step was never reached\n" << tavixtest::Describe(killed);
    const size_t left = ExpectOnlyWholeFiles(Out(), whole);
    EXPECT_LE(left, 1u);

    ChildResult next = tavixtest::RunChild(run);
    ASSERT_TRUE(next.exited) << tavixtest::Describe(next);
    EXPECT_EQ(0, next.exitStatus) << tavixtest::Describe(next);
    EXPECT_EQ(left, CountOf(next.out, kCleared)) << next.out;
    EXPECT_EQ(0u, ExpectOnlyWholeFiles(Out(), whole));
    for (const std::string& entry : DirectoryEntries(Out()))
      EXPECT_FALSE(IsConsoleLog(entry)) << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, KilledRun,
                         ::testing::Values(TKilledCase{"Reports",
                                                       {"-b", "-i", "{in}", "-v", "-text", "-d", "{out}"},
                                                       {"commit", "make", "place", "record", "remove", "write"}},
                                           TKilledCase{"DumpFile",
                                                       {"-b", "-dumpxml", "-d", "{out}"},
                                                       {"commit", "make", "place", "record", "remove", "write"}},
                                           // The pages replace those of their names one by one.
                                           TKilledCase{"Website",
                                                       {"-b", "-website", "-i", "{in}", "-v", "-d", "{out}"},
                                                       {"make", "place", "remove", "write"}}),
                         [](const ::testing::TestParamInfo<TKilledCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- What a run syncs before it names its outputs, and a failed sync -------

const char kSyncCalls[] = "fsync,fdatasync,syncfs,renameat,renameat2,write";

// A run whose outputs all take their names by renames into the output
// directory. {in} is an earlier result file.
struct TSyncedCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const TSyncedCase& c, std::ostream* os) { *os << c.name; }

class SyncedRun : public TracedRun, public ::testing::WithParamInterface<TSyncedCase> {};

TEST_P(SyncedRun, EveryOutputIsOnDiskBeforeItsNameAndItsNameBeforeTheClosingLine) {
  if (::access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "strace shows the syncs and renames of the run";
  const std::string trace = fTmp.file("trace");
  const ChildResult run = tavixtest::RunChild(
      UnderStrace(HarvesterOptions(kDist + "/harvester", Args(GetParam().args), fTmp.path()), kSyncCalls, trace, ""));
  if (!run.exited && Contains(run.err, "ptrace"))
    GTEST_SKIP() << "strace cannot trace here: " << run.err;
  ASSERT_EQ(0, run.exitStatus) << tavixtest::Describe(run);
  const std::string out = RealOut();
  const std::vector<TTracedCall> calls = TracedCalls(ReadFile(trace));
  size_t closing = calls.size();
  for (size_t i = 0; i < calls.size() && closing == calls.size(); ++i)
    if (calls[i].call == "write" && Contains(calls[i].line, "TAVIX capture completed"))
      closing = i;
  ASSERT_LT(closing, calls.size()) << "no closing line";
  std::set<std::string> placed;
  std::map<std::string, size_t> previous; // where each name was placed last
  for (size_t i = 0; i < calls.size(); ++i) {
    const TTracedCall& c = calls[i];
    if ((c.call != "renameat" && c.call != "renameat2") || !c.worked || c.paths.size() != 2 || c.names.size() != 2 ||
        c.paths[1] != out || c.paths[0] == out)
      continue;
    SCOPED_TRACE(c.line);
    const std::string from = c.paths[0] + "/" + c.names[0];
    // Its data synced since its name was placed before: the file under one
    // of its temporary names, or the whole file system.
    bool synced = false;
    for (size_t j = previous.count(c.names[1]) ? previous[c.names[1]] : 0; j < i && !synced; ++j)
      synced =
          calls[j].worked &&
          (calls[j].call == "syncfs" ||
           (IsDataSync(calls[j]) && calls[j].paths.size() == 1 &&
            (calls[j].paths[0] == from || calls[j].paths[0].compare(0, from.size() + 9, from + ".partial.") == 0)));
    EXPECT_TRUE(synced) << "named before it was on disk";
    bool named = false;
    for (size_t j = i + 1; j < closing && !named; ++j)
      named = IsDataSync(calls[j]) && calls[j].worked && calls[j].paths.size() == 1 && calls[j].paths[0] == out;
    EXPECT_TRUE(named) << "the output directory is not synced after it before the closing line";
    previous[c.names[1]] = i;
    placed.insert(c.names[1]);
  }
  // Everything the run leaves took its name so.
  for (const std::string& entry : DirectoryEntries(Out())) {
    if (!IsConsoleLog(entry)) {
      EXPECT_EQ(1u, placed.count(entry)) << entry << " was not placed by a rename from the staging directory";
    }
  }
  EXPECT_FALSE(placed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SyncedRun,
    ::testing::Values(TSyncedCase{"Reports", {"-b", "-v", "-text", "-dumpxml", "-d", "{out}"}},
                      TSyncedCase{"Website", {"-b", "-website", "-i", "{in}", "-v", "-d", "{out}"}}),
    [](const ::testing::TestParamInfo<TSyncedCase>& info) { return std::string(info.param.name); });

// A sync that fails, forced by strace: the output it was for is not
// written, said as any failed write of it is. The call is the first (or
// last) `call` of the run whose descriptor's path is {out} or, with a
// `part`, holds it.
struct TSyncFailureCase {
  const char* name;
  std::vector<std::string> args;
  const char* call;
  const char* part; // nullptr: the output directory itself
  bool last;
  const char* error;
  int status;
  const char* said; // {out}, {base}, {stamp}
};

void PrintTo(const TSyncFailureCase& c, std::ostream* os) { *os << c.name; }

class FailedSync : public TracedRun, public ::testing::WithParamInterface<TSyncFailureCase> {};

TEST_P(FailedSync, IsAFailedWriteOfItsOutput) {
  if (::access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "strace forces the failed sync";
  const TSyncFailureCase& c = GetParam();
  const ChildOptions options = HarvesterOptions(kDist + "/harvester", Args(c.args), fTmp.path());
  const std::string trace = fTmp.file("trace");
  const ChildResult traced = tavixtest::RunChild(UnderStrace(options, c.call, trace, ""));
  if (!traced.exited && Contains(traced.err, "ptrace"))
    GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  ASSERT_EQ(0, traced.exitStatus) << tavixtest::Describe(traced);
  const std::string out = RealOut();
  const std::string part = c.part ? Fill(c.part, "{stamp}", kStamp) : "";
  unsigned nth = 0;
  unsigned count = 0;
  for (const TTracedCall& call : TracedCalls(ReadFile(trace))) {
    if (call.call != c.call)
      continue;
    ++count;
    const bool matches = call.paths.size() == 1 &&
                         (c.part ? Contains(call.paths[0], part) && call.paths[0] != out : call.paths[0] == out);
    if (matches && (c.last || nth == 0))
      nth = count;
  }
  ASSERT_NE(0u, nth) << "the run makes no such call";
  std::filesystem::remove_all(Out());
  ASSERT_EQ(0, ::mkdir(Out().c_str(), 0755));
  const ChildResult failed = tavixtest::RunChild(UnderStrace(
      options, c.call, "/dev/null", std::string(c.call) + ":error=" + c.error + ":when=" + std::to_string(nth)));
  EXPECT_EQ(c.status, failed.exitStatus) << tavixtest::Describe(failed);
  const std::string said = Fill(Fill(Fill(c.said, "{out}", Out()), "{base}", kBase), "{stamp}", kStamp);
  EXPECT_EQ(1u, CountOf(failed.out, said)) << failed.out;
  if (c.status != 0) {
    EXPECT_EQ(0u, CountOf(failed.out, "TAVIX capture completed successfully.")) << failed.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailedSync,
    ::testing::Values(TSyncFailureCase{"ResultFileData",
                                       {"-b", "-d", "{out}"},
                                       "fsync",
                                       ".xml.gz.partial.",
                                       false,
                                       "EIO",
                                       1,
                                       "       The file '{out}/{base}.xml.gz' was not written: Input/output error.\n"},
                      TSyncFailureCase{"ResultFileDataNoSpace",
                                       {"-b", "-d", "{out}"},
                                       "fsync",
                                       ".xml.gz.partial.",
                                       false,
                                       "ENOSPC",
                                       1,
                                       "ERROR: XML file not written: no space left on '{out}/{base}.xml.gz'.\n"},
                      TSyncFailureCase{"ResultFileName",
                                       {"-b", "-d", "{out}"},
                                       "fsync",
                                       nullptr,
                                       false,
                                       "EIO",
                                       1,
                                       "       The file '{out}/{base}.xml.gz' was not written: Input/output error.\n"},
                      TSyncFailureCase{
                          "DumpFileData",
                          {"-b", "-dumpxml", "-d", "{out}"},
                          "fsync",
                          "/TAVIX_Output_{stamp}.xml.gz.",
                          false,
                          "EIO",
                          1,
                          "       The file '{out}/TAVIX_Output_{stamp}.xml.gz' was not written: Input/output error.\n"},
                      TSyncFailureCase{"ReportsData",
                                       {"-b", "-v", "-text", "-d", "{out}"},
                                       "syncfs",
                                       "",
                                       false,
                                       "EIO",
                                       1,
                                       "       '{out}/{base}' was not written: Input/output error.\n"},
                      TSyncFailureCase{"TextReportData",
                                       {"-b", "-text", "-d", "{out}"},
                                       "syncfs",
                                       "",
                                       false,
                                       "EDQUOT",
                                       1,
                                       "ERROR: Text report not written: no space left on '{out}/{base}.txt'.\n"},
                      TSyncFailureCase{"ReportsName",
                                       {"-b", "-v", "-text", "-d", "{out}"},
                                       "fsync",
                                       nullptr,
                                       true,
                                       "EIO",
                                       1,
                                       "       '{out}/{base}' was not written: Input/output error.\n"},
                      TSyncFailureCase{"WebsitePageData",
                                       {"-b", "-website", "-i", "{in}", "-v", "-d", "{out}"},
                                       "fsync",
                                       "/index.html.partial.",
                                       false,
                                       "EIO",
                                       1,
                                       "ERROR: HTML WriteContainer returned exception code"},
                      TSyncFailureCase{"WebsiteName",
                                       {"-b", "-website", "-i", "{in}", "-v", "-d", "{out}"},
                                       "fsync",
                                       nullptr,
                                       true,
                                       "ENOSPC",
                                       1,
                                       "ERROR: HTML files not written: no space left on '{out}/'.\n"},
                      // A file system that does not sync directories has the names all
                      // the same.
                      TSyncFailureCase{"DirectoryWithoutSync",
                                       {"-b", "-v", "-text", "-d", "{out}"},
                                       "fsync",
                                       nullptr,
                                       true,
                                       "EINVAL",
                                       0,
                                       "TAVIX capture completed successfully."}),
    [](const ::testing::TestParamInfo<TSyncFailureCase>& info) { return std::string(info.param.name); });

// What a run makes has the mode meant: a umask of 0 or a default ACL of the
// output directory naming another user (which the kernel applies in place
// of the umask) lets nobody else write it, and a stricter umask still
// narrows it.
struct TModeCase {
  const char* name;
  int umask;
  bool defaultAcl;
  unsigned file;
  unsigned directory;
};

void PrintTo(const TModeCase& c, std::ostream* os) { *os << c.name; }

class MadeMode : public RunFiles, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(MadeMode, LetsNobodyElseWriteWhatTheRunMade) {
  const TModeCase& c = GetParam();
  std::string why;
  if (c.defaultAcl &&
      !tavixtest::SetDefaultAcl(Out(), tavixtest::AclOf({{tavixtest::kAclUser, 07, kNobody}}, 07, 07), why)) {
    GTEST_SKIP() << why;
  }
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-v", "-text", "-d", Out()}, fTmp.path());
  options.umask = c.umask;
  const ChildResult run = tavixtest::RunChild(options);
  ASSERT_EQ(0, run.exitStatus) << tavixtest::Describe(run);
  unsigned files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Out())) {
    SCOPED_TRACE(entry.path().string());
    struct stat st;
    ASSERT_EQ(0, ::lstat(entry.path().c_str(), &st));
    EXPECT_EQ(S_ISDIR(st.st_mode) ? c.directory : c.file, st.st_mode & 07777);
    files += S_ISREG(st.st_mode);
  }
  EXPECT_LT(3u, files);
}

INSTANTIATE_TEST_SUITE_P(Runs, MadeMode,
                         ::testing::Values(TModeCase{"UmaskZero", 0, false, 0644, 0755},
                                           TModeCase{"DefaultAcl", 022, true, 0644, 0755},
                                           TModeCase{"DefaultAclAndUmaskZero", 0, true, 0644, 0755},
                                           TModeCase{"StricterUmask", 077, false, 0600, 0700},
                                           TModeCase{"StricterUmaskUnderADefaultAcl", 027, true, 0640, 0750}),
                         [](const ::testing::TestParamInfo<TModeCase>& info) { return std::string(info.param.name); });

// What a run finds in its output directory under a staging directory's
// name: only a gone run's (root's or this user's, its lock held by nobody)
// is removed, with what is in it, and said once. A live run's keeps what it
// recorded: the run takes the next free names.
struct TLeftoverCase {
  const char* name;
  // Puts something at `path`; a lock it takes on it stays held through
  // `held` until the run has ended.
  std::function<void(const std::string& path, TFileDescriptor& held, const TempDir& tmp)> plant;
  bool removed;
  bool locks;        // false: every flock of the run fails, as where the file system has none
  const char* lands; // the base of the run's files
};

void PrintTo(const TLeftoverCase& c, std::ostream* os) { *os << c.name; }

const std::string kLeftover = "TAVIX_Output_20110301-235959.partial.4242.AAAAAAAAAAAA";

// What a killed run leaves: its names, a staged result file and a tree,
// and the mark that its lock worked.
void PlantGoneRun(const std::string& path, TFileDescriptor&, const TempDir&) {
  ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
  ASSERT_TRUE(WriteFile(path + "/locked", ""));
  ASSERT_EQ(0, ::mkdir((path + "/names").c_str(), 0700));
  ASSERT_TRUE(WriteFile(path + "/names/" + kBase + ".xml.gz", ""));
  ASSERT_TRUE(WriteFile(path + "/" + kBase + ".xml.gz", "half"));
  ASSERT_EQ(0, ::mkdir((path + "/" + kBase + ".partial.4242.BBBBBBBBBBBB").c_str(), 0777));
  ASSERT_TRUE(WriteFile(path + "/" + kBase + ".partial.4242.BBBBBBBBBBBB/index.html", "half"));
}

// Every entry below `path`, by its path there, with its content.
std::map<std::string, std::string> TreeOf(const std::string& path) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    tree[entry.path().string().substr(path.size())] = entry.is_regular_file() ? ReadFile(entry.path()) : "/";
  return tree;
}

class Leftover : public RunFiles, public ::testing::WithParamInterface<TLeftoverCase> {};

TEST_P(Leftover, OnlyAGoneRunsStagingIsRemoved) {
  const TLeftoverCase& c = GetParam();
  if (!c.locks && ::access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "strace takes the locks away";
  const std::string path = Out() + "/" + kLeftover;
  // What a link there would lead to.
  ASSERT_EQ(0, ::mkdir(fTmp.file("target").c_str(), 0700));
  ASSERT_TRUE(WriteFile(fTmp.file("target/keep"), "keep"));
  TFileDescriptor held;
  c.plant(path, held, fTmp);
  std::map<std::string, std::string> before;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    before = TreeOf(path);
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-d", Out()}, fTmp.path());
  if (!c.locks)
    options = UnderStrace(options, "flock", "/dev/null", "flock:error=ENOLCK");
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(c.removed ? 1u : 0u, CountOf(r.out, kCleared)) << r.out;
  EXPECT_EQ(c.removed ? 1u : 0u, CountOf(r.out, kCleared + kLeftover + ".\n")) << r.out;
  EXPECT_EQ(!c.removed, ::lstat(path.c_str(), &st) == 0);
  if (!c.removed && S_ISDIR(st.st_mode)) {
    EXPECT_EQ(before, TreeOf(path));
  }
  std::vector<std::string> expected = {c.lands + std::string(".xml.gz")};
  if (!c.removed)
    expected.push_back(kLeftover);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, DirectoryEntries(Out()));
  EXPECT_FALSE(harvestertest::Gunzip(Out() + "/" + c.lands + ".xml.gz").empty());
  EXPECT_EQ("keep", ReadFile(fTmp.file("target/keep")));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Leftover,
    ::testing::Values(TLeftoverCase{"GoneRuns", PlantGoneRun, true, true, "Unknown_Unknown_20110302-070509"},
                      TLeftoverCase{"AnotherUsers",
                                    [](const std::string& path, TFileDescriptor& held, const TempDir& tmp) {
                                      PlantGoneRun(path, held, tmp);
                                      ASSERT_EQ(0, ::chown(path.c_str(), kNobody, kNobody));
                                    },
                                    false, true, "Unknown_Unknown_20110302-070509"},
                      TLeftoverCase{"ALink",
                                    [](const std::string& path, TFileDescriptor&, const TempDir& tmp) {
                                      ASSERT_EQ(0, ::symlink(tmp.file("target").c_str(), path.c_str()));
                                    },
                                    false, true, "Unknown_Unknown_20110302-070509"},
                      TLeftoverCase{"AFile",
                                    [](const std::string& path, TFileDescriptor&, const TempDir&) {
                                      ASSERT_TRUE(WriteFile(path, "keep"));
                                    },
                                    false, true, "Unknown_Unknown_20110302-070509"},
                      // This test's process stands for the live run.
                      TLeftoverCase{"ALiveRuns",
                                    [](const std::string& path, TFileDescriptor& held, const TempDir& tmp) {
                                      PlantGoneRun(path, held, tmp);
                                      held.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                                      ASSERT_EQ(0, ::flock(held.get(), LOCK_EX | LOCK_NB));
                                    },
                                    false, true, "Unknown_Unknown_20110302-070509_2"},
                      // Nobody can tell a gone run's from a live one's.
                      TLeftoverCase{"WithoutLocks", PlantGoneRun, false, false, "Unknown_Unknown_20110302-070509_2"},
                      // Its run's lock failed, or an earlier build made it:
                      // it never said that its lock worked.
                      TLeftoverCase{"WithoutTheMark",
                                    [](const std::string& path, TFileDescriptor& held, const TempDir& tmp) {
                                      PlantGoneRun(path, held, tmp);
                                      ASSERT_EQ(0, ::unlink((path + "/locked").c_str()));
                                    },
                                    false, true, "Unknown_Unknown_20110302-070509_2"}),
    [](const ::testing::TestParamInfo<TLeftoverCase>& info) { return std::string(info.param.name); });

// The one staging directory in `out`, of a run that holds, and a second run
// `other` into `out` beside it: the second clears nothing, leaves that
// directory as it is and takes the next free base. The directory's name.
std::string ExpectLeftAloneBy(ChildOptions other, const std::string& out) {
  std::vector<std::string> stagings;
  for (const std::string& entry : DirectoryEntries(out))
    if (IsStaging(entry))
      stagings.push_back(entry);
  EXPECT_EQ(1u, stagings.size());
  if (stagings.size() != 1)
    return std::string();
  other.env.erase("TAVIX_TEST_CONSUMER_HOLD");
  ChildResult second = tavixtest::RunChild(other);
  EXPECT_EQ(0, second.exitStatus) << tavixtest::Describe(second);
  EXPECT_EQ(0u, CountOf(second.out, kCleared)) << second.out;
  EXPECT_EQ(1u, CountOf(second.out, Fill(kMovedOn, "{base}", kBase))) << second.out;
  std::vector<std::string> now = DirectoryEntries(out);
  EXPECT_TRUE(std::find(now.begin(), now.end(), stagings[0]) != now.end());
  return stagings[0];
}

// Anyone who may open the output directory can hold its lock: a run waits
// for it only so long, says so once, and goes on as where no lock works,
// its names still its own and a gone run's staging directory left as it
// is, for without the lock a run making its staging directory now could
// not be told from a gone one.
TEST_F(RunFiles, ALockHeldByAnotherUserIsWaitedForOnlySoLong) {
  ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
  const std::string gone = Out() + "/" + kLeftover;
  TFileDescriptor unused;
  PlantGoneRun(gone, unused, fTmp);
  ChildOptions locker;
  locker.argv = {"/usr/bin/flock", "-o", "-s", Out(), "/bin/sh", "-c", "echo held; exec cat"};
  locker.uid = kNobody;
  locker.gid = kNobody;
  ChildProcess lock(locker);
  ASSERT_TRUE(lock.Started()) << lock.StartError();
  ASSERT_TRUE(lock.WaitForOutput("held\n", 30)) << lock.Output() << lock.ErrorOutput();
  ChildResult r = tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", {"-b", "-d", Out()}, fTmp.path()));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(1u, CountOf(r.out, "Output directory '" + Out() +
                                   "' is locked by another process; its names are chosen without the lock.\n"))
      << r.out;
  EXPECT_EQ(0u, CountOf(r.out, kCleared)) << r.out;
  std::vector<std::string> expected = {kResultName, kLeftover};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, DirectoryEntries(Out()));
  EXPECT_FALSE(harvestertest::Gunzip(Out() + "/" + kResultName).empty());
}

// A run whose lock on its staging directory failed (some network file
// systems refuse locks) beside one whose locks work: the second cannot tell
// the first from a gone run, so it leaves its staging directory and the
// names recorded there alone, and the first ends with all its files.
TEST_F(RunFiles, ARunWhoseStagingLockFailedIsNeverTakenForAGoneOne) {
  if (::access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "strace fails the staging directory's lock";
  const std::string release = fTmp.file("release");
  const std::string trace = fTmp.file("trace");
  // In an empty directory the run's first lock is the directory's, its
  // second the staging directory's.
  ChildProcess first(
      UnderStrace(HeldRun({"-b", "-x", "-v", "-d", Out()}, release), "flock", trace, "flock:error=ENOLCK:when=2"));
  ASSERT_TRUE(first.Started()) << first.StartError();
  ASSERT_TRUE(first.WaitForOutput("html consumer holds\n", 90)) << first.Output() << first.ErrorOutput();
  const std::string staging = ExpectLeftAloneBy(HeldRun({"-b", "-x", "-text", "-d", Out()}, release), Out());
  ASSERT_FALSE(staging.empty());

  ASSERT_TRUE(WriteFile(release, ""));
  ChildResult r = first.Wait(90);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  EXPECT_EQ((std::vector<std::string>{kBase, kBase + "_2.txt"}), DirectoryEntries(Out()));
  EXPECT_FALSE(ReadFile(Out() + "/" + kBase + "/index.html").empty());
  std::string injected;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);)
    if (Contains(line, "(INJECTED)"))
      injected = line;
  EXPECT_TRUE(Contains(injected, "/" + staging + ">")) << "the failed lock was the staging directory's: " << injected;
}

// A name of the run's taken by someone who takes no lock while its reports
// are written: the reports and the result file placed before them all move
// to the next free base together, said once, and what stands at the name
// stays as it is.
TEST_F(RunFiles, ANameTakenWhileTheReportsAreWrittenMovesAllTheRunsFiles) {
  const std::string release = fTmp.file("release");
  ChildProcess run(HeldRun({"-b", "-v", "-text", "-d", Out()}, release));
  ASSERT_TRUE(run.Started()) << run.StartError();
  ASSERT_TRUE(run.WaitForOutput("html consumer holds\n", 90)) << run.Output();
  ASSERT_TRUE(WriteFile(Out() + "/" + kBase + ".txt", "theirs"));
  ASSERT_TRUE(WriteFile(release, ""));
  ChildResult r = run.Wait(90);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(1u, CountOf(r.out, Fill(kMovedOn, "{base}", kBase))) << r.out;
  EXPECT_EQ((std::vector<std::string>{kBase + ".txt", kBase + "_2", kBase + "_2.txt", kBase + "_2.xml.gz"}),
            DirectoryEntries(Out()));
  EXPECT_EQ("theirs", ReadFile(Out() + "/" + kBase + ".txt"));
  EXPECT_EQ("Fake text report\n", ReadFile(Out() + "/" + kBase + "_2.txt"));
  EXPECT_FALSE(harvestertest::Gunzip(Out() + "/" + kBase + "_2.xml.gz").empty());
  EXPECT_FALSE(ReadFile(Out() + "/" + kBase + "_2/index.html").empty());
}

// Two runs into one directory at once: the one that starts while the other
// is writing its reports leaves the other's staging directory alone and
// takes the next free names, though none of the other's stands yet; nor
// does the first, when it ends, take the live staging directory of a run
// of its own process id (in another PID namespace).
TEST_F(RunFiles, ALiveRunsStagingAndNamesAreLeftAlone) {
  const std::string release = fTmp.file("release");
  ChildProcess first(HeldRun({"-b", "-x", "-v", "-d", Out()}, release));
  ASSERT_TRUE(first.Started()) << first.StartError();
  ASSERT_TRUE(first.WaitForOutput("html consumer holds\n", 90)) << first.Output();
  const std::string staging = ExpectLeftAloneBy(HeldRun({"-b", "-x", "-text", "-d", Out()}, release), Out());
  ASSERT_FALSE(staging.empty());

  // This test's process stands for the run of the same process id.
  const std::string::size_type pid = staging.find(".partial.") + 9;
  const std::string alike =
      "TAVIX_Output_20110301-235959.partial." + staging.substr(pid, staging.find('.', pid) - pid) + ".ZZ";
  ASSERT_EQ(0, ::mkdir((Out() + "/" + alike).c_str(), 0700));
  TFileDescriptor held(::open((Out() + "/" + alike).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(0, ::flock(held.get(), LOCK_EX | LOCK_NB));
  ASSERT_TRUE(WriteFile(release, ""));
  ChildResult r = first.Wait(90);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  std::vector<std::string> left = {kBase, kBase + "_2.txt", alike};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, DirectoryEntries(Out()));
  EXPECT_EQ("Fake text report\n", ReadFile(Out() + "/" + kBase + "_2.txt"));
  EXPECT_FALSE(ReadFile(Out() + "/" + kBase + "/index.html").empty());
}

// ---- The run's outputs between staging and placing ------------------------

// An output of the run, made in its staging directory as the collector or a
// consumer makes it, and what happens before it takes its name. {out} is
// the output directory, {staging} the run's staging directory (by their
// paths, which are what someone else can reach), {name} the output's name
// as chosen, {placed} the name it took.
struct TPlacementContext {
  std::string out;
  std::string staging;
  std::string name;
  std::string tmp;
};

struct TPlacementCase {
  const char* name;
  NQORVTAVIX20::EOutput output;
  bool write; // the output is written whole (a consumer that returns without it)
  std::function<void(const TPlacementContext&)> between;
  const char* failure;           // why the placing fails, nullptr: it takes its name
  const char* landsIn;           // the run's directory then: {out} or {out}.real
  std::vector<std::string> left; // what that directory holds at the end, {name}, {placed}
};

void PrintTo(const TPlacementCase& c, std::ostream* os) { *os << c.name; }

// The parent's entry swapped as another user with the rights to do it
// would: -d renamed away, a directory of theirs at its path holding a
// directory of the staging directory's name and a file at the output's
// name.
std::string Last(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void SwapOutputDirectory(const TPlacementContext& c) {
  ASSERT_EQ(0, ::rename(c.out.c_str(), (c.out + ".real").c_str()));
  ASSERT_EQ(0, ::mkdir(c.out.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((c.out + "/" + Last(c.staging)).c_str(), 0755));
  ASSERT_TRUE(WriteFile(c.out + "/" + c.name, "FORGED"));
}

class PlacedOutput : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(PlacedOutput, TakesItsNameThroughTheDirectoryOpenedOrFails) {
  using NQORVTAVIX20::EOutput;
  const TPlacementCase& c = GetParam();
  TempDir tmp;
  TPlacementContext ctx{tmp.file("out"), "", "", tmp.path()};
  ASSERT_EQ(0, ::mkdir(ctx.out.c_str(), 0755));
  std::string failure;
  std::string placedName;
  std::string placed; // what the name held once placed
  {
    NQORVTAVIX20::TRunOutputs outputs;
    NQORVTAVIX20::TWriteRefusal refusal;
    ASSERT_TRUE(outputs.OpenDirectory(ctx.out, false, refusal)) << refusal.Text();
    std::vector<std::string> removed;
    outputs.BeginStaging(kStamp, removed);
    EXPECT_TRUE(removed.empty());
    std::unique_ptr<NQORVTAVIX20::TAtomicFile> file;
    try {
      if (c.output == EOutput::eDumpFile) {
        ctx.name = Last(outputs.ReserveDumpFile("TAVIX_Output_" + kStamp));
      } else {
        outputs.Want(c.output);
        ASSERT_TRUE(outputs.ChooseBase("SYS_1", "", false));
        ctx.name = Last(outputs.Path(c.output));
      }
      if (c.output != EOutput::eTextReport) {
        file = outputs.StageFile(c.output);
        ctx.staging = file->FinalPath().substr(0, file->FinalPath().rfind('/'));
      } else {
        NQORVTAVIX20::TContextMap context;
        outputs.GiveConsumer(c.output, context);
        const std::string filename = static_cast<std::string>(context["filename"]);
        ctx.staging = filename.substr(0, filename.rfind('/'));
        const int dirFd = NQORVTAVIX20::ConsumerDirectory(context);
        ASSERT_GE(dirFd, 0);
        if (c.write) {
          const int fd = ::openat(dirFd, ctx.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_TRUE(NQORVTAVIX20::WriteAll(fd, std::string("written")));
          ::close(fd);
        }
      }
      EXPECT_NE(ctx.out, ctx.staging) << "made beside its name";
      // Nothing stands at the name before the output is whole.
      struct stat st;
      EXPECT_NE(0, ::lstat((ctx.out + "/" + ctx.name).c_str(), &st)) << ctx.name;
      if (file)
        file->Write(std::string("written"));
      if (c.between)
        c.between(ctx);
      if (file) {
        outputs.PlaceFile(c.output, *file);
      } else {
        outputs.PlaceConsumerOutput(c.output);
        outputs.PlaceReports();
      }
      placedName = Last(outputs.Path(c.output));
      placed = ReadFile(Fill(c.landsIn, "{out}", ctx.out) + "/" + placedName);
    } catch (const NQORVTAVIX20::TTAVIXException& e) {
      failure = outputs.FailureReason().empty() ? e.what() : outputs.FailureReason();
    }
    outputs.EndStaging();
    NQORVTAVIX20::TRunOutputs::RemoveLeftovers(false);
  }
  EXPECT_EQ(c.failure ? c.failure : "", failure);
  // What the run's directory holds once the run is over: the output (not
  // the dump file, which goes with the end of the run), or what was put
  // there instead; nothing of the run's staging.
  const std::string runs = Fill(c.landsIn, "{out}", ctx.out);
  std::vector<std::string> left;
  for (const std::string& name : c.left)
    left.push_back(Fill(Fill(name, "{name}", ctx.name), "{placed}", placedName));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, DirectoryEntries(runs));
  EXPECT_EQ(c.failure ? "" : "written", placed);
  // What someone else put at the path is as they left it.
  if (runs != ctx.out) {
    EXPECT_EQ("FORGED", ReadFile(ctx.out + "/" + ctx.name));
    EXPECT_TRUE(DirectoryEntries(ctx.out + "/" + Last(ctx.staging)).empty());
  }
  struct stat st;
  EXPECT_NE(0, ::lstat(tmp.file("victim-written").c_str(), &st)) << "written through a link";
}

void PlantLink(const std::string& path, const TPlacementContext& c) {
  ASSERT_EQ(0, ::symlink((c.tmp + "/victim-written").c_str(), path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlacedOutput,
    ::testing::Values(
        TPlacementCase{"TextReport", NQORVTAVIX20::EOutput::eTextReport, true, nullptr, nullptr, "{out}", {"{name}"}},
        TPlacementCase{"ResultFile", NQORVTAVIX20::EOutput::eResultFile, true, nullptr, nullptr, "{out}", {"{name}"}},
        TPlacementCase{"DumpFile", NQORVTAVIX20::EOutput::eDumpFile, true, nullptr, nullptr, "{out}", {}},
        // The run's files go where the run opened its directory, whatever
        // now stands at the path; what someone else put there is left
        // alone.
        TPlacementCase{"TextReportAfterASwap",
                       NQORVTAVIX20::EOutput::eTextReport,
                       true,
                       SwapOutputDirectory,
                       nullptr,
                       "{out}.real",
                       {"{name}"}},
        TPlacementCase{"ResultFileAfterASwap",
                       NQORVTAVIX20::EOutput::eResultFile,
                       true,
                       SwapOutputDirectory,
                       nullptr,
                       "{out}.real",
                       {"{name}"}},
        // What the run made is gone or not what it made: a failure, never
        // a success with whatever the name holds.
        TPlacementCase{"NothingWritten",
                       NQORVTAVIX20::EOutput::eTextReport,
                       false,
                       nullptr,
                       "the report wrote nothing",
                       "{out}",
                       {}},
        TPlacementCase{"StagedCopyReplacedByALink",
                       NQORVTAVIX20::EOutput::eTextReport,
                       true,
                       [](const TPlacementContext& c) {
                         ASSERT_EQ(0, ::unlink((c.staging + "/" + c.name).c_str()));
                         PlantLink(c.staging + "/" + c.name, c);
                       },
                       "what was written there is not the report",
                       "{out}",
                       {}},
        // Someone put an entry at the name meanwhile: it stays as it is,
        // and the output takes the next free name.
        TPlacementCase{"NameTakenMeanwhile",
                       NQORVTAVIX20::EOutput::eTextReport,
                       true,
                       [](const TPlacementContext& c) { ASSERT_TRUE(WriteFile(c.out + "/" + c.name, "theirs")); },
                       nullptr,
                       "{out}",
                       {"{name}", "{placed}"}},
        TPlacementCase{"LinkPlantedAtTheName",
                       NQORVTAVIX20::EOutput::eResultFile,
                       true,
                       [](const TPlacementContext& c) { PlantLink(c.out + "/" + c.name, c); },
                       nullptr,
                       "{out}",
                       {"{name}", "{placed}"}},
        TPlacementCase{"LinkPlantedAtTheDumpName",
                       NQORVTAVIX20::EOutput::eDumpFile,
                       true,
                       [](const TPlacementContext& c) { PlantLink(c.out + "/" + c.name, c); },
                       nullptr,
                       "{out}",
                       {"{name}"}}),
    [](const ::testing::TestParamInfo<TPlacementCase>& info) { return std::string(info.param.name); });

// In a shared sticky directory, another user who reads the dump file's name
// off the console and plants a link there costs the run nothing: nothing is
// written through it, the dump takes the next free name, and every later
// write replaces only the run's own copy.
TEST(DumpFileName, AnotherUsersPlantOnlyMovesItOn) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "another user's plant needs administrator rights";
  TempDir tmp;
  ASSERT_EQ(0, ::chmod(tmp.path().c_str(), 0755));
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ASSERT_EQ(0, ::chmod(out.c_str(), 01777));
  ASSERT_TRUE(WriteFile(tmp.file("victim"), "keep"));
  NQORVTAVIX20::TRunOutputs outputs;
  NQORVTAVIX20::TWriteRefusal refusal;
  ASSERT_TRUE(outputs.OpenDirectory(out, false, refusal)) << refusal.Text();
  std::vector<std::string> removed;
  outputs.BeginStaging(kStamp, removed);
  const std::string dump = outputs.ReserveDumpFile("TAVIX_Output_" + kStamp);
  ASSERT_EQ(out + "/TAVIX_Output_" + kStamp + ".xml.gz", dump);
  std::string why;
  const bool planted = tavixtest::RunAsUser(
      kNobody, kNobody, {}, [&] { return ::symlink(tmp.file("victim").c_str(), dump.c_str()) == 0; }, why);
  ASSERT_TRUE(planted) << why;
  const std::string moved = out + "/TAVIX_Output_" + kStamp + "_2.xml.gz";
  for (int write = 0; write < 2; ++write) {
    std::unique_ptr<NQORVTAVIX20::TAtomicFile> file = outputs.StageFile(NQORVTAVIX20::EOutput::eDumpFile);
    file->Write(std::string("dump ") + std::to_string(write));
    outputs.PlaceFile(NQORVTAVIX20::EOutput::eDumpFile, *file);
    EXPECT_EQ(moved, outputs.Path(NQORVTAVIX20::EOutput::eDumpFile));
    EXPECT_EQ("dump " + std::to_string(write), ReadFile(moved));
  }
  outputs.RemoveDumpFile();
  outputs.EndStaging();
  EXPECT_EQ(std::vector<std::string>{"TAVIX_Output_" + kStamp + ".xml.gz"}, DirectoryEntries(out));
  EXPECT_EQ("keep", ReadFile(tmp.file("victim")));
}

// Another user's entries in a shared sticky directory, named like the
// run's own: holding the process id's marker before the staging directory
// exists, the staging directory's whole name after, one of them hers and
// holding a third user's file, which she could not remove herself.
// However the run ends (its own end, or the clean-up alone, as a signal
// handler calls it), it removes its staging directory and nothing else.
struct TLookAlikeCase {
  const char* name;
  bool staged; // her entries are made once the staging directory exists
  bool signal; // the clean-up alone
};

void PrintTo(const TLookAlikeCase& c, std::ostream* os) { *os << c.name; }

class LookAlike : public ::testing::TestWithParam<TLookAlikeCase> {};

TEST_P(LookAlike, AnotherUsersEntriesOutliveTheRun) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "another user's entries need administrator rights";
  const TLookAlikeCase& c = GetParam();
  TempDir tmp;
  ASSERT_EQ(0, ::chmod(tmp.path().c_str(), 0755));
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ASSERT_EQ(0, ::chmod(out.c_str(), 01777));
  std::vector<std::string> hers;
  {
    NQORVTAVIX20::TRunOutputs outputs;
    NQORVTAVIX20::TWriteRefusal refusal;
    ASSERT_TRUE(outputs.OpenDirectory(out, false, refusal)) << refusal.Text();
    std::vector<std::string> removed;
    if (c.staged)
      outputs.BeginStaging(kStamp, removed);
    const std::vector<std::string> entries = DirectoryEntries(out);
    ASSERT_EQ(c.staged ? 1u : 0u, entries.size());
    const std::string marker = c.staged ? entries[0] : ".partial." + std::to_string(::getpid()) + ".";
    hers = {"x" + marker + ".keep", marker + ".notes", "project" + marker + "x"};
    const std::string shared = out + "/" + hers[2];
    std::string why;
    ASSERT_TRUE(tavixtest::RunAsUser(
        kNobody, kNobody, {},
        [&] {
          return WriteFile(out + "/" + hers[0], "hers") && ::mkdir((out + "/" + hers[1]).c_str(), 0755) == 0 &&
                 WriteFile(out + "/" + hers[1] + "/diary", "hers") && ::mkdir(shared.c_str(), 0755) == 0 &&
                 ::chmod(shared.c_str(), 01777) == 0;
        },
        why))
        << why;
    ASSERT_TRUE(WriteFile(shared + "/theirs", "theirs"));
    ASSERT_EQ(0, ::chown((shared + "/theirs").c_str(), 4242, 4242));
    if (!c.signal)
      outputs.EndStaging();
    NQORVTAVIX20::TRunOutputs::RemoveLeftovers(false);
    std::sort(hers.begin(), hers.end());
    EXPECT_EQ(hers, DirectoryEntries(out));
  }
  EXPECT_EQ(hers, DirectoryEntries(out));
  for (const std::string& name : hers) {
    if (Contains(name, ".keep"))
      EXPECT_EQ("hers", ReadFile(out + "/" + name));
    else if (Contains(name, ".notes"))
      EXPECT_EQ("hers", ReadFile(out + "/" + name + "/diary"));
    else
      EXPECT_EQ("theirs", ReadFile(out + "/" + name + "/theirs"));
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, LookAlike,
                         ::testing::Values(TLookAlikeCase{"BeforeStagingSignalled", false, true},
                                           TLookAlikeCase{"BeforeStagingEnded", false, false},
                                           TLookAlikeCase{"AfterStagingSignalled", true, true},
                                           TLookAlikeCase{"AfterStagingEnded", true, false}),
                         [](const ::testing::TestParamInfo<TLookAlikeCase>& info) { return info.param.name; });

// A name the run chose and could not record is said once, however many
// fail: the run goes on, its names kept apart by the renames alone.
TEST(RecordedName, AFailureIsSaidOnce) {
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  NQORVTAVIX20::TRunOutputs outputs;
  std::vector<std::string> said;
  outputs.SayThrough([&](const std::string& text) { said.push_back(text); });
  NQORVTAVIX20::TWriteRefusal refusal;
  ASSERT_TRUE(outputs.OpenDirectory(out, false, refusal)) << refusal.Text();
  std::vector<std::string> removed;
  outputs.BeginStaging(kStamp, removed);
  const std::vector<std::string> entries = DirectoryEntries(out);
  ASSERT_EQ(1u, entries.size());
  ASSERT_EQ(0, ::rmdir((out + "/" + entries[0] + "/names").c_str()));
  EXPECT_EQ(out + "/TAVIX_Output_" + kStamp + ".xml.gz", outputs.ReserveDumpFile("TAVIX_Output_" + kStamp));
  outputs.Want(NQORVTAVIX20::EOutput::eResultFile);
  EXPECT_TRUE(outputs.ChooseBase("SYS_1", "", false));
  EXPECT_EQ(std::vector<std::string>{"WARNING: Couldn't record the name TAVIX_Output_" + kStamp +
                                     ".xml.gz for this run: No such file or directory; a run started meanwhile may "
                                     "choose it too.\n"},
            said);
  outputs.EndStaging();
  EXPECT_TRUE(DirectoryEntries(out).empty());
}

// The real program, its output directory swapped by a second user while
// the reports are still unplaced: that user belongs to root's group, which
// may write the directory above -d, so the directory passes every check.
// The run's files all go where the run opened its directory; the other
// user's directory at the path and the files in it are left as they are.
TEST_F(RunFiles, AnOutputDirectorySwappedBeforeThePlacingTakesNothingOfTheRun) {
  const std::string home = fTmp.file("home");
  ASSERT_EQ(0, ::mkdir(home.c_str(), 0775));
  ASSERT_EQ(0, ::chmod(home.c_str(), 0775));
  ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
  const std::string out = home + "/out";
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  const std::string release = fTmp.file("release");
  ChildProcess run(HeldRun({"-b", "-v", "-text", "-d", out}, release));
  ASSERT_TRUE(run.Started()) << run.StartError();
  ASSERT_TRUE(run.WaitForOutput("html consumer holds\n", 90)) << run.Output();
  std::string staging;
  for (const std::string& entry : DirectoryEntries(out))
    if (Contains(entry, ".partial."))
      staging = entry;
  ASSERT_FALSE(staging.empty());

  const int kOther = 4242;
  std::string why;
  const bool swapped = tavixtest::RunAsUser(
      kOther, kOther, {0},
      [&] {
        return ::rename(out.c_str(), (out + ".real").c_str()) == 0 && ::mkdir(out.c_str(), 0755) == 0 &&
               ::mkdir((out + "/" + staging).c_str(), 0755) == 0 &&
               WriteFile(out + "/" + kBase + ".xml.gz", "FORGED BY UID 4242") &&
               WriteFile(out + "/" + staging + "/" + kBase + ".txt", "FORGED BY UID 4242");
      },
      why);
  ASSERT_TRUE(WriteFile(release, ""));
  ChildResult r = run.Wait(90);
  ASSERT_TRUE(swapped) << why;
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);

  const std::string real = out + ".real";
  EXPECT_EQ((std::vector<std::string>{kBase, kBase + ".txt", kBase + ".xml.gz"}), DirectoryEntries(real));
  EXPECT_EQ("Fake text report\n", ReadFile(real + "/" + kBase + ".txt"));
  EXPECT_FALSE(ReadFile(real + "/" + kBase + "/index.html").empty());
  struct stat st;
  ASSERT_EQ(0, ::stat((real + "/" + kBase + ".xml.gz").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_NE("FORGED BY UID 4242", ReadFile(real + "/" + kBase + ".xml.gz"));
  EXPECT_EQ((std::vector<std::string>{staging, kBase + ".xml.gz"}), DirectoryEntries(out));
  EXPECT_EQ("FORGED BY UID 4242", ReadFile(out + "/" + kBase + ".xml.gz"));
  EXPECT_EQ(std::vector<std::string>{kBase + ".txt"}, DirectoryEntries(out + "/" + staging));
  EXPECT_EQ("FORGED BY UID 4242", ReadFile(out + "/" + staging + "/" + kBase + ".txt"));
}

} // namespace
