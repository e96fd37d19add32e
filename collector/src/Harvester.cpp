#include "Harvester.h"

#include "Diagnostics.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/Console.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

#include "Banner.h"

int main(int argc, char** argv);

namespace NQORVTAVIX20 {

const std::string kFileSeparator = TOSSpecific::kFileSeparator;
const std::string kPluginName_kq = "libkq";
const std::string kPluginName_system = "libsystem";
const std::string kOutputRepositoryNamespaceName = "scratch";
const std::string kProviderNamespaceName = "plugin";
const std::string kProviderNamespaceRepositoryName = "scratch";
const std::string kDeltaNamespaceName = "delta";
const std::string kHeavyHittersRecordClass = "QORVEX_HeavyHittersLogRecord";
const std::string kFindingWriterProperty = "Source";
const std::string kCollectorWriter = "harvester";
const char* const kDefaultOutputDir = "/var/log/QORV_Support";

THarvester* THarvester::fSingleton = nullptr;

namespace {

// What the interrupt handler may look at. It runs in the middle of any
// step, so it touches no stream, no allocator and no object of the run:
// only this, filled in beforehand, and the run's record of its files
// (TRunOutputs::RemoveLeftovers).
volatile sig_atomic_t gSignalBatch = 0;

const char kInterrupted[] = "\nThe run was interrupted; its unfinished files are removed.\n";

// The console log is past use: said on the console alone.
void WarnOnConsoleOnly(const std::string& text) { std::cout << LineText(text) << std::flush; }

const char kPressEnter[] = "\nPress enter to continue...\n";

} // namespace

THarvester::THarvester()
    : fCreateDir(false), fBatch(false), fWriteXML(true), fWriteText(false), fWriteHTML(false), fUpload(false),
      fWebsite(false), fShowUsage(false), fDumpXML(false), fRunDiags(false), fIncludeMode(false) {
  fSingleton = this;
  // A file-size limit is then a failed write, which each writer reports
  // as no space left, instead of a kill that leaves its files behind.
  std::signal(SIGXFSZ, SIG_IGN);
  if (IsInteractive()) {
    for (int sig : {SIGINT, SIGSEGV, SIGTERM, SIGABRT, SIGQUIT})
      std::signal(sig, &THarvester::InteractiveHandleInterrupt);
    return;
  }
  // Otherwise an interrupt, a quit, a hang-up or a termination still ends
  // the run as it would without a handler, only without leaving half-made
  // files behind or the terminal reading single keys; a signal the run was
  // started to ignore stays ignored.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
    struct sigaction now;
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &THarvester::HandleTermination;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

THarvester::~THarvester() {
  fConsoleLog.Close();
  if (fSingleton == this)
    fSingleton = nullptr;
}

bool THarvester::IsInteractive() { return SettingValue(ESetting::ePortableInteractive) != nullptr; }

void THarvester::PrepareSignalState() { gSignalBatch = fBatch ? 1 : 0; }

void THarvester::HandleTermination(int signal) {
  // System calls only: the interrupted step may be inside the allocator.
  TOSSpecific::RestoreKeyboardMode();
  // The console log stays: it tells how far the run got.
  TRunOutputs::RemoveLeftovers(true);
  ssize_t ignored = ::write(STDOUT_FILENO, kInterrupted, sizeof kInterrupted - 1);
  (void)ignored;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void THarvester::InteractiveHandleInterrupt(int) {
  // WaitForKeyAndExit(1) with async-signal-safe calls only: the interrupted
  // step may be inside the stream library or the allocator, and the handler
  // never returns to it. Half-made files go at once, whether or not anyone
  // answers the prompt; the console log, which the prompt still writes
  // to as far as anyone can tell, goes with the end. The prompt reads a
  // line, also when the upload's cancel window was reading single keys.
  TOSSpecific::RestoreKeyboardMode();
  TRunOutputs::RemoveLeftovers(true);
  if (!gSignalBatch) {
    ssize_t ignored = ::write(STDOUT_FILENO, kPressEnter, sizeof kPressEnter - 1);
    (void)ignored;
    char c;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || c == '\n')
        break;
    }
  }
  TRunOutputs::RemoveLeftovers(false);
  ::_exit(1);
}

void THarvester::CaptureConsole(const std::string& lines) {
  // File names, a device's and a server's texts come in the program's own
  // lines: what would act on the terminal or forge a line for a reader of
  // the console log is shown by its bytes.
  const std::string text = LineText(lines);
  if (!text.empty())
    fConsoleMidLine = text.back() != '\n';
  fConsoleLog.Write(text, &WarnOnConsoleOnly);
  std::cout << text << std::flush;
  if (!text.empty())
    fConsoleLineOpen = text.back() != '\n';
}

void THarvester::Exit(int status) { EndProcess(status, false); }

void THarvester::EndProcess(int status, bool keepConsoleLog) {
  // Nothing half-made outlives the run, however it ends, nor a name it
  // claimed and never filled. The dump file is a stand-in for the result
  // file while the plug-ins run: no run leaves it behind, whether or not
  // a result file was written.
  fOutputs.EndStaging();
  TRunOutputs::RemoveLeftovers(keepConsoleLog);
  // The terminal as the user had it, whatever step ends the run.
  TOSSpecific::RestoreKeyboardMode();
  fConsoleLog.Close();
  // Only on the console: the console log is gone by now.
  if (fConsoleLineOpen)
    std::cout << "\n";
  std::cout.flush();
  std::exit(status);
}

void THarvester::WaitForKeyAndExit(int status) {
  if (!fBatch) {
    CaptureConsole(kPressEnter);
    // Enter alone, any word, or the end of the input ends the wait. The
    // word is what the line holds up to its first blank, leading blanks
    // not skipped.
    std::string line;
    ReadConsoleLine(255, line);
    size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
      ++end;
    if (IsInteractive() && line.substr(0, end) == "sh")
      TOSSpecific::LaunchCommandShell();
  }
  Exit(status);
}

bool THarvester::FindProgramDirectory(std::string& programDir) {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&::main), &info) == 0 || !info.dli_fname || !*info.dli_fname)
    return false;
  // dladdr gives the name as it was typed, a bare "harvester" when started
  // through PATH, so the directory is taken from the program's real file.
  programDir = TOSSpecific::GetTAVIXRootPath();
  return programDir != ".";
}

int THarvester::Main(int argc, char** argv) {
  // Step 2: every later step sees the expanded list.
  int expandedArgc = 0;
  char** expandedArgv = nullptr;
  TOSSpecific::ExpandCommandLineWildcards(argc, argv, &expandedArgc, &expandedArgv);
  fProgramName = expandedArgc > 0 && expandedArgv[0] ? expandedArgv[0] : "harvester";

  // Step 3.
  CaptureConsole(kBannerLine1);
  CaptureConsole(kBannerLine2);

  // Step 4.
  if (!FindProgramDirectory(fProgramDir)) {
    CaptureConsole("ERROR: Harvester initalization failure");
    CaptureConsole("\n");
    WaitForKeyAndExit(1);
  }

  // Step 5.
  TLogger::Initialize();
  // A library's warning (a machine profile that cannot be used) belongs on
  // this console and in its log file, not on standard error.
  SetConsoleWriter([](const std::string& text) {
    if (!fSingleton)
      return;
    if (fSingleton->fConsoleMidLine)
      fSingleton->CaptureConsole("\n");
    fSingleton->CaptureConsole(text);
  });

  // Step 6.
  fRelocationBase = SettingText(ESetting::ePortableExecDir);

  // Steps 7 and 8.
  ParseCommandLine(expandedArgc, expandedArgv);
  PrepareSignalState();
  if (fShowUsage) {
    CaptureConsole("\n");
    PrintUsage(fProgramName.c_str());
    WaitForKeyAndExit(1);
  }

  // Steps 9 to 13.
  CheckAdministrator();
  ApplyLoggerSettings();
  EchoCommandLine(expandedArgc, expandedArgv);
  SetUpComparison();
  CheckFirstCombinations();

  // Steps 16 and 17 come before step 14: a command line they refuse leaves
  // no directory and no file behind.
  CheckSecondCombinations();
  SetUpWebsite();
  PrepareSignalState();

  // Step 14: from here on every exit removes the console log.
  PrepareOutputDirectory();
  OpenConsoleLog();
  BeginStaging();

  // Steps 15, 18 and 19; from here on libraries are loaded from the
  // program directory.
  CheckProgramDirectory();
  CheckReportConsumers();
  ReadPluginFilter();
  std::string dumpFile = FormDumpFilePath();
  LoadNamespaceProviders();

  // Step 20. The provider repository's shared pointer must stay where it is
  // while the collector namespace is in use: that namespace holds its address.
  boost::shared_ptr<ICIMNamespace> outputRepository;
  boost::shared_ptr<ICIMNamespace> providerRepository;
  boost::shared_ptr<ICIMNamespace> collectorNamespace;
  SetUpNamespaces(outputRepository, providerRepository, collectorNamespace);
  WarnOfUnknownPluginNames(collectorNamespace);

  // Step 21.
  if (!fKQPath.empty())
    CheckUpdateLevelPlugin(collectorNamespace);

  // Steps 22 and 23.
  auto runPass = [&](int pluginType) {
    try {
      RunQuery(collectorNamespace, outputRepository, dumpFile, pluginType);
    } catch (const TTAVIXException& e) {
      CaptureConsole(std::string("ERROR: RunQuery returned exception code ") + e.what() + "\n");
      WaitForKeyAndExit(1);
    }
  };
  if (fInputFile.empty()) {
    CaptureConsole("Copying Schema...\n");
    CopySchema(collectorNamespace, outputRepository);
    runPass(0);
    MarkSystemInstance(outputRepository);
  } else {
    CaptureConsole("Reading input file.\n");
    ReadInputFile(outputRepository, fInputFile);
  }
  if (fInputFile.empty() || fIncludeMode)
    runPass(1);

  // Step 24.
  if (fRunDiags && fInputFile.empty()) {
    CaptureConsole("Running Diagnostics.\n");
    RunDiagnostics(collectorNamespace, outputRepository);
  }
  SaySnapshotGaps();
  SayStandIns(outputRepository);
  SayTestSettings();

  // Steps 25 to 27. The report namespace starts as the output repository;
  // a comparison puts its differences, and the snapshot with them, there.
  const bool presetBase = !fBaseName.empty();
  FormResultBaseName(outputRepository);
  ChooseFreeBaseName(presetBase);
  boost::shared_ptr<ICIMNamespace> reportNamespace = outputRepository;
  if (!fCompareFiles.empty()) {
    RunComparison(reportNamespace);
    // No result file is written, yet the report of a snapshot taken now
    // shows this run's log and collection time as a plain run's report
    // does. Added only now, so the entries are not compared.
    if (fInputFile.empty())
      AddTAVIXLogToContainer(outputRepository);
  }
  // Step 28. Each output is made in the run's staging directory and takes
  // its name once whole: the result file at once, the reports together
  // once both are written.
  if (fWriteXML && fCompareFiles.size() <= 1) {
    CaptureConsole("Adding QORV TAVIX log entries to XML file.\n");
    AddTAVIXLogToContainer(reportNamespace);
    const std::string path = fOutputs.Path(EOutput::eResultFile);
    CaptureConsole("Writing XML data to file " + path + "\n");
    WriteXMLOutput(reportNamespace, path);
  }
  RemoveDumpFile(dumpFile);

  // Steps 29 to 31.
  if (fWriteHTML)
    WriteHTMLReport(reportNamespace);
  if (fWriteText)
    WriteTextReport(reportNamespace);
  PlaceReports();
  fOutputs.EndStaging();
  const std::string resultPath = fOutputs.Path(EOutput::eResultFile);
  if (fUpload && !FTPFile(resultPath))
    WaitForKeyAndExit(1);

  // Step 32.
  if (!IsInteractive()) {
    CaptureConsole("\nTAVIX capture completed successfully.  ");
    WaitForKeyAndExit(0);
  }
  RunInteractiveShell(providerRepository, resultPath);
}

// A test its provider refuses is skipped inside the run; what still
// reaches this handler is a fault of the namespaces themselves.
void THarvester::RunDiagnostics(boost::shared_ptr<ICIMNamespace> collectorNamespace,
                                boost::shared_ptr<ICIMNamespace> outputRepository) {
  // Nothing of the run outlives this step but the log records it added.
  try {
    TDiagsRunner runner(this, collectorNamespace, outputRepository);
    runner.Run();
  } catch (const std::exception& e) {
    CaptureConsole(std::string("ERROR: ") + e.what() + "\n");
    WaitForKeyAndExit(1);
  } catch (...) {
    CaptureConsole("ERROR: unknown exception\n");
    WaitForKeyAndExit(1);
  }
}

} // namespace NQORVTAVIX20
