// Runs the real harvester as a user would and checks what it prints, the
// status it ends with and what it leaves in its output directory.
#include <csignal>
#include <dirent.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Banner.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

using tavixtest::ChildOptions;
using tavixtest::ChildProcess;
using tavixtest::ChildResult;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

const std::string kDist = TAVIX_DIST_DIR;
const std::string kBanner = std::string(NQORVTAVIX20::kBannerLine1) + NQORVTAVIX20::kBannerLine2;
// The clock of every run, so the console log's name is known in advance.
const char kFixedTime[] = "20110302070509.000000+060";
const char kStamp[] = "20110302-070509";
const char kPrompt[] = "\nPress enter to continue...\n";
const char kSuccess[] = "\nTAVIX capture completed successfully.  ";
const int kNobody = 65534;

// {prog} stands for the program name as invoked.
const char kUsage[] = "Syntax:\n"
                      "{prog} [options]\n\n"
                      "Options:\n"
                      "-?, -h     Display help for TAVIX command-line options.\n"
                      "-b         Run in batch mode.\n"
                      "-c         Create directory specified by -d option.\n"
                      "-d <dir>   Place TAVIX output files in the specified directory rather than in the\n"
                      "           default location, which is /var/log/QORV_Support.\n"
                      "-diags     Execute all non-destructive diagnostic tests.\n"
                      "-f         Collect the full VLM log.\n"
                      "-i <file>  Read input from <file> rather than collecting data from the local\n"
                      "           server.\n"
                      "-l         Display license and exit.\n"
                      "-t         Transfer collected data to QORV Service & Support.\n"
                      "-u <dir>   Path to Kestrelpack CD or CD image.\n"
                      "-ul        Use online Kestrelpack index.\n"
                      "-v         Create HTML output files.\n"
                      "-text      Create TEXT output files.\n"
                      "-x         Do not create a compressed XML file.\n"
                      "-website   Write the -v and -text output of the -i file into the -d directory\n"
                      "           itself, in batch mode and without a compressed XML file.\n"
                      "-r <file>\n"
                      "           Run the CIM difference engine comparing the collected or\n"
                      "           specified (via -i) data to this file.\n"
                      "-dumpxml   Write the TAVIX .xml.gz file after each plugin runs.\n"
                      "\nNote: All options must be separated with one or more spaces.\n";

// What the console shows once the console log is open, for a log in {out}.
const char kLogOpened[] = "\nLogging console output to file {log}\nLogging level set to Status.\n\n";

// Which copy of the run directory a case runs.
enum EDist {
  eBuilt,         // build/dist as it is
  eNoConsumers,   // a copy without any lib*.nsc.so
  eFakeConsumers, // a copy whose "html" and "text" consumers are stand-ins
};

// What a case leaves for the test to look at.
struct TRunContext {
  std::string tmp;  // the case's private directory
  std::string out;  // an existing, empty output directory
  std::string log;  // the console log's path in {out}
  std::string prog; // the program as invoked
};

struct TRunCase {
  const char* name;
  std::vector<std::string> args;
  // The console output: all of it when `exact`, otherwise it must begin
  // with `head` and end with `tail`.
  std::string head;
  int status; // -1: not looked at (a later step decides it)
  std::map<std::string, std::string> env = {};
  bool exact = true;
  std::string tail = "";
  EDist dist = eBuilt;
  int uid = -1;               // kNobody: runs as that user
  bool privateVarLog = false; // a private, empty /var/log
  std::string stdinText = "";
  std::function<void(const TRunContext&)> setUp = nullptr;
  std::function<void(const TRunContext&)> check = nullptr;

  // The settings beyond the four every case has, one call each.
  TRunCase Env(std::map<std::string, std::string> e) const {
    TRunCase c = *this;
    c.env = std::move(e);
    return c;
  }
  TRunCase EndsWith(std::string t) const {
    TRunCase c = *this;
    c.exact = false;
    c.tail = std::move(t);
    return c;
  }
  TRunCase In(EDist d) const {
    TRunCase c = *this;
    c.dist = d;
    return c;
  }
  TRunCase AsNobody() const {
    TRunCase c = *this;
    c.uid = kNobody;
    return c;
  }
  TRunCase WithPrivateVarLog() const {
    TRunCase c = *this;
    c.privateVarLog = true;
    return c;
  }
  TRunCase Input(std::string text) const {
    TRunCase c = *this;
    c.stdinText = std::move(text);
    return c;
  }
  TRunCase Before(std::function<void(const TRunContext&)> f) const {
    TRunCase c = *this;
    c.setUp = std::move(f);
    return c;
  }
  TRunCase After(std::function<void(const TRunContext&)> f) const {
    TRunCase c = *this;
    c.check = std::move(f);
    return c;
  }
};

TRunCase Case(const char* name, std::vector<std::string> args, std::string head, int status) {
  return TRunCase{name, std::move(args), std::move(head), status};
}

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::string Expand(std::string text, const TRunContext& c) {
  text = Replace(text, "{usage}", kUsage);
  text = Replace(text, "{opened}", kLogOpened);
  text = Replace(text, "{prompt}", kPrompt);
  text = Replace(text, "{success}", kSuccess);
  text = Replace(text, "{log}", c.log);
  text = Replace(text, "{out}", c.out);
  text = Replace(text, "{tmp}", c.tmp);
  return Replace(text, "{prog}", c.prog);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> ConsoleLogsIn(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      struct stat st;
      // A link planted by a test is not a log the program left.
      if (::lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        continue;
      if (name.rfind("TAVIX_Output_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        found.push_back(name);
    }
    ::closedir(d);
  }
  return found;
}

using tavixtest::EndsWith;

// The run directory for a case: build/dist, or a copy of it in `where`.
// The copy is made of hard links, so it is cheap, and it is the program's
// real directory (the program finds its libraries and data there).
std::string RunDirectory(EDist dist, bool copy, const std::string& where) {
  if (dist == eBuilt && !copy)
    return kDist;
  tavixtest::MirrorTree(kDist, where, [dist](const std::string& rel) {
    return dist == eBuilt || rel.find(".nsc.so") == std::string::npos;
  });
  if (dist == eFakeConsumers) {
    tavixtest::MirrorTree(FAKE_CONSUMER_DIR, where);
  }
  return where;
}

// Sets up a case's directories, runs it and checks the common rules: the
// status, the console text, and that no console log is left behind.
class HarvesterRun : public ::testing::TestWithParam<TRunCase> {
protected:
  void SetUp() override {
    const TRunCase& c = GetParam();
    if ((c.uid >= 0 || c.privateVarLog) && ::geteuid() != 0)
      GTEST_SKIP() << "needs root to switch users or mount a private /var/log";
    if (c.uid < 0 && !c.privateVarLog && ::geteuid() != 0 && !RunsWithoutRoot(c))
      GTEST_SKIP() << "the harvester needs administrator rights for this run";
  }

  static bool RunsWithoutRoot(const TRunCase& c) {
    for (const std::string& a : c.args)
      if (a == "-i" || a == "-l" || a == "-?" || a == "-h")
        return true;
    return false;
  }
};

TEST_P(HarvesterRun, EndsAsTheUserExpects) {
  const TRunCase& c = GetParam();
  TempDir tmp;
  TRunContext ctx;
  ctx.tmp = tmp.path();
  ctx.out = tmp.file("out");
  ctx.log = ctx.out + "/TAVIX_Output_" + kStamp + ".txt";
  ASSERT_EQ(0, ::mkdir(ctx.out.c_str(), 0777));
  ASSERT_TRUE(WriteFile(tmp.file("afile"), "not a directory"));
  // A second user must be able to reach the program and the output
  // directory: the case directory is made world-readable.
  if (c.uid >= 0) {
    ASSERT_EQ(0, ::chmod(ctx.tmp.c_str(), 0755));
    // Shared as such a directory is: sticky, so nobody swaps another's files.
    ASSERT_EQ(0, ::chmod(ctx.out.c_str(), 01777));
  }
  // Another user runs a copy it can reach.
  ctx.prog = RunDirectory(c.dist, c.uid >= 0, tmp.file("dist")) + "/harvester";
  if (c.setUp)
    c.setUp(ctx);

  ChildOptions options;
  options.argv.push_back(ctx.prog);
  for (const std::string& a : c.args)
    options.argv.push_back(Expand(a, ctx));
  options.env["TAVIX_TEST_LOCAL_TIME"] = kFixedTime;
  // A machine with SMBIOS tables gives the same runs as one without.
  options.env["TAVIX_SMBIOS_DUMP"] = ctx.tmp + "/no-smbios-dump.bin";
  options.env["TAVIX_DEVICES"] = ctx.tmp + "/no-devices";
  for (const auto& kv : c.env)
    options.env[kv.first] = Expand(kv.second, ctx);
  options.stdinText = c.stdinText;
  options.workDir = ctx.tmp;
  options.timeoutSeconds = 60;
  if (c.uid >= 0)
    options.uid = options.gid = c.uid;
  if (c.privateVarLog)
    options.privateTmpfs.push_back("/var/log");

  ChildResult r = tavixtest::RunChild(options);
  if (!r.started && (c.uid >= 0 || c.privateVarLog))
    GTEST_SKIP() << "cannot run as another user or in a private mount namespace here: " << r.startError;
  ASSERT_TRUE(r.started) << r.startError;
  ASSERT_FALSE(r.timedOut) << tavixtest::Describe(r);
  EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
  if (c.status >= 0) {
    EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  }

  std::string head = Expand(c.head, ctx);
  if (c.exact) {
    EXPECT_EQ(kBanner + head, r.out);
  } else {
    EXPECT_EQ(kBanner + head, r.out.substr(0, kBanner.size() + head.size()));
    std::string tail = Expand(c.tail, ctx);
    EXPECT_TRUE(EndsWith(r.out, tail)) << "expected the end\n" << tail << "\nin\n" << r.out;
  }
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(ConsoleLogsIn(ctx.out).empty()) << "console log left in " << ctx.out;
  if (c.check)
    c.check(ctx);
}

// Texts of the checks, as the user sees them.
const char kNotAdmin[] = "ERROR: You must be logged in with Administrator privileges in order to run TAVIX.\n";
const char kCreateNeedsDir[] = "ERROR: If you specify /c, you must also specify a directory with /d.\n\n";
const char kManyToUpload[] = "ERROR: Cannot FTP result of diff of > 2 files.\n\n";
const char kUploadNeedsXml[] = "ERROR: -t requires a compressed XML file be generated.  You can't specify\n"
                               "-t with -x or -r.\n\n";
const char kDumpXml[] = "ERROR: -dumpxml can't be used with -x or -i or -r.\n\n";
const char kCompareNeedsHtml[] = "ERROR: You should specify -v with -r.  Using -r alone will result in no output.\n\n";
const char kCompareNoText[] = "ERROR: Only -v is supported with -r.  The difference engine does "
                              "not support text output.\n\n";
const char kNoOutput[] = "ERROR: You should specify -v and/or -text with -x.  Using -x alone "
                         "will result in no output.\n\n";

std::string Opened(const std::string& text) { return std::string("{opened}") + text; }
std::string OpenedIn(const std::string& dir, const char* level = "Status") {
  return "\nLogging console output to file " + dir + "/TAVIX_Output_" + kStamp + ".txt\nLogging level set to " + level +
         ".\n\n";
}
std::string LicenseText() { return ReadFile(kDist + "/data/license.txt"); }
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
void MakeDir(const std::string& path, mode_t mode) { ASSERT_EQ(0, ::mkdir(path.c_str(), mode)); }

const std::vector<TRunCase> kCases = {
    // ---- Command line: usage text and option errors ----------------------
    Case("QuestionMark", {"-b", "-?"}, "\n{usage}", 1),
    Case("HelpPromptsWithoutBatch", {"-h"}, "\n{usage}{prompt}", 1),
    Case("UpperCaseHelp", {"-b", "-H"}, "\n{usage}", 1),
    Case("SlashOption", {"-b", "/v"}, "\nERROR: Invalid option '/v'.\n\n{usage}", 1),
    Case("OnlyFirstInvalidOption", {"-b", "-x", "-q", "-z"}, "\nERROR: Invalid option '-q'.\n\n{usage}", 1),
    Case("LongUnknownOption", {"-b", "-verbose"}, "\nERROR: Invalid option '-verbose'.\n\n{usage}", 1),
    Case("DashAlone", {"-b", "-"}, "\nERROR: Invalid option '-'.\n\n{usage}", 1),
    Case("EmptyArgument", {"-b", ""}, "\nERROR: Invalid option ''.\n\n{usage}", 1),
    Case("DirectoryMissing", {"-b", "-d"}, "\n{usage}", 1),
    Case("InputMissing", {"-b", "-i"}, "\n{usage}", 1),
    Case("KestrelpackMissing", {"-b", "-u"}, "\n{usage}", 1),
    Case("CompareFileMissing", {"-b", "-r"}, "\n{usage}", 1),
    Case("CompareFollowedByOption", {"-b", "-r", "-v"}, "\n{usage}", 1),
    Case("DirmodeWithoutDirectory", {"dirmode"}, "\n{usage}", 1),
    // "-?" holds a wildcard but is an option: a file it would match as a
    // pattern must not turn it into a file name.
    Case("HelpIsNeverAPattern", {"-b", "-?"}, "\n{usage}", 1).Before([](const TRunContext& c) {
      ASSERT_TRUE(WriteFile(c.tmp + "/-x", ""));
    }),

    // ---- Licence ---------------------------------------------------------
    Case("License", {"-l"}, LicenseText() + "\n", 0),
    Case("LicenseAfterBatchBeforeAnError", {"-b", "-l", "-q"}, LicenseText() + "\n", 0),
    Case("LicenseWithoutRights", {"-l"}, LicenseText() + "\n", 0).AsNobody(),

    // ---- Administrator rights ----------------------------------------------
    Case("NobodyIsRefused", {"-b", "-d", "{out}"}, kNotAdmin, 1).AsNobody(),
    Case("NobodyIsRefusedAndPrompted", {"-d", "{out}"}, std::string(kNotAdmin) + kPrompt, 1).AsNobody(),
    // Reading an earlier result needs no rights: the run gets past the
    // check and opens its console log.
    Case("InputFileNeedsNoRights", {"-b", "-i", "{tmp}/old.xml.gz", "-d", "{out}"}, "{opened}", -1)
        .EndsWith("")
        .AsNobody(),

    // ---- Logger settings from the environment -------------------------------
    Case("LogFileUnwritable", {"-b", "-d", "{out}"},
         "ERROR: Could not open log file, {tmp}/nodir/core.log\n"
         "       {tmp}/nodir/core.log: No such file or directory.\n",
         1)
        .Env({{"TAVIX_LOGFILE", "{tmp}/nodir/core.log"}}),
    Case("LogFileUnwritableShownAsSet", {"-d", "{out}"},
         "ERROR: Could not open log file, nodir/core.log\n       {tmp}/nodir/core.log: No such file or "
         "directory.\n{prompt}",
         1)
        .Env({{"TAVIX_LOGFILE", "nodir/core.log"}, {"QORV_PORTABLE_EXEC_DIR", "{tmp}"}}),
    Case("LogFileGetsTheCommandLine", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGFILE", "{tmp}/core.log"}})
        .After([](const TRunContext& c) {
          std::string log = ReadFile(c.tmp + "/core.log");
          EXPECT_NE(std::string::npos,
                    log.find("TAVIX was run with the following command line arguments: '-b -d " + c.out + " '."))
              << log;
        }),
    Case("LevelFour", {"-b", "-d", "{out}"}, OpenedIn("{out}", "Verbose"), 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", "4"}}),
    Case("LevelZero", {"-b", "-d", "{out}"}, OpenedIn("{out}", "Error"), 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", "0"}}),
    Case("LevelFiveIgnored", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", "5"}}),
    Case("LevelTwoDigitsIgnored", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", "04"}}),
    Case("LevelEmptyIgnored", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", ""}}),
    Case("LevelLetterIgnored", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_LOGLEVEL", "x"}}),

    // ---- Combinations checked before the output directory -------------------
    Case("CreateWithoutDirectory", {"-c"}, std::string(kCreateNeedsDir) + "{usage}{prompt}", 1),
    Case("CreateWithoutDirectoryBatch", {"-b", "-c"}, std::string(kCreateNeedsDir) + "{usage}", 1),
    // Refused before the (missing) output directory is looked at.
    Case("UploadOfManyComparisons", {"-b", "-t", "-v", "-r", "{tmp}/a.xml", "{tmp}/b.xml", "-d", "{tmp}/missing"},
         std::string(kManyToUpload) + "{usage}", 1),
    // The program expands patterns itself: one naming two files gives two
    // comparison files.
    Case("WildcardsExpanded", {"-b", "-t", "-v", "-r", "{tmp}/w*.xml", "-d", "{tmp}/missing"},
         std::string(kManyToUpload) + "{usage}", 1)
        .Before([](const TRunContext& c) {
          ASSERT_TRUE(WriteFile(c.tmp + "/w1.xml", ""));
          ASSERT_TRUE(WriteFile(c.tmp + "/w2.xml", ""));
        }),

    // ---- Output directory and console log -----------------------------------
    Case("DirectoryMissingNotCreated", {"-b", "-d", "{tmp}/missing"},
         "Directory '{tmp}/missing' doesn't exist.\nSpecify -c to have it created.\n", 1)
        .After([](const TRunContext& c) { EXPECT_FALSE(Exists(c.tmp + "/missing")); }),
    Case("DirectoryMissingPrompts", {"-d", "{tmp}/missing"},
         "Directory '{tmp}/missing' doesn't exist.\nSpecify -c to have it created.\n{prompt}", 1),
    Case("DirectoryCreatedWithParents", {"-b", "-c", "-d", "{tmp}/new/sub/dir"}, OpenedIn("{tmp}/new/sub/dir"), 0)
        .EndsWith("{success}\n")
        .After([](const TRunContext& c) {
          EXPECT_TRUE(IsDir(c.tmp + "/new/sub/dir"));
          EXPECT_TRUE(ConsoleLogsIn(c.tmp + "/new/sub/dir").empty());
        }),
    // A name's terminal sequence and line separator are shown by their
    // bytes in every console line that carries it.
    Case("DirectoryNameWithControls", {"-b", "-c", "-i", "{tmp}/none.xml", "-d", "{tmp}/o\x1b[2J\xe2\x80\xa8"},
         OpenedIn("{tmp}/o\\x1b[2J\\xe2\\x80\\xa8") + "Reading input file.\nERROR: File '{tmp}/none.xml' not found.\n",
         1)
        .After([](const TRunContext& c) { EXPECT_TRUE(IsDir(c.tmp + "/o\x1b[2J\xe2\x80\xa8")); }),
    Case("DirectoryIsAFile", {"-b", "-d", "{tmp}/afile"}, "ERROR: Invalid directory '{tmp}/afile' specified.\n", 1),
    Case("DirectoryUnderAFile", {"-b", "-c", "-d", "{tmp}/afile/sub"},
         "ERROR: Invalid directory '{tmp}/afile/sub' specified.\n", 1),
    Case("DirectoryCannotBeSearched", {"-b", "-i", "{tmp}/old.xml", "-d", "{tmp}/locked/sub"},
         "ERROR: DirExists returned exception code Access denied\n", 1)
        .AsNobody()
        .Before([](const TRunContext& c) { MakeDir(c.tmp + "/locked", 0700); }),
    Case("DirectoryCannotBeCreated", {"-b", "-c", "-i", "{tmp}/old.xml", "-d", "{tmp}/ro/sub"},
         "Couldn't create directory '{tmp}/ro/sub'.\n", 1)
        .AsNobody()
        .Before([](const TRunContext& c) { MakeDir(c.tmp + "/ro", 0755); }),
    Case("ConsoleLogCannotBeCreated", {"-b", "-i", "{tmp}/old.xml", "-d", "{tmp}/ro"},
         "WARNING: Couldn't open file '{tmp}/ro/TAVIX_Output_20110302-070509.txt' for "
         "logging.\n\n" +
             OpenedIn("{tmp}/ro"),
         -1)
        .EndsWith("")
        .AsNobody()
        .Before([](const TRunContext& c) { MakeDir(c.tmp + "/ro", 0755); }),
    // A link planted where the console log goes is neither followed nor
    // removed, and the file it points to keeps its contents.
    Case("PlantedLinkNotFollowed", {"-b", "-d", "{out}"},
         "WARNING: Couldn't open file '{log}' for logging.\n\n{opened}", 0)
        .EndsWith("{success}\n")
        .Before([](const TRunContext& c) {
          ASSERT_TRUE(WriteFile(c.tmp + "/precious", "keep"));
          ASSERT_EQ(0, ::symlink((c.tmp + "/precious").c_str(), c.log.c_str()));
        })
        .After([](const TRunContext& c) {
          EXPECT_EQ("keep", ReadFile(c.tmp + "/precious"));
          struct stat st;
          EXPECT_EQ(0, ::lstat(c.log.c_str(), &st));
          EXPECT_TRUE(S_ISLNK(st.st_mode));
        }),
    // Paths of the command line and of TAVIX_LOGFILE are taken relative to
    // the relocation base.
    Case("Relocated", {"-b", "-c", "-d", "rel/out"}, OpenedIn("{tmp}/base/rel/out"), 0)
        .EndsWith("{success}\n")
        .Env({{"QORV_PORTABLE_EXEC_DIR", "{tmp}/base"}, {"TAVIX_LOGFILE", "core.log"}})
        .Before([](const TRunContext& c) { MakeDir(c.tmp + "/base", 0755); })
        .After([](const TRunContext& c) {
          EXPECT_TRUE(IsDir(c.tmp + "/base/rel/out"));
          EXPECT_FALSE(Exists(c.tmp + "/rel"));
          EXPECT_NE(std::string::npos, ReadFile(c.tmp + "/base/core.log").find("'-b -c -d rel/out '."));
        }),
    Case("DefaultDirectoryCreated", {"-b"}, OpenedIn("/var/log/QORV_Support"), 0)
        .EndsWith("{success}\n")
        .WithPrivateVarLog(),
    Case("NoArgumentsWaitsForEnter", {}, OpenedIn("/var/log/QORV_Support"), 0)
        .EndsWith("{success}{prompt}")
        .WithPrivateVarLog()
        .Input("\n"),

    // ---- Report consumers -----------------------------------------------------
    Case("NoHtml", {"-b", "-v", "-d", "{out}"}, Opened("ERROR: Couldn't find HTML plug-in.\n"), 1).In(eNoConsumers),
    Case("NoText", {"-b", "-text", "-d", "{out}"}, Opened("ERROR: Couldn't find Text plug-in.\n"), 1).In(eNoConsumers),
    Case("NeitherReportsHtmlOnly", {"-b", "-v", "-text", "-d", "{out}"}, Opened("ERROR: Couldn't find HTML plug-in.\n"),
         1)
        .In(eNoConsumers),
    Case("NoHtmlPrompts", {"-v", "-d", "{out}"}, Opened("ERROR: Couldn't find HTML plug-in.\n{prompt}"), 1)
        .In(eNoConsumers),
    Case("BothPresent", {"-b", "-V", "-TEXT", "-d", "{out}"}, "{opened}", 0).EndsWith("{success}\n").In(eFakeConsumers),

    // ---- dirmode --------------------------------------------------------------
    // Nothing after the directory is read.
    Case("DirmodeIgnoresOptions", {"dirmode", "{out}", "-v", "-q"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .In(eNoConsumers),
    Case("DirmodeRelocated", {"dirmode", "rel"}, OpenedIn("{tmp}/rel"), 0)
        .EndsWith("{success}\n")
        .Env({{"QORV_PORTABLE_EXEC_DIR", "{tmp}"}})
        .Before([](const TRunContext& c) { MakeDir(c.tmp + "/rel", 0755); })
        .After([](const TRunContext& c) { EXPECT_TRUE(ConsoleLogsIn(c.tmp + "/rel").empty()); }),

    // ---- Combinations refused before anything is made -------------------------
    Case("UploadWithoutXml", {"-b", "-t", "-x", "-v", "-d", "{out}"}, std::string(kUploadNeedsXml) + "{usage}", 1)
        .In(eFakeConsumers),
    Case("UploadOfComparison", {"-b", "-t", "-v", "-r", "{tmp}/a.xml", "-d", "{out}"},
         std::string(kUploadNeedsXml) + "{usage}", 1)
        .In(eFakeConsumers),
    Case("DumpWithoutXml", {"-b", "-dumpxml", "-x", "-v", "-d", "{out}"}, std::string(kDumpXml) + "{usage}", 1)
        .In(eFakeConsumers),
    Case("DumpOfInputFile", {"-b", "-dumpxml", "-i", "{tmp}/a.xml", "-d", "{out}"}, std::string(kDumpXml) + "{usage}",
         1),
    Case("CompareWithoutHtml", {"-b", "-r", "{tmp}/a.xml", "-d", "{out}"}, std::string(kCompareNeedsHtml) + "{usage}",
         1),
    Case("CompareWithText", {"-b", "-r", "{tmp}/a.xml", "-v", "-text", "-d", "{out}"},
         std::string(kCompareNoText) + "{usage}", 1)
        .In(eFakeConsumers),
    Case("NoXmlAlone", {"-b", "-x", "-d", "{out}"}, std::string(kNoOutput) + "{usage}", 1),
    Case("NoXmlAlonePrompts", {"-x", "-d", "{out}"}, std::string(kNoOutput) + "{usage}{prompt}", 1),
    Case("NoXmlWithHtml", {"-b", "-x", "-v", "-d", "{out}"}, "{opened}", 0).EndsWith("{success}\n").In(eFakeConsumers),
    // -website makes the run a batch run: no prompt even without -b.
    Case("WebsiteWithoutInput", {"-website", "-d", "{out}"}, std::string("ERROR: Input filename not specified.\n\n"),
         1),
    Case("WebsiteInputNotXml", {"-website", "-i", "{tmp}/snap.txt", "-d", "{out}"},
         std::string("ERROR: Input filename doesn't end in '.xml.gz' or '.xml'.\n\n"), 1),
    // Checked again once -website has given up the result file: there would
    // be nothing to upload, and nothing written at all.
    Case("WebsiteWithUpload", {"-website", "-i", "{tmp}/SYS_42.xml.gz", "-t", "-d", "{out}"},
         std::string(kUploadNeedsXml) + "{usage}", 1),
    Case("WebsiteWithoutReport", {"-website", "-i", "{tmp}/SYS_42.xml.gz", "-d", "{out}"},
         std::string(kNoOutput) + "{usage}", 1),
    Case("WebsiteWithHtml", {"-website", "-i", "{tmp}/old/SYS_42.xml.gz", "-v", "-d", "{out}"}, "{opened}", -1)
        .EndsWith("")
        .In(eFakeConsumers),

    // ---- Plug-in filter -------------------------------------------------------
    Case("IncludeAndExclude", {"-b", "-d", "{out}"},
         Opened("ERROR: TAVIX_INCLUDE and TAVIX_EXCLUDE can't both be set.\n\n"), 1)
        .Env({{"TAVIX_INCLUDE", ""}, {"TAVIX_EXCLUDE", ""}}),
    Case("IncludeOnly", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .Env({{"TAVIX_INCLUDE", "libfirstlook"}}),

    // ---- Namespace-provider libraries -------------------------------------------
    // One that cannot be loaded is reported in the core log and skipped.
    Case("BrokenProviderSkipped", {"-b", "-d", "{out}"}, "{opened}", 0)
        .EndsWith("{success}\n")
        .In(eNoConsumers)
        .Env({{"TAVIX_LOGFILE", "{tmp}/core.log"}})
        .Before(
            [](const TRunContext& c) { ASSERT_TRUE(WriteFile(DirectoryOf(c.prog) + "/libbroken.nsp.so", "no ELF")); })
        .After([](const TRunContext& c) {
          std::string log = ReadFile(c.tmp + "/core.log");
          EXPECT_NE(std::string::npos, log.find("Failed to load namespace provider library '" + DirectoryOf(c.prog) +
                                                "/libbroken.nsp.so'"))
              << log;
        }),
};

INSTANTIATE_TEST_SUITE_P(Cases, HarvesterRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.name); });

// ---- A run in progress -------------------------------------------------------

ChildOptions WaitingRun(const std::string& out) {
  ChildOptions options;
  options.argv = {kDist + "/harvester", "-d", out};
  options.env["TAVIX_TEST_LOCAL_TIME"] = kFixedTime;
  options.env["TAVIX_SMBIOS_DUMP"] = out + "/no-smbios-dump.bin";
  options.env["TAVIX_DEVICES"] = out + "/no-devices";
  return options;
}

TEST(HarvesterConsoleLog, PresentDuringTheRunAndGoneAfterIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  TempDir tmp;
  std::string log = tmp.file(std::string("TAVIX_Output_") + kStamp + ".txt");
  ChildProcess child(WaitingRun(tmp.path()));
  ASSERT_TRUE(child.Started()) << child.StartError();
  ASSERT_TRUE(child.WaitForOutput(kPrompt, 60)) << child.Output();

  // Waiting for Enter at the end: the log holds the banner, the loading
  // line and every console message after the banner.
  std::string text = ReadFile(log);
  std::string head =
      kBanner + "\nLoading plug-ins.\n\nLogging console output to file " + log + "\nLogging level set to Status.\n\n";
  EXPECT_EQ(head, text.substr(0, head.size()));
  EXPECT_TRUE(EndsWith(text, std::string(kSuccess) + kPrompt)) << text;
  const std::string loading = "\nLoading plug-ins.\n";
  EXPECT_EQ(child.Output().substr(kBanner.size()), text.substr(kBanner.size() + loading.size()))
      << "the log is the console after the banner";

  child.Write("\n");
  ChildResult r = child.Wait(30);
  EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_FALSE(Exists(log));
}

// ---- Signals -----------------------------------------------------------------

enum ESignalRoute { eTypedInterrupt, eKilledTerminate, eKilledInterrupt };

struct TSignalCase {
  const char* name;
  bool interactive;
  ESignalRoute route;
  bool handled; // ends with status 1 after a prompt, removing the console log;
                // else the signal ends it and the console log stays
};

void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.name; }

class HarvesterSignal : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(HarvesterSignal, InteractiveRunsPromptAndEndWithStatusOne) {
  const TSignalCase& c = GetParam();
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  TempDir tmp;
  std::string log = tmp.file(std::string("TAVIX_Output_") + kStamp + ".txt");
  // A run that stops at a prompt with its console log open.
  ChildOptions options = WaitingRun(tmp.path());
  options.env["TAVIX_INCLUDE"] = "";
  options.env["TAVIX_EXCLUDE"] = "";
  if (c.interactive)
    options.env["TAVIX_PORTABLE_INTERACTIVE"] = "";
  options.usePty = c.route == eTypedInterrupt;
  ChildProcess child(options);
  ASSERT_TRUE(child.Started()) << child.StartError();
  ASSERT_TRUE(child.WaitForOutput("can't both be set.\n\n\nPress enter to continue...\n", 60)) << child.Output();
  ASSERT_TRUE(Exists(log));

  switch (c.route) {
  case eTypedInterrupt:
    child.Write("\x03");
    break; // Ctrl-C on the terminal
  case eKilledTerminate:
    child.Signal(SIGTERM);
    break;
  case eKilledInterrupt:
    child.Signal(SIGINT);
    break;
  }
  if (c.handled) {
    // The handler asks again and waits; the interrupted wait never resumes.
    ASSERT_TRUE(child.WaitForOutput(kPrompt, 30, 2)) << child.Output();
    EXPECT_TRUE(Exists(log));
    child.Write("\n");
  }
  ChildResult r = child.Wait(30);
  ASSERT_FALSE(r.timedOut) << tavixtest::Describe(r);
  if (c.handled) {
    EXPECT_TRUE(r.exited) << tavixtest::Describe(r);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_FALSE(Exists(log));
  } else {
    // Outside interactive mode the signal has its own effect; the console
    // log tells how far the run got.
    EXPECT_EQ(SIGINT, r.termSignal) << tavixtest::Describe(r);
    EXPECT_TRUE(Exists(log));
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, HarvesterSignal,
                         ::testing::Values(TSignalCase{"CtrlCOnTheTerminal", true, eTypedInterrupt, true},
                                           TSignalCase{"Terminate", true, eKilledTerminate, true},
                                           TSignalCase{"NotInteractive", false, eKilledInterrupt, false}),
                         [](const ::testing::TestParamInfo<TSignalCase>& info) { return info.param.name; });

} // namespace
