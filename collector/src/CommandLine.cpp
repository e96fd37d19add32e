// Command line and environment of the collector.
#include "Harvester.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// Paths from the options and from the log file setting go through here with fRelocationBase, so
// they are all resolved against the same base.
std::string Relocate(const std::string& base, const std::string& path) {
  return TOSSpecific::RelocateRelativePath(base, path);
}

} // namespace

// Turns the arguments into member settings and decides nothing about combinations; the Check
// methods do that later. A bad or incomplete argument only sets fShowUsage, which also ends the
// loop, so whatever follows it is not looked at.
void THarvester::ParseCommandLine(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "dirmode") == 0) {
    fBatch = true;
    fBaseName = "dir_temp";
    // "dirmode" names its output directory; without one it is a usage error.
    if (argc >= 3)
      fOutputDir = Relocate(fRelocationBase, argv[2]);
    else
      fShowUsage = true;
    // The "dirmode" form takes no options: anything after the directory is ignored.
    return;
  }

  auto invalid = [this](const std::string& arg) {
    CaptureConsole("\nERROR: Invalid option '" + arg + "'.\n");
    fShowUsage = true;
  };
  // The argument after an option, or the usage text when there is none.
  auto next = [&](int& i, std::string& into) {
    // The index is taken by reference, so the loop steps over the consumed value. The value is
    // accepted as it stands, even with a leading '-': in "-d -v" the directory is "-v".
    if (i + 1 < argc) {
      into = Relocate(fRelocationBase, argv[++i]);
    } else {
      fShowUsage = true;
    }
  };

  for (int i = 1; i < argc && !fShowUsage; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      invalid(arg);
      continue;
    }
    // Option names match in any letter case, while their values keep theirs.
    const std::string name = LowerCase(arg.substr(1));
    if (name == "website") {
      fWebsite = true;
    } else if (name == "text") {
      fWriteText = true;
    } else if (name == "dumpxml") {
      fDumpXML = true;
    } else if (name == "diags") {
      fRunDiags = true;
    } else if (name == "ul") {
      // Stores a marker where -u would store a relocated path, so the later of -u and -ul wins.
      // The longer names have to be tested before the length check below, which rejects whatever
      // is not a single letter, a lone "-" included.
      fKQPath = "_live_";
    } else if (name.size() != 1) {
      invalid(arg);
    } else {
      switch (name[0]) {
      case '?':
      case 'h':
        fShowUsage = true;
        break;
      // Accepted without effect; in the default branch they would be reported as invalid.
      case 'a':
      case 'n':
      case 's':
        break;
      case 'b':
        fBatch = true;
        break;
      case 'c':
        fCreateDir = true;
        break;
      case 'd':
        next(i, fOutputDir);
        break;
      case 'f':
        PutSetting(ESetting::eFullChipLog, "1");
        break;
      case 'i':
        next(i, fInputFile);
        break;
      case 'l':
        ShowLicense();
      case 'r': {
        bool any = false;
        // Takes arguments up to the next one that starts with '-'. "-r a.xml b.xml -v" adds two
        // files and leaves -v to the outer loop; a repeated -r adds to the same list.
        while (i + 1 < argc && argv[i + 1][0] != '-') {
          fCompareFiles.push_back(Relocate(fRelocationBase, argv[++i]));
          any = true;
        }
        if (!any)
          fShowUsage = true;
        break;
      }
      case 't':
        fUpload = true;
        break;
      case 'u':
        next(i, fKQPath);
        break;
      case 'v':
        fWriteHTML = true;
        break;
      case 'x':
        fWriteXML = false;
        break;
      default:
        invalid(arg);
        break;
      }
    }
  }
}

// Prints the license from the data directory below fProgramDir, which must be set by then, and
// ends the run with status 0, or 1 when the file can't be read.
void THarvester::ShowLicense() {
  std::string path = fProgramDir + kFileSeparator + "data" + kFileSeparator + "license.txt";
  std::string text;
  std::string reason;
  try {
    text = TOSSpecific::CaptureFile(path, reason);
  } catch (const TTAVIXException& e) {
    // The reason filled in by CaptureFile is preferred; the exception's own text is used only when
    // that is empty.
    CaptureConsole("ERROR: Couldn't read the license file '" + path + "': " + (reason.empty() ? e.what() : reason) +
                   "\n");
    WaitForKeyAndExit(1);
  }
  // Printed before any console log exists, so straight to the console.
  std::cout << text << "\n" << std::flush;
  Exit(0);
}

void THarvester::PrintUsage(const char* programName) {
  // The rows are printed back to back, so each one carries its own newline. The "default location,
  // which is " row has none, because the directory row after it completes the sentence.
  static const char* const kRows[] = {
      "Options:\n",
      "-?, -h     Display help for TAVIX command-line options.\n",
      "-b         Run in batch mode.\n",
      "-c         Create directory specified by -d option.\n",
      "-d <dir>   Place TAVIX output files in the specified directory rather than in the\n",
      "           default location, which is ",
      "/var/log/QORV_Support.\n",
      "-diags     Execute all non-destructive diagnostic tests.\n",
      "-f         Collect the full VLM log.\n",
      "-i <file>  Read input from <file> rather than collecting data from the local\n",
      "           server.\n",
      "-l         Display license and exit.\n",
      "-t         Transfer collected data to QORV Service & Support.\n",
      "-u <dir>   Path to Kestrelpack CD or CD image.\n",
      "-ul        Use online Kestrelpack index.\n",
      "-v         Create HTML output files.\n",
      "-text      Create TEXT output files.\n",
      "-x         Do not create a compressed XML file.\n",
      "-website   Write the -v and -text output of the -i file into the -d directory\n",
      "           itself, in batch mode and without a compressed XML file.\n",
      "-r <file>\n",
      "           Run the CIM difference engine comparing the collected or\n",
      "           specified (via -i) data to this file.\n",
      "-dumpxml   Write the TAVIX .xml.gz file after each plugin runs.\n",
      "\nNote: All options must be separated with one or more spaces.\n",
  };
  CaptureConsole("Syntax:\n");
  CaptureConsole(std::string(programName) + " [options]\n\n");
  for (const char* row : kRows)
    CaptureConsole(row);
}

// Prints the specific message ahead of the full usage text, then ends the run with status 1. The
// combination checks rely on this and do not return after calling it.
void THarvester::UsageError(const std::string& message) {
  CaptureConsole(message);
  PrintUsage(fProgramName.c_str());
  WaitForKeyAndExit(1);
}

// Depends on fInputFile, so it is meaningful only after ParseCommandLine.
void THarvester::CheckAdministrator() {
  // Reading an earlier result file needs no rights.
  if (!fInputFile.empty() || TOSSpecific::IsAdmin())
    return;
  CaptureConsole("ERROR: You must be logged in with Administrator privileges in order to run TAVIX.\n");
  WaitForKeyAndExit(1);
}

void THarvester::ApplyLoggerSettings() {
  ILogger* logger = TRootObject::GetCoreLogger();
  // A negative level means there is none to apply, and the logger keeps its own.
  const int level = LogLevelSetting();
  if (level >= 0)
    logger->SetLogLevel(level);

  const char* file = SettingValue(ESetting::eLogFile);
  if (!file)
    return;
  fCoreLogFile = Relocate(fRelocationBase, file);
  try {
    logger->SetLogFile(fCoreLogFile);
  } catch (const TTAVIXException&) {
    CaptureConsole(std::string("ERROR: Could not open log file, ") + file + "\n");
    // The logger's refusal, its last entry, says why.
    static const std::string kRefused = "Log file refused: ";
    const std::list<ILogger::TLogEntry>& entries = logger->GetLogEntries();
    // Only a last entry that begins with the prefix is shown, with the prefix cut off: "Log file
    // refused: X" prints as an indented "X". The emptiness test has to come first, since back() on
    // an empty list is undefined.
    if (!entries.empty() && entries.back().message.compare(0, kRefused.size(), kRefused) == 0)
      CaptureConsole("       " + entries.back().message.substr(kRefused.size()) + "\n");
    WaitForKeyAndExit(1);
  }
}

// Starts at 1 to leave out the program name. Each argument is followed by a space, so "-v -x" is
// logged as '-v -x '.
void THarvester::EchoCommandLine(int argc, char** argv) {
  std::string text = "TAVIX was run with the following command line arguments: '";
  for (int i = 1; i < argc; ++i)
    text += std::string(argv[i]) + " ";
  text += "'.";
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eStatus, text);
}

// A comparison yields no result file, so fWriteXML is cleared here. CheckSecondCombinations reads
// that flag and has to run afterwards. A delta file that is already set is kept.
void THarvester::SetUpComparison() {
  if (fCompareFiles.empty())
    return;
  fWriteXML = false;
  if (fDeltaSpecFile.empty())
    fDeltaSpecFile = fProgramDir + kFileSeparator + "data" + kFileSeparator + "deltaspec.xml";
}

// These tests use only what ParseCommandLine stored, not the flags that SetUpComparison and
// SetUpWebsite change.
void THarvester::CheckFirstCombinations() {
  if (fCreateDir && fOutputDir.empty())
    UsageError("ERROR: If you specify /c, you must also specify a directory with /d.\n\n");
  if (fUpload && fCompareFiles.size() > 1)
    UsageError("ERROR: Cannot FTP result of diff of > 2 files.\n\n");
}

// Judges the final output flags, so it must follow whatever changes fWriteXML. SetUpWebsite calls
// it again for that reason, and it has to stay free of side effects when the combination is valid.
void THarvester::CheckSecondCombinations() {
  if (fUpload && (!fWriteXML || !fCompareFiles.empty())) {
    // The message is split over two calls; UsageError prints the second half and ends the run.
    CaptureConsole("ERROR: -t requires a compressed XML file be generated.  You can't specify\n");
    UsageError("-t with -x or -r.\n\n");
  }
  // All three conditions must hold for -dumpxml: data collected live, a result file being written,
  // and no comparison.
  if (fDumpXML && !(fInputFile.empty() && fWriteXML && fCompareFiles.empty()))
    UsageError("ERROR: -dumpxml can't be used with -x or -i or -r.\n\n");
  if (!fCompareFiles.empty() && !fWriteHTML)
    UsageError("ERROR: You should specify -v with -r.  Using -r alone will result in no output.\n\n");
  if (!fCompareFiles.empty() && fWriteText)
    UsageError("ERROR: Only -v is supported with -r.  The difference engine does not support "
               "text output.\n\n");
  // Without the result file, at least one of the HTML and text outputs has to be asked for.
  if (!fWriteXML && !fWriteHTML && !fWriteText)
    UsageError("ERROR: You should specify -v and/or -text with -x.  Using -x alone will result "
               "in no output.\n\n");
}

// Forces batch mode without a result file and derives the output base name from the input file:
// "/tmp/host1.xml.gz" gives "host1".
void THarvester::SetUpWebsite() {
  if (!fWebsite)
    return;
  fBatch = true;
  fWriteXML = false;
  if (fInputFile.empty()) {
    CaptureConsole("ERROR: Input filename not specified.\n\n");
    WaitForKeyAndExit(1);
  }
  std::string name = fInputFile;
  size_t gz = name.find(".xml.gz");
  if (gz != std::string::npos) {
    name.erase(gz);
  } else if (name.find(".xml") == std::string::npos) {
    CaptureConsole("ERROR: Input filename doesn't end in '.xml.gz' or '.xml'.\n\n");
    WaitForKeyAndExit(1);
  }
  // Leaves only the file name; a path without a separator is already one.
  size_t slash = name.rfind(kFileSeparator);
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  fBaseName = name;
  // -website gives up the result file only now, after the checks that
  // depend on it have passed: without this second look "-t" would upload a
  // file this run never wrote, and a run without -v or -text would write
  // nothing at all yet end as a success.
  CheckSecondCombinations();
}

// Fills fPluginList from one of two settings, and fIncludeMode says whether the list names the
// plugins to take or to leave out. With neither set, both members stay as they were.
void THarvester::ReadPluginFilter() {
  // A finding of the collector's own, which an analysis of a snapshot read
  // back replaces as it replaces the analyzers' findings.
  auto NoteFilter = [this](const std::string& text) {
    // The writer name is set for this single entry and put back to empty right after it, so that
    // later entries don't carry it.
    NoteLogWriter(kCollectorWriter);
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eHeavyHitter, text);
    NoteLogWriter(std::string());
  };
  const char* include = SettingValue(ESetting::eInclude);
  const char* exclude = SettingValue(ESetting::eExclude);
  std::string list;
  if (include) {
    if (exclude) {
      CaptureConsole("ERROR: TAVIX_INCLUDE and TAVIX_EXCLUDE can't both be set.\n\n");
      WaitForKeyAndExit(1);
    }
    NoteFilter(std::string("TAVIX was run with TAVIX_INCLUDE = '") + include + "'");
    // "core" is put in front so that an include list can't leave it out: "net,disk" becomes "core
    // net,disk" and ends up as core, net and disk.
    list = std::string("core ") + include;
    fIncludeMode = true;
  } else if (exclude) {
    list = exclude;
    fIncludeMode = false;
    NoteFilter(std::string("TAVIX was run with TAVIX_EXCLUDE = '") + exclude + "'");
  }
  size_t pos = 0;
  while (pos < list.size()) {
    // A space, comma or semicolon separates names. The last name has no separator after it, so the
    // end of the list stands in. Two separators in a row give an empty entry, while a single
    // trailing one adds nothing.
    size_t sep = list.find_first_of(" ,;", pos);
    if (sep == std::string::npos)
      sep = list.size();
    fPluginList.push_back(list.substr(pos, sep - pos));
    pos = sep + 1;
  }
}

} // namespace NQORVTAVIX20
