// The interactive shell at the end of a run (TAVIX_PORTABLE_INTERACTIVE),
// driven as a user would drive it, and the copy to removable media.
//
// Removable media are stood in for by the directories of TAVIX_MEDIA_ROOT
// (each subdirectory is one medium, "mounting" hands out the directory
// itself): the menu, the choice and the copies are the program's own, but
// real mounting and unmounting of devices are not tested here. The viewer
// is /bin/cat (TAVIX_EDITOR), so "view" shows the report and returns. The
// consumers are stand-ins that write a small report where the real ones
// would.
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/FtpServer.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using NQORVTAVIX20::TCIMValue;
using tavixtest::ChildOptions;
using tavixtest::ChildProcess;
using tavixtest::ChildResult;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

const std::string kBase = "Unknown_Unknown_" + kStamp;
const char kPrompt[] = "\nPlease enter a command. (Type 'help' for commands)\n> ";
const char kHelp[] = "\n"
                     "Commands:\n"
                     "  view - View TAVIX results.\n"
                     "         (Note: To exit viewer, type \":x\" then press enter.)\n"
                     "  copy - Copy TAVIX results to removable media.\n"
                     "  ftp  - FTP TAVIX results to 127.0.0.1.\n"
                     "  exit - Quit program.\n"
                     "         (Note: This will reboot the system.)\n"
                     "  help - Display this help message.\n";
const char kMenu[] = "\nPlease select a destination device:\n\n"
                     "0] <Abort Copy>\n"
                     "1] stickA\n"
                     "2] stickB\n"
                     "\n> ";
const char kStars[] = "                              ***************\n";
const std::string kUploadWindow = std::string("\n\n") + kStars +
                                  "Attempted data upload to QORV by means of an unencrypted channel will\n"
                                  "proceed in 10 seconds.  Press any key to cancel the attempted upload.\n" +
                                  kStars + "..........\nTransferring collected data to QORV Service.\n";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
    ++n;
  return n;
}

using tavixtest::EndsWith;
using tavixtest::Fill;

// A run directory with the stand-in consumers, laid out once.
std::string FakeConsumerDist(const TempDir& tmp) {
  const std::string dist = tmp.file("dist");
  tavixtest::MirrorTree(kDist, dist, [](const std::string& rel) { return rel.find(".nsc.so") == std::string::npos; });
  tavixtest::MirrorTree(FAKE_CONSUMER_DIR, dist);
  return dist;
}

// An earlier result file of a system of this collector's version, for the
// runs that read one (and so need no administrator rights).
void WriteEarlierResult(const std::string& path) {
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns = SchemaNamespace();
  tavixtest::AddInstance(ns, "QORVEX_DataSource", {{"Name", TCIMValue("Harvester")}, {"MajorVersion", TCIMValue("2")}});
  ASSERT_TRUE(WriteResultFile(ns, path));
}

// The interactive environment every run of this file has.
ChildOptions ShellRun(const std::string& dist, const std::vector<std::string>& args, const TempDir& tmp) {
  ChildOptions options = HarvesterOptions(dist + "/harvester", args, tmp.path());
  options.env["TAVIX_PORTABLE_INTERACTIVE"] = "";
  options.env["TAVIX_EDITOR"] = "/bin/cat";
  options.env["TAVIX_MEDIA_ROOT"] = tmp.file("media");
  options.env["TAVIX_FTP_HOST"] = "127.0.0.1";
  options.env["TAVIX_UPLOAD_CONFIG"] = tmp.file("no-upload.conf");
  options.env["TAVIX_TEST_UPLOAD_WAIT_MS"] = "1";
  options.env["no_proxy"] = "*";
  options.env["SHELL"] = "/bin/sh";
  return options;
}

void MakeMedia(const TempDir& tmp) {
  ASSERT_EQ(0, ::mkdir(tmp.file("media").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(tmp.file("media/stickA").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(tmp.file("media/stickB").c_str(), 0755));
}

// One exchange with the shell: what the user types, and all that the
// console shows in answer until the program waits again (the terminal's
// echo of the typed line first).
class TDialogue {
public:
  explicit TDialogue(ChildProcess& child) : fChild(child) {}

  ::testing::AssertionResult Say(const std::string& typed, const std::string& answer) {
    const size_t start = fChild.Output().size();
    const std::string expected = typed + answer;
    const size_t seen = CountOf(fChild.Output(), answer);
    fChild.Write(typed);
    if (!fChild.WaitForOutput(answer, 30, seen + 1))
      return ::testing::AssertionFailure() << "after typing '" << typed << "' no\n"
                                           << answer << "\nin\n"
                                           << fChild.Output().substr(start);
    const std::string got = fChild.Output().substr(start);
    if (got != expected)
      return ::testing::AssertionFailure() << "after typing '" << typed << "' expected\n"
                                           << expected << "\ngot\n"
                                           << got;
    return ::testing::AssertionSuccess();
  }

private:
  ChildProcess& fChild;
};

bool IsAdministrator() { return ::geteuid() == 0; }

TEST(HarvesterShell, AUserSession) {
  if (!IsAdministrator())
    GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  tavixtest::FtpServer server;
  if (!server.Started())
    GTEST_SKIP() << "no FTP server for the test: " << server.StartError();
  TempDir tmp;
  MakeMedia(tmp);
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ChildOptions options = ShellRun(FakeConsumerDist(tmp), {"-b", "-v", "-text", "-d", out}, tmp);
  options.env["TAVIX_FTP_PORT"] = std::to_string(server.Port());
  options.env["TAVIX_FTP_USER"] = "tavix";
  options.env["TAVIX_FTP_PASSWORD"] = "secret";
  options.env["PS1"] = "$ ";
  options.usePty = true;
  ChildProcess child(options);
  ASSERT_TRUE(child.Started()) << child.StartError();

  // The run ends in the shell instead of its completion message.
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();
  EXPECT_TRUE(EndsWith(child.Output(), "Writing Text report file " + out + "/" + kBase + ".txt\n" + kHelp + kPrompt))
      << child.Output();
  EXPECT_FALSE(Contains(child.Output(), "TAVIX capture completed successfully"));

  TDialogue user(child);
  EXPECT_TRUE(user.Say("help\n", std::string(kHelp) + kPrompt));
  EXPECT_TRUE(user.Say("view\n", std::string("Fake text report\n") + kPrompt));
  EXPECT_TRUE(user.Say("view now\n", std::string(kHelp) + "\nInvalid arguments.\n" + kPrompt));
  EXPECT_TRUE(user.Say("\n", std::string(kHelp) + "\nInvalid command.\n" + kPrompt));
  EXPECT_TRUE(user.Say("reboot\n", std::string(kHelp) + "\nInvalid command.\n" + kPrompt));

  // The copy: two wrong answers, then the second medium.
  EXPECT_TRUE(user.Say("copy\n", kMenu));
  EXPECT_TRUE(user.Say("3\n", std::string("\nInvalid selection.\n") + kMenu));
  EXPECT_TRUE(user.Say("1 more\n", std::string("\nInvalid selection.\n") + kMenu));
  EXPECT_TRUE(
      user.Say("2\n", "Copying " + kBase + ".xml.gz\nCopying " + kBase + ".txt\nCopying " + kBase + "\n" + kPrompt));
  const std::string stick = tmp.file("media/stickB");
  EXPECT_EQ((std::vector<std::string>{kBase, kBase + ".txt", kBase + ".xml.gz"}), DirectoryEntries(stick));
  EXPECT_EQ(ReadFile(out + "/" + kBase + ".xml.gz"), ReadFile(stick + "/" + kBase + ".xml.gz"));
  EXPECT_EQ(ReadFile(out + "/" + kBase + ".txt"), ReadFile(stick + "/" + kBase + ".txt"));
  EXPECT_EQ((std::vector<std::string>{"index.html", "page.html"}), DirectoryEntries(stick + "/" + kBase));
  EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(tmp.file("media/stickA")));

  // 0 aborts, whatever follows it.
  EXPECT_TRUE(user.Say("copy\n", kMenu));
  EXPECT_TRUE(user.Say("0 thanks\n", kPrompt));
  EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(tmp.file("media/stickA")));

  // The upload, and back at the prompt.
  EXPECT_TRUE(user.Say("ftp\n", kUploadWindow + "Transfer complete.\n" + kPrompt));
  EXPECT_EQ(ReadFile(out + "/" + kBase + ".xml.gz"), ReadFile(server.Root() + "/" + kBase + ".xml.gz"));

  // The unlisted "sh": a system shell on the same terminal, then back.
  const size_t beforeShell = child.Output().size();
  child.Write("sh\n");
  ASSERT_TRUE(child.WaitForOutput("\n\nEntering command shell. Type 'exit' to leave shell.\n\n", 30))
      << child.Output().substr(beforeShell);
  child.Write("echo marker-$((6*7))\n");
  ASSERT_TRUE(child.WaitForOutput("marker-42\n", 30)) << child.Output().substr(beforeShell);
  const size_t prompts = CountOf(child.Output(), kPrompt);
  child.Write("exit\n");
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 30, prompts + 1)) << child.Output().substr(beforeShell);

  child.Write("exit\n");
  ChildResult r = child.Wait(30);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(EndsWith(r.out, std::string(kPrompt) + "exit\n")) << r.out;
  // The console log went with the end of the program.
  EXPECT_EQ((std::vector<std::string>{kBase, kBase + ".txt", kBase + ".xml.gz"}), DirectoryEntries(out));
}

// ---- The copy, case by case ------------------------------------------------

struct TCopyContext {
  const TempDir& tmp;
  std::string out;
};

struct TCopyCase {
  const char* name;
  std::vector<std::string> args; // {out}, {in} filled in
  // Before the run, and between the end of the run and the choice of the
  // medium ({out} and {tmp} as paths).
  std::function<void(const TCopyContext&)> before;
  std::function<void(const TCopyContext&)> beforeChoice;
  std::string console; // the answer to the choice "1", {base}
  std::vector<std::string> onMedium;
  // Where the run's own files are at the end, when not in {out}: what the
  // medium must hold of them.
  std::string runsFiles = "{out}";
};

void PrintTo(const TCopyCase& c, std::ostream* os) { *os << c.name; }

class HarvesterCopy : public ::testing::TestWithParam<TCopyCase> {};

TEST_P(HarvesterCopy, TakesOnlyWhatTheRunWrote) {
  const TCopyCase& c = GetParam();
  bool readsFile = false;
  for (const std::string& a : c.args)
    readsFile = readsFile || a == "-i";
  if (!readsFile && !IsAdministrator())
    GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  TempDir tmp;
  MakeMedia(tmp);
  TCopyContext ctx{tmp, tmp.file("out")};
  ASSERT_EQ(0, ::mkdir(ctx.out.c_str(), 0755));
  // What lies about in the working and the output directory is never the
  // run's to copy.
  ASSERT_TRUE(WriteFile(tmp.file(".txt"), "a file of the working directory\n"));
  ASSERT_TRUE(WriteFile(ctx.out + "/unrelated.bin", "a file of somebody else\n"));
  ASSERT_EQ(0, ::mkdir((ctx.out + "/older-run").c_str(), 0755));
  WriteEarlierResult(tmp.file("SYS_42.xml.gz"));
  if (c.before)
    c.before(ctx);

  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(Fill(Fill(a, "{out}", ctx.out), "{in}", tmp.file("SYS_42.xml.gz")));
  ChildOptions options = ShellRun(FakeConsumerDist(tmp), args, tmp);
  ChildProcess child(options);
  ASSERT_TRUE(child.Started()) << child.StartError();
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();
  child.Write("copy\n");
  ASSERT_TRUE(child.WaitForOutput(kMenu, 30)) << child.Output();
  if (c.beforeChoice)
    c.beforeChoice(ctx);
  const size_t start = child.Output().size();
  child.Write("1\n");
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 30, 2)) << child.Output();
  EXPECT_EQ(Fill(Fill(c.console, "{base}", kBase), "{stick}", tmp.file("media/stickA")) + kPrompt,
            child.Output().substr(start));
  child.Write("exit\n");
  ChildResult r = child.Wait(30);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);

  std::vector<std::string> expected;
  for (const std::string& name : c.onMedium)
    expected.push_back(Fill(name, "{base}", kBase));
  std::vector<std::string> found;
  const std::string stick = tmp.file("media/stickA");
  for (const std::string& name : DirectoryEntries(stick)) {
    found.push_back(name);
    struct stat st;
    if (::stat((stick + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      for (const std::string& inner : DirectoryEntries(stick + "/" + name))
        found.push_back(name + "/" + inner);
  }
  EXPECT_EQ(expected, found);
  // What the medium holds of the run's files is what the run wrote.
  const std::string runs = Fill(c.runsFiles, "{out}", ctx.out);
  for (const std::string& name : {kBase + ".xml.gz", kBase + ".txt"}) {
    struct stat there;
    if (::lstat((stick + "/" + name).c_str(), &there) == 0 && S_ISREG(there.st_mode)) {
      EXPECT_EQ(ReadFile(runs + "/" + name), ReadFile(stick + "/" + name)) << name;
    }
  }
  // What a link planted on the medium leads to is never written.
  struct stat st;
  if (::lstat(tmp.file("victim").c_str(), &st) == 0) {
    EXPECT_EQ("keep", ReadFile(tmp.file("victim")));
  }
  if (::lstat(tmp.file("victim-dir").c_str(), &st) == 0) {
    EXPECT_TRUE(DirectoryEntries(tmp.file("victim-dir")).empty());
  }
}

// A link on the medium at `name`, to a file or a directory of the test's
// that stands for one only root may write.
void PlantOnMedium(const TCopyContext& c, const std::string& name, bool directory) {
  const std::string victim = c.tmp.file(directory ? "victim-dir" : "victim");
  if (directory) {
    ASSERT_EQ(0, ::mkdir(victim.c_str(), 0700));
  } else {
    ASSERT_TRUE(WriteFile(victim, "keep"));
  }
  ASSERT_EQ(0, ::symlink(victim.c_str(), c.tmp.file("media/stickA/" + name).c_str()));
}

std::string ThrownText(int status) { return NQORVTAVIX20::TTAVIXException(status).what(); }

const std::string kIncomplete = "WARNING: The copy on {stick} is incomplete: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, HarvesterCopy,
    ::testing::Values(
        // No report asked for: the result file alone, not the working
        // directory's ".txt" nor the working directory itself.
        TCopyCase{
            "WithoutReports", {"-b", "-d", "{out}"}, nullptr, nullptr, "Copying {base}.xml.gz\n", {"{base}.xml.gz"}},
        // -website writes its report into the output directory itself: only
        // the files this report wrote (one of them over an older one) are
        // taken, not the rest of the directory. No result file is written.
        TCopyCase{"WebsiteReport",
                  {"-website", "-i", "{in}", "-v", "-d", "{out}"},
                  [](const TCopyContext& c) { ASSERT_TRUE(WriteFile(c.out + "/index.html", "an older report\n")); },
                  nullptr,
                  "Copying \n",
                  {"index.html", "page.html"}},
        // No result file with -x: nothing of that name is copied either.
        TCopyCase{"WithoutResultFile",
                  {"-b", "-x", "-text", "-d", "{out}"},
                  nullptr,
                  nullptr,
                  "Copying {base}.txt\n",
                  {"{base}.txt"}},
        // A copy that fails does not stop the next one.
        TCopyCase{"TextReportGone",
                  {"-b", "-v", "-text", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) { ASSERT_EQ(0, ::unlink((c.out + "/" + kBase + ".txt").c_str())); },
                  "Copying {base}.xml.gz\nCopying {base}.txt\nFile copy failed\nCopying {base}\n" + kIncomplete +
                      "{base}.txt is left out.\n",
                  {"{base}", "{base}/index.html", "{base}/page.html", "{base}.xml.gz"}},
        // The output directory swapped while the shell waits: the copy
        // takes the files the run placed, through the directory it opened,
        // never what now stands at their paths (a hard link to a file only
        // root may read, a forged report).
        TCopyCase{"OutputDirectorySwapped",
                  {"-b", "-text", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) {
                    ASSERT_EQ(0, ::rename(c.out.c_str(), (c.out + ".real").c_str()));
                    ASSERT_EQ(0, ::mkdir(c.out.c_str(), 0755));
                    ASSERT_TRUE(WriteFile(c.tmp.file("root-only"), "root's secret"));
                    ASSERT_EQ(0, ::chmod(c.tmp.file("root-only").c_str(), 0600));
                    ASSERT_EQ(0, ::link(c.tmp.file("root-only").c_str(), (c.out + "/" + kBase + ".xml.gz").c_str()));
                    ASSERT_TRUE(WriteFile(c.out + "/" + kBase + ".txt", "forged"));
                  },
                  "Copying {base}.xml.gz\nCopying {base}.txt\n",
                  {"{base}.txt", "{base}.xml.gz"},
                  "{out}.real"},
        // A file of the run replaced at its name: not the file the run
        // placed, so not the run's to copy.
        TCopyCase{"TextReportReplaced",
                  {"-b", "-text", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) {
                    const std::string text = c.out + "/" + kBase + ".txt";
                    ASSERT_EQ(0, ::unlink(text.c_str()));
                    ASSERT_TRUE(WriteFile(text, "forged"));
                  },
                  "Copying {base}.xml.gz\nCopying {base}.txt\nFile copy failed\n" + kIncomplete +
                      "{base}.txt is left out.\n",
                  {"{base}.xml.gz"}},
        // A link planted on the medium at a name the copy makes.
        TCopyCase{"LinkAtTheResultName",
                  {"-b", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) { PlantOnMedium(c, kBase + ".xml.gz", false); },
                  "Copying {base}.xml.gz\nWARNING: Copy refused '{stick}/{base}.xml.gz': a symbolic link; nothing is "
                  "written through it.\nFile copy failed\n" +
                      kIncomplete + "{base}.xml.gz is left out.\n",
                  {"{base}.xml.gz"}},
        TCopyCase{"LinkAtTheTreeName",
                  {"-b", "-v", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) { PlantOnMedium(c, kBase, true); },
                  "Copying {base}.xml.gz\nCopying {base}\nWARNING: Copy refused '{stick}/{base}': a symbolic link; "
                  "nothing is written through it.\nFile copy failed\n" +
                      kIncomplete + "{base}/ is left out.\n",
                  {"{base}", "{base}.xml.gz"}},
        // Entries the medium refuses inside the tree: only they are left
        // out, the rest of the tree and the other files are copied.
        TCopyCase{"RefusedEntriesInTheTree",
                  {"-b", "-v", "-text", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) {
                    const std::string tree = c.tmp.file("media/stickA/" + kBase);
                    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0755));
                    ASSERT_TRUE(WriteFile(c.tmp.file("victim"), "keep"));
                    ASSERT_EQ(0, ::symlink(c.tmp.file("victim").c_str(), (tree + "/index.html").c_str()));
                    ASSERT_TRUE(WriteFile(tree + "/page.html", "theirs"));
                    ASSERT_EQ(0, ::chown((tree + "/page.html").c_str(), kNobody, kNobody));
                  },
                  "Copying {base}.xml.gz\nCopying {base}.txt\nCopying {base}\n"
                  "WARNING: Copy refused '{stick}/{base}/index.html': a symbolic link; nothing is written through "
                  "it.\nWARNING: Copy refused '{stick}/{base}/page.html': it belongs to another user.\n" +
                      kIncomplete + "{base}/index.html, {base}/page.html are left out.\n",
                  {"{base}", "{base}/index.html", "{base}/page.html", "{base}.txt", "{base}.xml.gz"}},
        TCopyCase{"MediumGone",
                  {"-b", "-d", "{out}"},
                  nullptr,
                  [](const TCopyContext& c) { ASSERT_EQ(0, ::rmdir(c.tmp.file("media/stickA").c_str())); },
                  "Failed mounting device. Reason = " + ThrownText(26) + "\n",
                  {}}),
    [](const ::testing::TestParamInfo<TCopyCase>& info) { return info.param.name; });

// "ftp" sends the result file the run placed, only while its name still
// holds it: another file put at the name is not sent, and the console says
// why.
TEST(HarvesterShell, FtpSendsOnlyTheResultFileTheRunPlaced) {
  if (!IsAdministrator())
    GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ChildOptions options = ShellRun(FakeConsumerDist(tmp), {"-b", "-d", out}, tmp);
  // Nothing listens there: a file that were sent would fail otherwise.
  options.env["TAVIX_FTP_PORT"] = std::to_string(tavixtest::ClosedPort());
  options.usePty = true;
  ChildProcess child(options);
  ASSERT_TRUE(child.Started()) << child.StartError();
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();
  const std::string result = out + "/" + kBase + ".xml.gz";
  ASSERT_TRUE(WriteFile(tmp.file("forged"), "forged"));
  ASSERT_EQ(0, ::rename(tmp.file("forged").c_str(), result.c_str()));
  TDialogue user(child);
  EXPECT_TRUE(user.Say("ftp\n", kUploadWindow + "ERROR: FTPFile threw exception " + ThrownText(11) +
                                    ".\nNothing was sent: " + result + " is no longer the file this run wrote.\n" +
                                    kPrompt));
  child.Write("exit\n");
  ChildResult r = child.Wait(30);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  EXPECT_EQ("forged", ReadFile(result));
}

// "ftp" on a terminal reads single keys for its cancel window, as the
// upload of -t does: a key typed right after the command waits and cancels
// at the first poll, and an interrupt during the window reaches the key
// prompt. Either way the terminal is given back in the mode it had, so the
// next line is edited and echoed as usual.
TEST(HarvesterShell, FtpCancelsOnOneKeyAndGivesTheTerminalBack) {
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  WriteEarlierResult(tmp.file("SYS_42.xml.gz"));
  const std::string dist = FakeConsumerDist(tmp);
  const std::string warning = kUploadWindow.substr(0, kUploadWindow.find(".........."));
  {
    SCOPED_TRACE("a key typed with the command");
    ChildOptions options = ShellRun(dist, {"-b", "-i", tmp.file("SYS_42.xml.gz"), "-x", "-text", "-d", out}, tmp);
    options.usePty = true;
    ChildProcess child(options);
    ASSERT_TRUE(child.Started()) << child.StartError();
    ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();
    struct termios before, after;
    ASSERT_TRUE(child.TerminalMode(before));
    TDialogue user(child);
    EXPECT_TRUE(user.Say("ftp\nx", warning + "\nUpload cancelled.\n" + kPrompt));
    ASSERT_TRUE(child.TerminalMode(after));
    EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
    // The terminal's own line editing: the erased letter never reaches the
    // shell.
    const size_t typed = child.Output().size();
    child.Write("exiq\x7ft\n");
    ChildResult r = child.Wait(30);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    EXPECT_FALSE(Contains(r.out.substr(typed), "Invalid command")) << r.out.substr(typed);
    EXPECT_TRUE(Contains(r.out.substr(typed), "exiq")) << "echoed again: " << r.out.substr(typed);
  }
  {
    SCOPED_TRACE("an interrupt during the window");
    TUploadPace pace;
    ASSERT_TRUE(pace.Made());
    // Not in batch mode, so that the interrupt's key prompt reads a line.
    ChildOptions options = ShellRun(dist, {"-i", tmp.file("SYS_42.xml.gz"), "-x", "-text", "-d", out}, tmp);
    pace.Give(options);
    options.usePty = true;
    ChildProcess child(options);
    pace.ChildStarted();
    ASSERT_TRUE(child.Started()) << child.StartError();
    ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();
    struct termios before, during;
    ASSERT_TRUE(child.TerminalMode(before));
    child.Write("ftp\n");
    ASSERT_TRUE(pace.AwaitPause()) << child.Output();
    ASSERT_TRUE(child.TerminalMode(during));
    EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO));
    child.Write("\x03");
    ChildResult r;
    EXPECT_TRUE(TerminalGivenBackAtTheKeyPrompt(child, before, r)) << child.Output();
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << tavixtest::Describe(r);
  }
}

TEST(HarvesterShell, NoMediaNoCopy) {
  TempDir tmp;
  ASSERT_EQ(0, ::mkdir(tmp.file("media").c_str(), 0755));
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  WriteEarlierResult(tmp.file("SYS_42.xml.gz"));
  ChildOptions options =
      ShellRun(FakeConsumerDist(tmp), {"-b", "-i", tmp.file("SYS_42.xml.gz"), "-x", "-v", "-d", out}, tmp);
  options.stdinText = "copy\nexit\n";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(EndsWith(r.out, std::string(kPrompt) + "No removable media detected!\n" + kPrompt + "\n")) << r.out;
}

TEST(HarvesterShell, EndOfInputEndsTheShell) {
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  WriteEarlierResult(tmp.file("SYS_42.xml.gz"));
  // In the copy menu and then at the prompt: neither waits for ever.
  MakeMedia(tmp);
  ChildOptions options =
      ShellRun(FakeConsumerDist(tmp), {"-b", "-i", tmp.file("SYS_42.xml.gz"), "-x", "-v", "-d", out}, tmp);
  options.stdinText = "copy\n";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(EndsWith(r.out, std::string(kPrompt) + kMenu + kPrompt + "\n")) << r.out;
}

TEST(HarvesterShell, OverlongLineIsOneCommand) {
  // What does not fit the command buffer is dropped with its line, not
  // taken for a command of its own.
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  WriteEarlierResult(tmp.file("SYS_42.xml.gz"));
  ChildOptions options =
      ShellRun(FakeConsumerDist(tmp), {"-b", "-i", tmp.file("SYS_42.xml.gz"), "-x", "-v", "-d", out}, tmp);
  options.stdinText = "help" + std::string(251, ' ') + "exit\nhelp\nexit\n";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(EndsWith(r.out, std::string(kHelp) + kPrompt + kHelp + kPrompt + kHelp + kPrompt + "\n")) << r.out;
}

// ---- The key wait of a failed run ---------------------------------------------

struct TWaitCase {
  const char* name;
  bool interactive;
  bool shellRuns;
};

void PrintTo(const TWaitCase& c, std::ostream* os) { *os << c.name; }

class HarvesterKeyWait : public ::testing::TestWithParam<TWaitCase> {};

TEST_P(HarvesterKeyWait, ShOpensACommandShellOnlyInInteractiveMode) {
  const TWaitCase& c = GetParam();
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  // A run that fails after its console log is open, without -b: it waits.
  ChildOptions options =
      HarvesterOptions(kDist + "/harvester", {"-i", tmp.file("SYS_42.xml.gz"), "-x", "-d", out}, tmp.path());
  if (c.interactive)
    options.env["TAVIX_PORTABLE_INTERACTIVE"] = "";
  options.env["SHELL"] = "/bin/sh";
  options.stdinText = "sh\necho marker-$((6*7))\nexit\n";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_TRUE(Contains(r.out, "Using -x alone will result in no output.\n\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nPress enter to continue...\n")) << r.out;
  EXPECT_EQ(c.shellRuns, Contains(r.out, "marker-42\n")) << r.out;
  EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(out));
}

// The run ignores SIGXFSZ; the shell it starts has the signal back.
TEST(HarvesterShell, TheCommandShellIsStoppedByAFileSizeLimitAgain) {
  TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  ChildOptions options =
      HarvesterOptions(kDist + "/harvester", {"-i", tmp.file("SYS_42.xml.gz"), "-x", "-d", out}, tmp.path());
  options.env["TAVIX_PORTABLE_INTERACTIVE"] = "";
  options.env["SHELL"] = "/bin/sh";
  // SIGXFSZ is signal 25: bit 24 of the ignored set.
  options.stdinText = "sh\necho xfsz-ignored-$(( (0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status) >> 24) & 1 "
                      "))\nexit\n";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_TRUE(Contains(r.out, "xfsz-ignored-0\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, HarvesterKeyWait,
                         ::testing::Values(TWaitCase{"Interactive", true, true},
                                           TWaitCase{"NotInteractive", false, false}),
                         [](const ::testing::TestParamInfo<TWaitCase>& info) { return info.param.name; });

} // namespace
