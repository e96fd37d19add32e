// The files a run reads and writes, tried as a hostile neighbour would: a
// FIFO named as a data file, a symbolic link planted at a report's name, a
// second run in the same second, a refused command line. The demo machine
// the runs collect is synthetic (data/profiles/demo).
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

using harvestertest::Contains;
using harvestertest::DirectoryEntries;
using harvestertest::HarvesterOptions;
using harvestertest::kDist;
using harvestertest::kStamp;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::Fill;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

// A reader's file replaced by a FIFO; a reader more is a row more. {run} is
// the run directory (a copy of build/dist), {profile} the demo machine's
// profile in it (TAVIX_MACHINE_PROFILE of the run), {tmp} the test's own
// directory, {earlier} a result file of an earlier run for the readers of a
// comparison.
struct TFifoCase {
  const char* reader;
  const char* fifo;              // where the FIFO is made
  std::vector<std::string> args; // the command line after "-b -x -text -d {out}"
  std::map<std::string, std::string> env;
  const char* logged; // what the core log or the console then says
};

const char kProfile[] = "{run}/data/profiles/demo";

const TFifoCase kFifoCases[] = {
    {"LED description",
     "{run}/glowboard.pnldd.xml",
     {},
     {},
     "Unable to read GlowBoard description file {run}/glowboard.pnldd.xml"},
    {"LED message file", "{run}/pnlmsgs.xml", {}, {}, "PNL Analysis: cannot read {run}/pnlmsgs.xml"},
    {"pattern file", "{run}/messages.xml", {}, {}, "Cannot open messages.xml file"},
    {"update index", "{tmp}/kq/index.xml", {"-u", "{tmp}/kq"}, {}, "Error loading KQ index file..."},
    {"smbios.bin",
     "{tmp}/smbios.bin",
     {},
     {{"TAVIX_SMBIOS_DUMP", "{tmp}/smbios.bin"}},
     "WARNING: No SMBIOS data: the dump file {tmp}/smbios.bin cannot be read (a FIFO, not a regular file)."},
    {"physmem.image",
     "{tmp}/physmem.image",
     {},
     {{"TAVIX_PHYSMEM_IMAGE", "{tmp}/physmem.image"}},
     "WARNING: physical-memory image {tmp}/physmem.image line 0: cannot be opened (a FIFO, not a regular file)"},
    {"comparison rules",
     "{run}/data/deltaspec.xml",
     {"-v", "-r", "{earlier}"},
     {},
     "ERROR: DiffEngine returned exception code "},
    {"machine profile",
     "{profile}/sp.profile",
     {},
     {},
     "WARNING: profile {profile}/sp.profile cannot be read (a FIFO, not a regular file): the machine has no service "
     "processor."},
    {"device fixture",
     "{profile}/devices/sg0/inquiry.hex",
     {},
     {{"TAVIX_DEVICES", "{profile}/devices"}},
     "WARNING: device /dev/sg0 is left out: {profile}/devices/sg0/inquiry.hex is wrong (see the log)"},
};

class FifoReader : public ::testing::TestWithParam<TFifoCase> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }
  TempDir fTmp;
};

TEST_P(FifoReader, IsRefusedAtOnceNeverWaitedOn) {
  const TFifoCase& c = GetParam();
  const std::string run = fTmp.file("run");
  auto fill = [&](const std::string& text) {
    return Fill(Fill(Fill(text, "{profile}", kProfile), "{run}", run), "{tmp}", fTmp.path());
  };
  const std::string fifo = fill(c.fifo);
  tavixtest::MirrorTree(kDist, run, [&](const std::string& rel) { return run + "/" + rel != fifo; });
  ASSERT_EQ(0, ::mkdir(fTmp.file("kq").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir(fTmp.file("out").c_str(), 0700));
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << fifo;

  std::vector<std::string> args = {"-b", "-x", "-d", fTmp.file("out")};
  bool compares = false;
  for (const std::string& a : c.args) {
    compares = compares || a == "{earlier}";
    args.push_back(fill(Fill(a, "{earlier}", fTmp.file("earlier.xml.gz"))));
  }
  if (!compares)
    args.push_back("-text");
  if (compares) {
    // An earlier snapshot to compare with, from the unchanged run directory.
    ASSERT_EQ(0, ::mkdir(fTmp.file("first").c_str(), 0700));
    ChildResult first =
        tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", {"-b", "-d", fTmp.file("first")}, fTmp.path()));
    ASSERT_EQ(0, first.exitStatus) << tavixtest::Describe(first);
    ASSERT_EQ(0, ::rename((fTmp.file("first") + "/" + harvestertest::kResultName).c_str(),
                          fTmp.file("earlier.xml.gz").c_str()));
  }
  // The demo machine's own table, so the LED readers know the machine.
  ChildOptions options = harvestertest::DemoCopyOptions(run, args, fTmp.path(), fTmp.file("core.log"));
  for (const auto& e : c.env)
    options.env[e.first] = fill(e.second);
  // A reader that waited for a writer would be killed here, long after a
  // run of the demo machine has ended even on a loaded machine.
  options.timeoutSeconds = 90;
  ChildResult r = tavixtest::RunChild(options);
  EXPECT_FALSE(r.timedOut) << c.reader << " waited on the FIFO\n" << tavixtest::Describe(r);
  EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
  const std::string seen = ReadFile(fTmp.file("core.log")) + r.out;
  EXPECT_TRUE(Contains(seen, fill(c.logged))) << "expected " << fill(c.logged) << " in\n" << seen;
}

INSTANTIATE_TEST_SUITE_P(Readers, FifoReader, ::testing::ValuesIn(kFifoCases),
                         [](const ::testing::TestParamInfo<TFifoCase>& info) {
                           return harvestertest::TestName(info.param.reader);
                         });

class OutputNames : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
    ASSERT_EQ(0, ::mkdir(Out().c_str(), 0755));
  }
  std::string Out() const { return fTmp.file("out"); }
  ChildResult Run(const std::vector<std::string>& args) {
    return tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", args, fTmp.path()));
  }
  TempDir fTmp;
};

const std::string kBase = "Unknown_Unknown_" + kStamp;

TEST_F(OutputNames, APlantedLinkAtAReportNameLeavesItsTargetUntouched) {
  // The link names of the next run's reports, pointing at a file and a
  // directory the run must never write: the run passes them by.
  ASSERT_TRUE(WriteFile(fTmp.file("victim"), "keep"));
  ASSERT_EQ(0, ::mkdir(fTmp.file("elsewhere").c_str(), 0755));
  const struct {
    const char* name;
    const char* target;
    std::vector<std::string> args;
  } cases[] = {{".txt", "victim", {"-b", "-x", "-text", "-d"}},
               {"", "elsewhere", {"-b", "-x", "-v", "-d"}},
               {".xml.gz", "victim", {"-b", "-d"}}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = fTmp.file("out" + std::to_string(n++));
    ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
    const std::string link = out + "/" + kBase + c.name;
    ASSERT_EQ(0, ::symlink(fTmp.file(c.target).c_str(), link.c_str()));
    std::vector<std::string> args = c.args;
    args.push_back(out);
    ChildResult r = Run(args);
    EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    EXPECT_TRUE(Contains(r.out, "Files named " + kBase + " already exist; this run's are named " + kBase + "_2.\n"))
        << r.out;
    struct stat st;
    EXPECT_EQ(0, ::lstat((out + "/" + kBase + "_2" + c.name).c_str(), &st));
    EXPECT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ("keep", ReadFile(fTmp.file("victim")));
  EXPECT_EQ(0u, DirectoryEntries(fTmp.file("elsewhere")).size());
}

TEST_F(OutputNames, ASecondRunInTheSameSecondTakesTheNextFreeName) {
  // The fixed clock stands still, so the second run cannot take a later
  // time stamp: its files get a number before their extension.
  const std::vector<std::string> args = {"-b", "-v", "-text", "-d", Out()};
  ChildResult first = Run(args);
  ASSERT_EQ(0, first.exitStatus) << tavixtest::Describe(first);
  const std::string firstResult = ReadFile(Out() + "/" + kBase + ".xml.gz");
  const std::string firstText = ReadFile(Out() + "/" + kBase + ".txt");
  ASSERT_FALSE(firstResult.empty());

  ChildResult second = Run(args);
  ASSERT_EQ(0, second.exitStatus) << tavixtest::Describe(second);
  EXPECT_TRUE(Contains(second.out, "Files named " + kBase + " already exist; this run's are named " + kBase + "_2.\n"))
      << second.out;
  EXPECT_TRUE(Contains(second.out, "Writing XML data to file " + Out() + "/" + kBase + "_2.xml.gz\n"));
  EXPECT_EQ(firstResult, ReadFile(Out() + "/" + kBase + ".xml.gz"));
  EXPECT_EQ(firstText, ReadFile(Out() + "/" + kBase + ".txt"));
  for (const char* name : {"_2.xml.gz", "_2.txt", "_2/index.html"}) {
    struct stat st;
    EXPECT_EQ(0, ::stat((Out() + "/" + kBase + name).c_str(), &st)) << name;
  }
  // Nothing half-made is left beside them.
  for (const std::string& entry : DirectoryEntries(Out()))
    EXPECT_FALSE(Contains(entry, ".partial.")) << entry;
}

TEST_F(OutputNames, ARefusedCommandLineMakesNoDirectoryAndNoFile) {
  const std::string missing = fTmp.file("new");
  const std::vector<std::vector<std::string>> refused = {
      {"-b", "-x", "-c", "-d", missing + "/out"},                          // no report at all
      {"-b", "-dumpxml", "-x", "-v", "-c", "-d", missing},                 // -dumpxml with -x
      {"-b", "-r", "{tmp}/earlier.xml.gz", "-text", "-c", "-d", missing}}; // -r without -v
  for (std::vector<std::string> args : refused) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    for (std::string& a : args)
      a = Fill(a, "{tmp}", fTmp.path());
    ChildResult r = Run(args);
    EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
    struct stat st;
    EXPECT_NE(0, ::lstat(missing.c_str(), &st)) << "made " << missing;
  }
  EXPECT_EQ(0u, DirectoryEntries(Out()).size());
}

} // namespace
