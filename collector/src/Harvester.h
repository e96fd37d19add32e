#pragma once
#include <boost/shared_ptr.hpp>
#include <memory>
#include <saxreader/ModelBudget.h>
#include <string>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Fwd.h>
#include <vector>

#include "ConsoleLog.h"
#include "RunOutputs.h"

namespace NQORVTAVIX20 {

class TCollectDataFromProvider;
class TTAVIXException;
class TProviderCollectionStatus;

// Texts and names shared by the collector's source units.
extern const std::string kFileSeparator;

extern const std::string kPluginName_kq;
extern const std::string kPluginName_system;
extern const std::string kOutputRepositoryNamespaceName;
extern const std::string kProviderNamespaceName;
extern const std::string kProviderNamespaceRepositoryName;
extern const std::string kDeltaNamespaceName;
// A finding's record, and its property that names the plug-in that wrote it.
extern const std::string kHeavyHittersRecordClass;
extern const std::string kFindingWriterProperty;
// The writer the collector's own findings name: the plug-in filter of the run.
extern const std::string kCollectorWriter;
extern const char* const kDefaultOutputDir;

// The collector: one object per process, made by main(), whose Main runs
// the whole snapshot from the command line to the end of the process.
class THarvester {
public:
  THarvester();
  ~THarvester();
  THarvester(const THarvester&) = delete;
  THarvester& operator=(const THarvester&) = delete;

  // One run; ends the process (through Exit) and so never returns.
  int Main(int argc, char** argv);

  // Closes and removes the console log, then ends the process.
  [[noreturn]] void Exit(int status);
  // Unless in batch mode, prompts and waits for Enter (or the end of
  // standard input), opening a system shell first when an interactive user
  // answers "sh"; then Exit(status).
  [[noreturn]] void WaitForKeyAndExit(int status);

  // Every console message: into the console log while it is open, then to
  // standard output, each flushed. Callers put the line ends in.
  void CaptureConsole(const std::string& text);

  static bool IsInteractive();
  static void InteractiveHandleInterrupt(int signal);

  // Path helpers of the collector.
  static void MkDirHier(const std::string& path);
  static void SplitPath(const std::string& path, std::vector<std::string>& parts, std::string separator,
                        bool keepSeparator);
  static std::string GetFileName(std::string path);

  // YYYYMMDD-HHMMSS of a time stamp.
  static std::string TimeStampText(const TCIMDateTime& time);
  // A machine type or serial number made fit to stand in a file name of the
  // output directory: every character that could lead elsewhere ("/", NUL)
  // becomes "-".
  static std::string FileNamePart(const std::string& text);

  // The leading decimal integer of a version text (blanks and a sign may
  // come first); 0 when it has no leading digits. Saturates instead of
  // overflowing, so no text can wrap round to an accepted number.
  static long long LeadingInteger(const std::string& text);

  // The core log's entries as log records of `ns`, then the logger's list
  // emptied. A finding's record names the plug-in that logged it in
  // `Source`, where its class declares that property. Public so the step
  // can be driven on its own.
  void AddTAVIXLogToContainer(boost::shared_ptr<ICIMNamespace> ns);
  // The core log's entries from now on are written by the plug-in `writer`
  // (empty: by the collector itself).
  void NoteLogWriter(const std::string& writer);
  // Takes the findings that name `writer` as theirs out of `ns`, so those
  // of its new run take their place; records that name no writer stay.
  // Failures are logged; nothing is thrown.
  void ReplaceFindingsOf(boost::shared_ptr<ICIMNamespace> ns, const std::string& writer);

  static THarvester* fSingleton;

private:
  friend class TCollectDataFromProvider;
  friend class TProviderCollectionStatus;

  // Steps of the run, in the order Main calls them.
  bool FindProgramDirectory(std::string& programDir);
  void ParseCommandLine(int argc, char** argv);
  [[noreturn]] void ShowLicense();
  void PrintUsage(const char* programName);
  [[noreturn]] void UsageError(const std::string& message);
  void CheckAdministrator();
  void ApplyLoggerSettings();
  void EchoCommandLine(int argc, char** argv);
  void SetUpComparison();
  void CheckFirstCombinations();
  void PrepareOutputDirectory();
  void OpenConsoleLog();
  // Clears what gone runs left in the output directory, saying so, and
  // makes the run's own staging directory.
  void BeginStaging();
  // Ends the run when the program directory, which its libraries are
  // loaded from, is not trusted.
  void CheckProgramDirectory();
  void CheckReportConsumers();
  void CheckSecondCombinations();
  void SetUpWebsite();
  void ReadPluginFilter();
  std::string FormDumpFilePath();
  void LoadNamespaceProviders();
  void SetUpNamespaces(boost::shared_ptr<ICIMNamespace>& outputRepository,
                       boost::shared_ptr<ICIMNamespace>& providerRepository,
                       boost::shared_ptr<ICIMNamespace>& collectorNamespace);
  void CheckUpdateLevelPlugin(boost::shared_ptr<ICIMNamespace> collectorNamespace);
  void WarnOfUnknownPluginNames(boost::shared_ptr<ICIMNamespace> collectorNamespace);
  void CopySchema(boost::shared_ptr<ICIMNamespace> collectorNamespace,
                  boost::shared_ptr<ICIMNamespace> outputRepository);
  void RunQuery(boost::shared_ptr<ICIMNamespace> collectorNamespace, boost::shared_ptr<ICIMNamespace> outputRepository,
                const std::string& dumpFile, int pluginType);
  void MarkSystemInstance(boost::shared_ptr<ICIMNamespace> outputRepository);
  void ReadInputFile(boost::shared_ptr<ICIMNamespace> ns, std::string path);
  // The cause of the failure whose line was just said, indented below it;
  // nothing when none is known.
  void SayCause(const std::string& reason);
  // Says once what stood in for the hardware: what the readers of this run
  // took instead of the machine (and logs it, so the result carries it),
  // or, for a snapshot read back, what its records say stood in.
  void SayStandIns(boost::shared_ptr<ICIMNamespace> outputRepository);
  // Says once per plug-in what this run's snapshot lacks of it
  // (SnapshotGaps.h), on the console and as a Warning record.
  void SaySnapshotGaps();
  // Says once the test-only settings in force in this run, with their
  // values, on the console and as a Warning record.
  void SayTestSettings();
  void RunDiagnostics(boost::shared_ptr<ICIMNamespace> collectorNamespace,
                      boost::shared_ptr<ICIMNamespace> outputRepository);
  void FormResultBaseName(boost::shared_ptr<ICIMNamespace> outputRepository);
  // Moves fBaseName to a name none of the run's files (result file, HTML
  // tree, text report) has yet, and claims those it writes; ends the run,
  // exit 1, when every name is taken.
  // `preset`: the command line named the base (dirmode, -website).
  void ChooseFreeBaseName(bool preset);
  void RunComparison(boost::shared_ptr<ICIMNamespace>& outputRepository);
  // `replace` is for the dump file only, written again after each plug-in;
  // a result file takes the name claimed for it.
  void WriteXMLOutput(boost::shared_ptr<ICIMNamespace> ns, const std::string& resultPath, bool replace = false);
  // The one console line of an output that a full disk, a quota or a size
  // limit stopped.
  static std::string NoSpaceMessage(const std::string& what, const std::string& path);
  // The line under an output's error that says why it did not take its
  // name, when the run's outputs know; empty otherwise.
  std::string PlacementFailureLine(const std::string& path) const;
  void RemoveDumpFile(const std::string& dumpFile);
  void WriteHTMLReport(boost::shared_ptr<ICIMNamespace> ns);
  void WriteTextReport(boost::shared_ptr<ICIMNamespace> ns);
  // The reports written take their names together; a failure ends the
  // run, exit 1.
  void PlaceReports();
  // The console lines of a report (eHTMLTree, eWebsite or eTextReport)
  // that `e` stopped.
  void SayReportFailure(EOutput output, const TTAVIXException& e);
  // After a placement: says so when the run's files moved from the base
  // `before` to a free one, and names them by it from now on.
  void NoteBaseMove(const std::string& before);
  bool FTPFile(const std::string& resultPath);
  [[noreturn]] void RunInteractiveShell(boost::shared_ptr<ICIMNamespace> providerRepository,
                                        const std::string& resultPath);
  void InteractiveHelp();
  void InteractiveView(std::string path);
  void InteractiveCopy(boost::shared_ptr<ICIMNamespace> ns, std::string htmlPath, std::string textFile,
                       std::string resultFile);
  // The HTML part of a copy into the open root `rootFd` of the medium
  // mounted at `root`; what the medium refused is added to `leftOut`.
  void CopyHTMLReport(const std::string& htmlPath, int rootFd, const std::string& root,
                      std::vector<std::string>& leftOut);

  // One line of the console (standard input), read byte by byte so that
  // nothing typed after it is held back from the key test of the upload or
  // from a program the shell starts. At most `maxLength` characters are
  // kept; the rest of a longer line is dropped with its line end. False at
  // the end of the input when nothing was read.
  static bool ReadConsoleLine(size_t maxLength, std::string& line);
  // The upload's cancel window: false when a key cancelled it (the key
  // taken off the input), true when it passed.
  bool CancelWindow();
  // The pause after each poll of the upload's cancel window.
  static unsigned int UploadPauseMilliseconds();
  static void UploadPause();
  // The console line that says why the last upload failed and where the
  // result file is; empty when the transfer gave no cause.
  std::string UploadFailureLine(const std::string& resultPath) const;

  // Hands the interrupt handlers what they need, prepared outside of them.
  void PrepareSignalState();
  // Ends a run stopped by SIGINT or SIGTERM outside interactive mode: its
  // temporary files go, the console log stays, then the signal has its
  // default effect.
  static void HandleTermination(int signal);
  // Every end of the process but a signal's: the run's leftovers go (the
  // console log too, unless `keepConsoleLog`), then the process ends.
  [[noreturn]] void EndProcess(int status, bool keepConsoleLog);

  // Settings of the run.
  std::string fOutputDir;
  std::string fInputFile;
  std::string fBaseName;
  std::string fKQPath;
  std::string fConsoleLogPath;
  std::vector<std::string> fCompareFiles;
  std::string fDeltaSpecFile;
  // The documents read (-i, -r) together: the comparison builds within
  // the budget reading them began.
  TDocumentCost fDocumentCost;
  TCIMDateTime fStartTime;
  TConsoleLog fConsoleLog;
  bool fCreateDir;
  bool fBatch;
  bool fWriteXML;
  bool fWriteText;
  bool fWriteHTML;
  bool fUpload;
  bool fWebsite;
  bool fShowUsage;
  bool fDumpXML;
  bool fRunDiags;
  std::vector<std::string> fPluginList;
  bool fIncludeMode;

  // Run state that Main hands from step to step.
  std::string fDumpFile; // the -dumpxml file, empty without it
  // Where the reports go: empty unless -v or -text.
  std::string fHTMLReportPath;
  std::string fTextReportBase;
  // True while the console's last line has no line end yet, so the run
  // never leaves the shell's prompt on the end of its own last line. One
  // console per process: static, as the line reader that clears it is.
  inline static bool fConsoleLineOpen = false;
  // Whether the console's last text left a line open (a plug-in's progress
  // line), so a library's warning starts a line of its own.
  bool fConsoleMidLine = false;
  // Who wrote the core log's entries from a position of its list on, in
  // the order the positions came; the positions count from the list's last
  // release. Two marks per plug-in run at most.
  struct TLogWriterMark {
    size_t fFirstEntry;
    std::string fWriter;
  };
  std::vector<TLogWriterMark> fLogWriters;
  std::string fProgramDir;
  std::string fRelocationBase;
  std::string fCoreLogFile; // TAVIX_LOGFILE relocated; empty when not set
  std::string fProgramName; // the first argument, as invoked
  // The output directory, opened once, and everything the run makes in it.
  TRunOutputs fOutputs;
};

} // namespace NQORVTAVIX20
