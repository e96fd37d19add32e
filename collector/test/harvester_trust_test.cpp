// Runs of root that would load code another user of the machine put where
// the run takes it from, or can change there, tried as that user would: a
// run directory anyone may write with her plug-in and provider in it, a
// run directory of root's below a directory of hers or with a library of
// hers in it, and an FTP library of
// root's below a directory of hers, also while she swaps it with her own
// in a loop. Her code never runs, and the console says why once.
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/FtpServer.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::CountOf;
using tavixtest::Fill;
using tavixtest::TempDir;

namespace {

// What the planted library leaves in the working directory when it runs.
const char kMark[] = "planted-code-ran";

class TrustedCode : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "another user's directories and a run of root need administrator rights";
    // The other user reaches what is laid out for her.
    ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(Out().c_str(), 0755));
    fCode = tavixtest::ReadFile(PLANTED_CODE);
    ASSERT_FALSE(fCode.empty()) << PLANTED_CODE;
  }

  std::string Out() const { return fTmp.file("out"); }
  bool Marked() const { return ::access(fTmp.file(kMark).c_str(), F_OK) == 0; }

  // As the other user: `steps`, with her copy of the planted library at
  // each of `paths` first.
  bool AsHer(const std::vector<std::string>& paths, const std::function<bool()>& steps = nullptr) {
    std::string why;
    const bool done = tavixtest::RunAsUser(
        kNobody, kNobody, {},
        [&] {
          for (const std::string& path : paths)
            if (!tavixtest::WriteFile(path, fCode))
              return false;
          return !steps || steps();
        },
        why);
    EXPECT_TRUE(done) << why;
    return done;
  }

  TempDir fTmp;
  std::string fCode;
};

// Where the run directory lies and who may write it; {tmp} is the test's
// directory, of root's.
enum class ERunDir {
  eWritableByAll,     // {tmp}/run, mode 0777, her plug-in and provider in it
  eBelowHerDirectory, // {tmp}/home/run, root's, in her {tmp}/home
  eHerLibraryInIt     // {tmp}/run, root's, its libpoststat.pi.so hers, her code in it
};

struct TRunDirCase {
  const char* name;
  ERunDir dir;
  const char* program;
  std::vector<std::string> args;
  const char* said;
};

void PrintTo(const TRunDirCase& c, std::ostream* os) { *os << c.name; }

class RefusedRunDirectory : public TrustedCode, public ::testing::WithParamInterface<TRunDirCase> {};

TEST_P(RefusedRunDirectory, LoadsNothingAndSaysWhyOnce) {
  const TRunDirCase& c = GetParam();
  std::string run = fTmp.file("run");
  if (c.dir == ERunDir::eWritableByAll) {
    tavixtest::MirrorTree(kDist, run);
    ASSERT_EQ(0, ::chmod(run.c_str(), 0777));
    ASSERT_TRUE(AsHer({run + "/libzz.pi.so", run + "/libzz.nsp.so"}));
  } else if (c.dir == ERunDir::eHerLibraryInIt) {
    tavixtest::MirrorTree(kDist, run);
    // The mirror's files are links to the build's: hers is a file apart.
    const std::string library = run + "/libpoststat.pi.so";
    ASSERT_EQ(0, ::unlink(library.c_str()));
    ASSERT_TRUE(tavixtest::WriteFile(library, ""));
    ASSERT_EQ(0, ::chown(library.c_str(), kNobody, kNobody));
    ASSERT_TRUE(AsHer({library}));
  } else {
    const std::string home = fTmp.file("home");
    ASSERT_EQ(0, ::mkdir(home.c_str(), 0755));
    run = home + "/run";
    tavixtest::MirrorTree(kDist, run);
    ASSERT_EQ(0, ::chown(home.c_str(), kNobody, kNobody));
  }
  std::vector<std::string> args = c.args;
  for (std::string& a : args)
    a = Fill(a, "{out}", Out());
  ChildResult r = tavixtest::RunChild(HarvesterOptions(run + "/" + c.program, args, fTmp.path()));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const std::string said = Fill(c.said, "{tmp}", fTmp.path());
  EXPECT_EQ(1u, CountOf(r.out, said)) << "expected once: " << said << "in\n" << r.out;
  EXPECT_FALSE(Contains(r.out, "Copying Schema")) << r.out;
  EXPECT_FALSE(Contains(r.out, "completed successfully")) << r.out;
  EXPECT_FALSE(Marked()) << "her code ran as root";
  EXPECT_TRUE(DirectoryEntries(Out()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dirs, RefusedRunDirectory,
    ::testing::Values(TRunDirCase{"HarvesterFromADirectoryAnyoneMayWrite",
                                  ERunDir::eWritableByAll,
                                  "harvester",
                                  {"-b", "-d", "{out}"},
                                  "ERROR: Program directory refused: {tmp}/run can be written by other users.\n"},
                      TRunDirCase{"ProbeshellFromADirectoryAnyoneMayWrite",
                                  ERunDir::eWritableByAll,
                                  "probeshell",
                                  {"tests"},
                                  "ERROR: Program directory refused: {tmp}/run can be written by other users.\n"},
                      TRunDirCase{"HarvesterFromBelowAnotherUsersDirectory",
                                  ERunDir::eBelowHerDirectory,
                                  "harvester",
                                  {"-b", "-d", "{out}"},
                                  "ERROR: Program directory refused: {tmp}/home belongs to another user.\n"},
                      TRunDirCase{"ProbeshellFromBelowAnotherUsersDirectory",
                                  ERunDir::eBelowHerDirectory,
                                  "probeshell",
                                  {"tests"},
                                  "ERROR: Program directory refused: {tmp}/home belongs to another user.\n"},
                      TRunDirCase{"HarvesterWithALibraryOfAnotherUsersInIt",
                                  ERunDir::eHerLibraryInIt,
                                  "harvester",
                                  {"-b", "-d", "{out}"},
                                  "ERROR: Program directory refused: {tmp}/run/libpoststat.pi.so belongs to another "
                                  "user.\n"}),
    [](const ::testing::TestParamInfo<TRunDirCase>& info) { return std::string(info.param.name); });

// Her loop that swaps two of her entries while the test runs, until the
// test says stop (also when it fails). It has begun once `started`, which
// she makes, is there: no run of the test may start before, or her copy of
// the test would hold that run's output open.
class TSwapper {
public:
  TSwapper(const std::string& a, const std::string& b, const std::string& started, const std::string& stop)
      : fStop(stop) {
    fThread = std::thread([this, a, b, started] {
      fSwapped = tavixtest::RunAsUser(
          kNobody, kNobody, {},
          [&] {
            const int mark = ::open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (mark < 0)
              return false;
            ::close(mark);
            unsigned swaps = 0;
            while (::access(fStop.c_str(), F_OK) != 0)
              if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            return swaps > 0;
          },
          fWhy);
      fDone = true;
    });
    while (!fDone && ::access(started.c_str(), F_OK) != 0)
      ::usleep(1000);
  }
  // True when she swapped at all.
  bool Stop() {
    if (fThread.joinable()) {
      tavixtest::WriteFile(fStop, "");
      fThread.join();
    }
    return fSwapped;
  }
  ~TSwapper() { Stop(); }
  const std::string& Why() const { return fWhy; }

private:
  std::string fStop;
  std::thread fThread;
  bool fSwapped = false;
  std::atomic<bool> fDone{false};
  std::string fWhy;
};

TEST_F(TrustedCode, AnFtpLibraryBelowAnotherUsersDirectoryIsNeverLoadedNorWhileSwapped) {
  // Her "att" holds root's "lib" with root's copy of the library, and her
  // own "mine" with hers.
  const std::string att = fTmp.file("att");
  ASSERT_EQ(0, ::mkdir(att.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((att + "/lib").c_str(), 0755));
  const std::string library = att + "/lib/libcurl.so.4";
  ASSERT_TRUE(tavixtest::WriteFile(library, fCode));
  ASSERT_EQ(0, ::chmod(library.c_str(), 0644));
  ASSERT_EQ(0, ::chown(att.c_str(), kNobody, kNobody));
  ASSERT_TRUE(AsHer({}, [&] {
    return ::mkdir((att + "/mine").c_str(), 0755) == 0 && tavixtest::WriteFile(att + "/mine/libcurl.so.4", fCode);
  }));
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-t", "-d", Out()}, fTmp.path());
  options.env["TAVIX_CURL_LIBRARY"] = library;
  options.env["TAVIX_FTP_HOST"] = "127.0.0.1";
  options.env["TAVIX_FTP_PORT"] = std::to_string(tavixtest::ClosedPort());
  options.env["TAVIX_UPLOAD_CONFIG"] = fTmp.file("no-upload.conf");
  options.env["TAVIX_TEST_UPLOAD_WAIT_MS"] = "1";
  options.env["no_proxy"] = "*";
  const std::string said = "WARNING: The FTP library " + library + " named by TAVIX_CURL_LIBRARY is refused: " + att +
                           " belongs to another user; libcurl.so.4 is used instead.\n";
  auto expectRefused = [&](const char* when) {
    SCOPED_TRACE(when);
    ChildResult r = tavixtest::RunChild(options);
    EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
    EXPECT_EQ(1u, CountOf(r.out, said)) << "expected once: " << said << "in\n" << r.out;
    EXPECT_FALSE(Marked()) << "her code ran as root";
    return r.exited && CountOf(r.out, said) == 1 && !Marked();
  };
  ASSERT_TRUE(expectRefused("as it lies"));
  // While she swaps "lib" and "mine" as fast as she can: the check of the
  // file and its own directory alone, and the load by name after it, let
  // her in within some sixteen runs.
  TSwapper swapper(att + "/lib", att + "/mine", att + "/swapping", fTmp.file("stop"));
  for (int run = 0; run < 16; ++run)
    if (!expectRefused(("swapped, run " + std::to_string(run)).c_str()))
      break;
  EXPECT_TRUE(swapper.Stop()) << "she never swapped: " << swapper.Why();
}

} // namespace
