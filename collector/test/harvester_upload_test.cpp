// The upload of the result file (-t) to a real FTP server on 127.0.0.1,
// run as a user would: its warning, the cancel window (shortened through
// TAVIX_TEST_UPLOAD_WAIT_MS or paced by the test, never slept through), the
// transfer and every way it can fail, each with its cause on the console.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/TAVIXException.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/FtpServer.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildProcess;
using tavixtest::ChildResult;
using tavixtest::FtpServer;
using tavixtest::FtpServerOptions;
using tavixtest::TempDir;

namespace {

// Never to be seen on the console or in any log.
const char kPassword[] = "Pw-never-shown-42";
const char kStars[] = "                              ***************\n";
const std::string kWarning = std::string("\n\n") + kStars +
                             "Attempted data upload to QORV by means of an unencrypted channel will\n"
                             "proceed in 10 seconds.  Press any key to cancel the attempted upload.\n" +
                             kStars;
const std::string kWindow = kWarning + "..........\nTransferring collected data to QORV Service.\n";

using tavixtest::EndsWith;
using tavixtest::Fill;

class HarvesterUpload : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
    StartServer(FtpServerOptions());
    fOut = fTmp.file("out");
    ASSERT_EQ(0, ::mkdir(fOut.c_str(), 0755));
    // A file the loader takes for no library at all.
    ASSERT_TRUE(tavixtest::WriteFile(fTmp.file("libnotcurl.so"), std::string(256, 'x')));
  }

  void StartServer(FtpServerOptions options) {
    options.password = kPassword;
    fServer.reset(new FtpServer(options));
    if (!fServer->Started())
      GTEST_SKIP() << "no FTP server for the test: " << fServer->StartError();
  }

  // {tmp}, {port} (the server's), {closed} (a port nobody listens on),
  // {silent} (a port that takes connections and never answers) and
  // {result} (the result file) filled in.
  std::string Filled(const std::string& text) {
    std::string out = Fill(text, "{tmp}", fTmp.path());
    out = Fill(out, "{port}", std::to_string(fServer->Port()));
    out = Fill(out, "{closed}", std::to_string(fClosedPort));
    out = Fill(out, "{silent}", std::to_string(fSilent.Port()));
    return Fill(out, "{result}", fOut + "/" + kResultName);
  }

  // harvester -b -t into {out}, to the test's server; the settings file
  // named does not exist, so only the environment counts.
  ChildOptions Upload(const std::map<std::string, std::string>& env = {}) {
    ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-t", "-d", fOut}, fTmp.path());
    options.env["TAVIX_FTP_HOST"] = "127.0.0.1";
    options.env["TAVIX_FTP_PORT"] = std::to_string(fServer->Port());
    options.env["TAVIX_FTP_USER"] = "tavix";
    options.env["TAVIX_FTP_PASSWORD"] = kPassword;
    options.env["TAVIX_UPLOAD_CONFIG"] = fTmp.file("no-upload.conf");
    options.env["TAVIX_TEST_UPLOAD_WAIT_MS"] = "1";
    options.env["TAVIX_LOGFILE"] = fTmp.file("core.log");
    options.env["TAVIX_LOGLEVEL"] = "4";
    options.env["no_proxy"] = "*";
    for (const auto& kv : env)
      options.env[kv.first] = Filled(kv.second);
    return options;
  }

  void ExpectNothingArrived() { EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(fServer->Root())); }

  void ExpectPasswordNeverShown(const ChildResult& r) {
    EXPECT_FALSE(Contains(r.out, kPassword)) << r.out;
    EXPECT_FALSE(Contains(tavixtest::ReadFile(fTmp.file("core.log")), kPassword));
  }

  TempDir fTmp;
  std::unique_ptr<FtpServer> fServer;
  int fClosedPort = tavixtest::ClosedPort();
  tavixtest::SilentServer fSilent;
  std::string fOut;
};

TEST_F(HarvesterUpload, ArrivesByteForByteWhenTheWindowPassesWithoutAKey) {
  // Standard input is at its end from the start: that is no key press.
  ChildResult r = tavixtest::RunChild(Upload());
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(EndsWith(r.out, kWindow + "Transfer complete.\n" + kBatchSuccess)) << r.out;
  const std::string sent = tavixtest::ReadFile(fOut + "/" + kResultName);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(fServer->Root()));
  EXPECT_TRUE(sent == tavixtest::ReadFile(fServer->Root() + "/" + kResultName)) << "the copy differs";
  ExpectPasswordNeverShown(r);
  // The shortened cancel window is said before it opens, and kept in the
  // snapshot's log.
  const std::string settings =
      "Test settings in force: TAVIX_TEST_LOCAL_TIME=" + std::string(kFixedTime) + ", TAVIX_TEST_UPLOAD_WAIT_MS=1.";
  EXPECT_EQ(1u, tavixtest::CountOf(r.out, "Test settings in force: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\n" + settings + "\nAdding QORV TAVIX log entries")) << r.out;
  EXPECT_TRUE(Contains(tavixtest::ReadFile(fTmp.file("core.log")), " Warning: " + settings + "\n"));
}

// A library the setting names that someone else could have put there is
// not loaded: one console line says so, and the default library uploads.
TEST_F(HarvesterUpload, LibraryOfAnUntrustedFileIsReplacedByTheDefault) {
  ChildResult r = tavixtest::RunChild(Upload({{"TAVIX_CURL_LIBRARY", "libcurl.so.4"}}));
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(EndsWith(r.out, kWindow +
                                  "WARNING: The FTP library libcurl.so.4 named by TAVIX_CURL_LIBRARY is not an "
                                  "absolute path; libcurl.so.4 is used instead.\n"
                                  "Transfer complete.\n" +
                                  kBatchSuccess))
      << r.out;
  EXPECT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(fServer->Root()));
}

struct TFailureCase {
  const char* name;
  std::map<std::string, std::string> env; // filled in as HarvesterUpload::Filled does
  std::string stdinText;
  std::string tail; // after the warning; filled in too
  bool fullServer = false;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class HarvesterUploadFails : public HarvesterUpload, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(HarvesterUploadFails, SaysWhyAndEndsTheRunWithStatusOne) {
  const TFailureCase& c = GetParam();
  if (c.fullServer) {
    FtpServerOptions full;
    full.full = true;
    StartServer(full);
  }
  ChildOptions options = Upload(c.env);
  options.stdinText = c.stdinText;
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const std::string tail = kWarning + Filled(c.tail);
  EXPECT_TRUE(EndsWith(r.out, tail)) << "expected the end\n" << tail << "\nin\n" << r.out;
  EXPECT_FALSE(Contains(r.out, "TAVIX capture completed successfully"));
  ExpectNothingArrived();
  ExpectPasswordNeverShown(r);
  // The result file itself was written before the upload and stays.
  EXPECT_TRUE(DirectoryEntries(fOut) == std::vector<std::string>{kResultName}) << fOut;
}

std::string ThrownText(int status) { return NQORVTAVIX20::TTAVIXException(status).what(); }

const char kTransferring[] = "..........\nTransferring collected data to QORV Service.\n";
const std::string kStays = " The result file stays at {result}.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HarvesterUploadFails,
    ::testing::Values(
        // A key already waiting cancels at the first poll, before any dot.
        TFailureCase{"KeyWaitingCancels", {}, "x", "\nUpload cancelled.\n"},
        TFailureCase{"LoginRefused",
                     {{"TAVIX_FTP_PASSWORD", "wrong"}},
                     "",
                     kTransferring +
                         std::string("Transfer failed.\n"
                                     "Upload to ftp://127.0.0.1:{port} failed: login refused (530).") +
                         kStays},
        TFailureCase{"NoSuchDirectory",
                     {{"TAVIX_FTP_UPLOAD_DIR", "missing"}},
                     "",
                     kTransferring +
                         std::string("Transfer failed.\n"
                                     "Upload to ftp://127.0.0.1:{port} failed: no such directory (550).") +
                         kStays},
        TFailureCase{"ServerFull",
                     {},
                     "",
                     kTransferring +
                         std::string("Transfer failed.\n"
                                     "Upload to ftp://127.0.0.1:{port} failed: server full (552).") +
                         kStays,
                     true},
        TFailureCase{"ServerUnreachable",
                     {{"TAVIX_FTP_PORT", "{closed}"}},
                     "",
                     kTransferring +
                         std::string("ERROR: Couldn't connect to QORV Service.\n"
                                     "Upload to ftp://127.0.0.1:{closed} failed: connection refused.") +
                         kStays},
        // Connected, then not a word: given up after the response time-out
        // as a stalled transfer, not as a failed connection.
        TFailureCase{
            "ServerStalls",
            {{"TAVIX_FTP_PORT", "{silent}"}, {"TAVIX_FTP_CONNECT_TIMEOUT", "2"}, {"TAVIX_FTP_RESPONSE_TIMEOUT", "2"}},
            "",
            kTransferring +
                std::string("Transfer failed.\n"
                            "Upload to ftp://127.0.0.1:{silent} failed: stalled transfer: the server "
                            "stopped answering.") +
                kStays},
        TFailureCase{"CurlUnusable",
                     {{"TAVIX_CURL_LIBRARY", "{tmp}/libnotcurl.so"}},
                     "",
                     kTransferring +
                         std::string("ERROR: Couldn't load curl library, verify that libcurl.so is installed.\n"
                                     "Cannot load the FTP library '{tmp}/libnotcurl.so': "
                                     "{tmp}/libnotcurl.so: invalid ELF header.") +
                         kStays},
        // Any other status of the transfer: a port out of range is a bad
        // setting.
        TFailureCase{"BadSetting",
                     {{"TAVIX_FTP_PORT", "0"}},
                     "",
                     kTransferring + std::string("ERROR: FTPFile threw exception ") + ThrownText(3) +
                         ".\nUpload setting 'port' must be a number from 1 to 65535." + kStays}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.name; });

// What befalls the terminal in the window before the key is typed.
enum class EBeforeKey {
  eNothing,
  // Stopped and continued, as Ctrl-Z and fg do: SIGSTOP, since a run that
  // leads its own session, as here, is never stopped by SIGTSTP. In
  // between, the shell puts its line mode back.
  eStopAndContinue,
  // Put back into line mode by someone else (stty from another terminal):
  // the key is echoed, and the next poll hands it over.
  eLineMode
};

struct TKeyCase {
  const char* name;
  EBeforeKey before;
  const char* seen; // between the warning and "Upload cancelled."
};

void PrintTo(const TKeyCase& c, std::ostream* os) { *os << c.name; }

class HarvesterUploadKey : public HarvesterUpload, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(HarvesterUploadKey, CancelsAtTheNextPollAndTheTerminalIsAsBefore) {
  // Two pauses pass; one key, without Enter, is typed during the third, and
  // is there to be read before the pause ends; the fourth poll finds it:
  // three dots. Without -b the run ends at the key prompt, where the
  // terminal is seen as it was before the window.
  const TKeyCase& c = GetParam();
  TUploadPace pace;
  ASSERT_TRUE(pace.Made());
  ChildOptions options = Upload();
  pace.Give(options);
  options.argv.erase(std::find(options.argv.begin(), options.argv.end(), "-b"));
  options.usePty = true;
  ChildProcess child(options);
  pace.ChildStarted();
  ASSERT_TRUE(child.Started()) << child.StartError();
  struct termios before, during;
  ASSERT_TRUE(child.TerminalMode(before));
  for (int pause = 0; pause < 2; ++pause) {
    ASSERT_TRUE(pace.AwaitPause()) << child.Output();
    ASSERT_TRUE(pace.EndPause());
  }
  ASSERT_TRUE(pace.AwaitPause()) << child.Output();
  // Keys one by one, not echoed.
  ASSERT_TRUE(child.TerminalMode(during));
  EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO));
  if (c.before == EBeforeKey::eStopAndContinue) {
    child.Signal(SIGSTOP);
    ASSERT_TRUE(child.WaitForStop(60)) << child.Output();
    ASSERT_TRUE(child.SetTerminalMode(before));
    child.Signal(SIGCONT);
    // Keys one by one again before the pause ends.
    for (int wait = 0; wait < 12000 && child.TerminalMode(during) && (during.c_lflag & (ICANON | ECHO)); ++wait)
      ::usleep(5000);
    ASSERT_EQ(0u, during.c_lflag & (ICANON | ECHO));
  }
  if (c.before == EBeforeKey::eLineMode) {
    // All the run wrote up to the pause is read, so the key's echo is the
    // one more "x".
    ASSERT_TRUE(child.WaitForOutput(kWarning + "..", 60)) << child.Output();
    ASSERT_TRUE(child.SetTerminalMode(before));
    const size_t echoed = static_cast<size_t>(std::count(child.Output().begin(), child.Output().end(), 'x'));
    child.Write("x");
    ASSERT_TRUE(child.WaitForOutput("x", 60, echoed + 1)) << child.Output();
  } else {
    child.Write("x");
    ASSERT_TRUE(child.WaitForTerminalInput(60)) << child.Output();
  }
  ASSERT_TRUE(pace.EndPause());
  ChildResult r;
  EXPECT_TRUE(TerminalGivenBackAtTheKeyPrompt(child, before, r)) << child.Output();
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(Contains(r.out, kStars + std::string(c.seen) + "\nUpload cancelled.\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Transferring")) << r.out;
  ExpectNothingArrived();
}

INSTANTIATE_TEST_SUITE_P(Cases, HarvesterUploadKey,
                         ::testing::Values(TKeyCase{"Key", EBeforeKey::eNothing, "..."},
                                           TKeyCase{"KeyAfterAStopAndContinue", EBeforeKey::eStopAndContinue, "..."},
                                           TKeyCase{"KeyAfterLineModeWasSet", EBeforeKey::eLineMode, "..x."}),
                         [](const ::testing::TestParamInfo<TKeyCase>& info) { return info.param.name; });

// A quit typed on the terminal (Ctrl and backslash), a hang-up or a
// termination during the window ends the run by its signal, the terminal
// as it was before the window.
class HarvesterUploadEnded : public HarvesterUpload, public ::testing::WithParamInterface<int> {};

TEST_P(HarvesterUploadEnded, BySignalInTheWindowGivesTheTerminalBack) {
  TUploadPace pace;
  ASSERT_TRUE(pace.Made());
  ChildOptions options = Upload();
  pace.Give(options);
  options.usePty = true;
  ChildProcess child(options);
  pace.ChildStarted();
  ASSERT_TRUE(child.Started()) << child.StartError();
  struct termios before, after;
  ASSERT_TRUE(child.TerminalMode(before));
  // The terminal held open past the child's end, to be looked at then.
  const int terminal = ::open(("/proc/" + std::to_string(child.Pid()) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_LE(0, terminal);
  ASSERT_TRUE(pace.AwaitPause()) << child.Output();
  if (GetParam() == SIGQUIT)
    child.Write("\x1c");
  else
    child.Signal(GetParam());
  for (int wait = 0; wait < 6000 && child.Running(); ++wait)
    ::usleep(5000);
  EXPECT_EQ(0, ::tcgetattr(terminal, &after));
  ::close(terminal);
  const ChildResult r = child.Wait(30);
  EXPECT_EQ(GetParam(), r.termSignal) << tavixtest::Describe(r);
  EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
  ExpectNothingArrived();
}

INSTANTIATE_TEST_SUITE_P(Signals, HarvesterUploadEnded, ::testing::Values(SIGQUIT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGQUIT  ? "Quit"
                                              : info.param == SIGHUP ? "HangUp"
                                                                     : "Termination");
                         });

} // namespace
