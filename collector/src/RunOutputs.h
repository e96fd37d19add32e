#pragma once
// Everything a run leaves in its output directory, owned in one place: the
// directory, opened once; the run's staging directory, locked while the run
// lives; the names of the run's files, chosen once and recorded in the
// staging directory; where each file is made until it is whole; how it
// takes its name; where it is found again for a copy or an upload; and
// what goes when the run ends, however it ends.
//
// Nothing but a whole file ever stands under a name of the run: each output
// is made in the staging directory and renamed into place once written. A
// run killed at any point leaves only whole files and its staging
// directory, which the next run into the directory recognises by its
// unheld lock and removes: only one that says its lock worked, for where
// no lock works nobody can tell a gone run from a live one.
//
// The output directory is reached only through the descriptor opened at the
// start, and what is made in it only through that descriptor and the one of
// the run's staging directory: whatever is later put at the directory's
// path (or anywhere above it) never receives, supplies or hides a file of
// the run.
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include <tavixcore/CIMValue.h>
#include <tavixcore/FileIO.h>

namespace NQORVTAVIX20 {

// The outputs of a run. Adding one is one row of the table in RunOutputs.cpp.
enum class EOutput {
  eResultFile, // <base>.xml.gz, written by the collector
  eHTMLTree,   // <base>/, written by the "html" consumer
  eTextReport, // <base>.txt, written by the "text" consumer
  eDumpFile,   // TAVIX_Output_<stamp>.xml.gz, rewritten after each plug-in
  eWebsite     // -website: pages of fixed names in the output directory itself
};

const int kOutputCount = static_cast<int>(EOutput::eWebsite) + 1;

// How many numbered names a run tries for its files before it gives up:
// only a directory holding that many snapshots of one machine in one
// second gets there.
const unsigned kMaxNumberedNames = 1000;

// How long a run waits for the output directory's lock before it chooses
// its names without it: anyone who can open the directory can hold it.
const int kNameLockWaitMs = 5000;

// One per process at a time: the record the signal handlers clean up from
// is the process's.
class TRunOutputs {
public:
  // A row of the table of outputs.
  struct TRow;
  // An entry of a directory with its status.
  struct TEntry {
    std::string fName;
    struct stat fStatus;
  };

  TRunOutputs();
  ~TRunOutputs();
  TRunOutputs(const TRunOutputs&) = delete;
  TRunOutputs& operator=(const TRunOutputs&) = delete;

  // Where the run's notes go (the console): a lock it could not have, a
  // name it could not record. Each is said once.
  void SayThrough(const std::function<void(const std::string&)>& say) { fSay = say; }

  // Opens the output directory `path` once (made with `create` where
  // missing), refusing one that anybody but root and this user could swap
  // on the way (OpenOutputDirectory): false with `refusal` then.
  bool OpenDirectory(const std::string& path, bool create, TWriteRefusal& refusal);
  int DirectoryFd() const { return fDirFd; }

  // Removes what runs that are gone left (their staging directories, of
  // root or this user, that say their lock worked and whose lock nobody
  // holds), appending their names to `removed`, then makes this run's
  // staging directory, "TAVIX_Output_<stamp>.partial.<pid>.<random>",
  // locked until the run ends and saying so: while it is, no other run
  // removes it or takes a name recorded in it. One whose lock failed is
  // never removed by another run. Without the directory's lock (none on
  // the file system, or held by someone else past kNameLockWaitMs)
  // nothing is removed. A staging directory that cannot be made is told
  // by the first output written.
  void BeginStaging(const std::string& stamp, std::vector<std::string>& removed);

  // The run will write `output`; its name is chosen with the base name.
  void Want(EOutput output);

  // The dump file's name, the first of "<stem>.xml.gz", "<stem>_2.xml.gz"...
  // at which nothing stands and which no live run has recorded; recorded
  // for this run. Its path, or empty when every name is taken.
  std::string ReserveDumpFile(const std::string& stem);

  // Chooses the base name of the run's files once, under the directory's
  // lock: the first of `formed`, `byClock` (when not empty) and
  // "<formed>_2" to "<formed>_<max>" at which no name the run writes stands
  // or is recorded by a live run, nor, unless `preset`, any of the base's
  // other names. The names are recorded for this run. False when none is
  // free.
  bool ChooseBase(const std::string& formed, const std::string& byClock, bool preset);
  const std::string& Base() const { return fBase; }

  // Where an output is, as the console names it: the output directory as
  // given, "/", the output's name ("/" alone for eWebsite).
  std::string Path(EOutput output) const;
  // The same without a suffix: the output directory, "/" and the base name.
  std::string BasePath() const { return fDirPath + "/" + fBase; }

  // A file the collector writes itself (the result file, the dump file):
  // made under a fresh name in the staging directory. Throws
  // TTAVIXException.
  std::unique_ptr<TAtomicFile> StageFile(EOutput output);
  // Commits `file` (as StageFile made it, written whole) and gives it its
  // name: the dump file replaces the run's own earlier copy, the result
  // file takes its name first of the base's outputs. A name someone else
  // has taken meanwhile moves the file (for the result file all the base's
  // outputs: see Base()) to the next free name. Throws TTAVIXException (11
  // with FailureReason() when what the run made is not there as it left
  // it).
  void PlaceFile(EOutput output, TAtomicFile& file);

  // The context a consumer writes `output` through: "filename", the path
  // of what it makes (in the staging directory, or the output directory
  // for eWebsite), the directory it lies in (kConsumerDirectoryKey) and,
  // for eWebsite, where its files are made until whole
  // (kConsumerStagingKey).
  void GiveConsumer(EOutput output, TContextMap& context);
  // After the consumer: checks what it wrote, which takes its name with the
  // other reports in PlaceReports (for eWebsite, notes which entries the
  // pages are). Throws as PlaceFile does; nothing made by the consumer is
  // a failure too.
  void PlaceConsumerOutput(EOutput output);
  // The reports written and not yet placed take their names together, each
  // by a rename that replaces nothing; a name taken meanwhile moves them
  // all, and a result file placed before, to the next free base. Throws as
  // PlaceFile does.
  void PlaceReports();

  // Why the last placement failed, for the console ("its staged copy is
  // missing"); empty after a failure of another kind.
  const std::string& FailureReason() const { return fFailure; }
  // Which output the last failure of PlaceReports was of.
  EOutput FailedOutput() const { return fFailedOutput; }

  // Whether `output` took its name in this run.
  bool Placed(EOutput output) const;

  // The placed `output` opened for reading through the output directory,
  // only while its name still holds the file the run placed there, of this
  // user and with no other name: false with `why` ("was not written by
  // this run", "is no longer the file this run wrote"...) otherwise.
  bool OpenPlacedFile(EOutput output, TReadableFile& file, std::string& why) const;
  // The placed HTML tree opened the same way: its descriptor, or -1.
  int OpenPlacedTree(std::string& why) const;
  // The entries the -website pages wrote or rewrote in the output
  // directory, by name, and each one opened as OpenPlacedFile does (a
  // directory: `directoryFd` set, `file` left closed).
  const std::vector<std::string>& WebsiteEntries() const { return fWebsiteEntries; }
  bool OpenWebsiteEntry(const std::string& name, TReadableFile& file, int& directoryFd, std::string& why) const;
  // A file of the run's, as its descriptor gives it, that may lie in the
  // output directory and is never one of the web site's entries (the core
  // log).
  void IgnoreInWebsite(const struct stat& file);

  // The dump file goes, while it is still the one the run wrote.
  void RemoveDumpFile();
  const std::string& DumpName() const { return fDumpName; }

  // The console log of the run, made as `name` in the output directory
  // through `fd`, which stays open until the end of the run: removed then
  // while the name still holds that file.
  void NoteConsoleLog(const std::string& name, int fd);

  // The staging directory goes with what is left in it, and with it the
  // run's lock; the outputs placed stay.
  void EndStaging();

  // The one clean-up of every end of the run: this process's staging
  // directory (through its descriptor), the dump file and, unless
  // `keepConsoleLog`, the console log; each only while it is still what the
  // run made, nothing by a pattern of names. System calls only, no
  // allocation: the signal handlers call it too.
  static void RemoveLeftovers(bool keepConsoleLog);

private:
  class TLiveStagings;
  class TNameLock;

  static const TRow& RowOf(EOutput output);
  std::string NameOf(EOutput output) const;
  [[noreturn]] void Fail(const std::string& reason);
  void ThrowWithoutStaging() const;
  // Records `name` as this run's in its staging directory; a failure is
  // said once.
  void Record(const std::string& name);
  void Say(const std::string& text) const;
  // The first of `stem` + `suffix`, `stem`_2 + `suffix`... from `number`
  // on where nothing stands and no live run has recorded the name, or
  // empty. REQUIRES: called under a TNameLock.
  std::string FreeName(const std::string& stem, const std::string& suffix, unsigned number,
                       const TLiveStagings& live) const;
  // Whether every name of `base` that a run of these outputs writes is
  // free. REQUIRES: called under a TNameLock.
  bool BaseIsFree(const std::string& base, bool preset, const TLiveStagings& live) const;
  // Moves the base's outputs, placed or staged, to the next free base.
  void MoveBase();
  // The staged `outputs` take their names in the output directory, each by
  // a rename that replaces nothing; a name taken moves the base.
  void PlaceStaged(const std::vector<EOutput>& outputs);
  // Notes the staged copy of `output` as `made`.
  void NoteStaged(EOutput output, const struct stat& made);
  // The staged dump file takes its name over the run's own earlier copy,
  // or the next free name when someone else's entry stands there.
  void PlaceDump();

  int fDirFd = -1;
  std::string fDirPath;
  std::string fBase;
  // The base as formed and whether the command line named it, for the
  // numbered bases a move takes.
  std::string fFormed;
  bool fPreset = false;
  std::string fDumpStem;
  std::string fDumpName;
  std::vector<EOutput> fWanted;
  // What the run staged and placed, by output.
  struct TState {
    bool fStaged = false;
    struct stat fStagedAs = {};
    bool fPlaced = false;
    struct stat fPlacedAs = {};
  };
  TState fStates[kOutputCount];
  std::vector<struct stat> fWebsiteIgnored;
  std::unique_ptr<TAtomicDirectory> fStaging;
  // The staging directory, locked through this descriptor, and the
  // directory of the names recorded in it.
  int fStagingFd = -1;
  int fRecordsFd = -1;
  // Why the directory of names could not be made, 0 when it was.
  int fRecordsError = 0;
  bool fRecordFailureSaid = false;
  // The directory's lock was held by someone else past the wait once: no
  // later choice waits for it.
  bool fLockWaitedOut = false;
  std::function<void(const std::string&)> fSay;
  std::string fFailure;
  EOutput fFailedOutput = EOutput::eResultFile;
  // Why the staging directory could not be made, 0 when it was.
  int fStagingError = EIO;
  std::vector<std::string> fWebsiteEntries;
  // The web site's entries as they were before the pages were written, and
  // as the pages left them.
  std::vector<TEntry> fWebsiteBefore;
  std::vector<TEntry> fWebsiteAfter;
};

} // namespace NQORVTAVIX20
