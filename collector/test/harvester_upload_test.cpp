// The upload of the result file (-t) to a real FTP server on 127.0.0.1,
// run as a user would: its warning, the cancel window (shortened through
// TAVIX_TEST_UPLOAD_WAIT_MS, never slept through), the transfer and every
// way it can fail.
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
    FtpServerOptions options;
    options.password = kPassword;
    fServer.reset(new FtpServer(options));
    if (!fServer->Started())
      GTEST_SKIP() << "no FTP server for the test: " << fServer->StartError();
    fOut = fTmp.file("out");
    ASSERT_EQ(0, ::mkdir(fOut.c_str(), 0755));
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
      options.env[kv.first] =
          Fill(Fill(kv.second, "{tmp}", fTmp.path()), "{closed}", std::to_string(tavixtest::ClosedPort()));
    return options;
  }

  void ExpectNothingArrived() { EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(fServer->Root())); }

  void ExpectPasswordNeverShown(const ChildResult& r) {
    EXPECT_FALSE(Contains(r.out, kPassword)) << r.out;
    EXPECT_FALSE(Contains(tavixtest::ReadFile(fTmp.file("core.log")), kPassword));
  }

  TempDir fTmp;
  std::unique_ptr<FtpServer> fServer;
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
}

struct TFailureCase {
  const char* name;
  std::map<std::string, std::string> env; // {tmp}, {closed} filled in
  std::string stdinText;
  std::string tail; // after the warning
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class HarvesterUploadFails : public HarvesterUpload, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(HarvesterUploadFails, EndsTheRunWithStatusOne) {
  const TFailureCase& c = GetParam();
  ChildOptions options = Upload(c.env);
  options.stdinText = c.stdinText;
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(EndsWith(r.out, kWarning + c.tail)) << "expected the end\n" << kWarning + c.tail << "\nin\n" << r.out;
  EXPECT_FALSE(Contains(r.out, "TAVIX capture completed successfully"));
  ExpectNothingArrived();
  ExpectPasswordNeverShown(r);
  // The result file itself was written before the upload and stays.
  EXPECT_TRUE(DirectoryEntries(fOut) == std::vector<std::string>{kResultName}) << fOut;
}

std::string ThrownText(int status) { return NQORVTAVIX20::TTAVIXException(status).what(); }

INSTANTIATE_TEST_SUITE_P(Cases, HarvesterUploadFails,
                         ::testing::Values(
                             // A key already waiting cancels at the first poll, before any dot.
                             TFailureCase{"KeyWaitingCancels", {}, "x", "\nUpload cancelled.\n"},
                             TFailureCase{"LoginRefused",
                                          {{"TAVIX_FTP_PASSWORD", "wrong"}},
                                          "",
                                          "..........\n"
                                          "Transferring collected data to QORV Service.\nTransfer failed.\n"},
                             TFailureCase{"ServerUnreachable",
                                          {{"TAVIX_FTP_PORT", "{closed}"}},
                                          "",
                                          "..........\n"
                                          "Transferring collected data to QORV Service.\n"
                                          "ERROR: Couldn't connect to QORV Service.\n"},
                             TFailureCase{"CurlMissing",
                                          {{"TAVIX_CURL_LIBRARY", "{tmp}/missing/libcurl.so.4"}},
                                          "",
                                          "..........\n"
                                          "Transferring collected data to QORV Service.\n"
                                          "ERROR: Couldn't load curl library, verify that libcurl.so is installed.\n"},
                             // Any other status of the transfer: a port out of range is a bad
                             // setting.
                             TFailureCase{"BadSetting",
                                          {{"TAVIX_FTP_PORT", "0"}},
                                          "",
                                          "..........\n"
                                          "Transferring collected data to QORV Service.\n"
                                          "ERROR: FTPFile threw exception " +
                                              ThrownText(3) + ".\n"}),
                         [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.name; });

TEST_F(HarvesterUpload, KeyPressedDuringTheWindowCancelsAtTheNextPoll) {
  // A key typed on the terminal after the third dot; each pause is long
  // enough for the test to type before the window is over.
  ChildOptions options = Upload({{"TAVIX_TEST_UPLOAD_WAIT_MS", "300"}});
  options.usePty = true;
  ChildProcess child(options);
  ASSERT_TRUE(child.Started()) << child.StartError();
  ASSERT_TRUE(child.WaitForOutput(kStars + std::string("..."), 60)) << child.Output();
  child.Write("\n");
  ChildResult r = child.Wait(30);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const size_t window = r.out.rfind(kStars);
  const size_t cancelled = r.out.find("\nUpload cancelled.\n", window);
  ASSERT_NE(std::string::npos, cancelled) << r.out;
  std::string dots;
  for (char c : r.out.substr(window + sizeof kStars - 1, cancelled - window - (sizeof kStars - 1)))
    if (c == '.')
      dots += c;
  EXPECT_GE(dots.size(), 3u) << r.out;
  EXPECT_LT(dots.size(), 10u) << r.out;
  EXPECT_FALSE(Contains(r.out, "Transferring")) << r.out;
  ExpectNothingArrived();
}

} // namespace
