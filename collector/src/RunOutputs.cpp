#include "RunOutputs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

// One row per output: what its name is made of and what it is.
struct TRunOutputs::TRow {
  EOutput fOutput;
  // Behind the base name (or the dump file's stem); eWebsite's pages keep
  // their own names in the output directory itself.
  const char* fSuffix;
  bool fDirectory;
  // Named after the run's base name, claimed with it.
  bool fOfBase;
};

namespace {

// In the order of EOutput.
const TRunOutputs::TRow kRows[] = {
    {EOutput::eResultFile, ".xml.gz", false, true}, {EOutput::eHTMLTree, "", true, true},
    {EOutput::eTextReport, ".txt", false, true},    {EOutput::eDumpFile, ".xml.gz", false, false},
    {EOutput::eWebsite, "/", true, false},
};
static_assert(sizeof kRows / sizeof kRows[0] == kOutputCount, "one row per output, in the order of EOutput");

// The clean-up's own record of what the run made, written before and read
// by the signal handlers: no allocation, no object of the run. One slot for
// the dump file and one for the console log.
const int kDumpSlot = 0;
const int kConsoleLogSlot = 1;
const int kSlots = 2;
struct TLeftover {
  volatile sig_atomic_t fArmed;
  mode_t fType;
  dev_t fDevice;
  ino_t fInode;
  // An inode number comes again once its file is gone: the change time
  // tells what took the number from what the run made, unless the run
  // holds the file open (its number is then nobody else's), and writes it.
  bool fHeld;
  struct timespec fChanged;
  char fName[NAME_MAX + 1];
};
TLeftover gLeftovers[kSlots];
volatile sig_atomic_t gDirFd = -1;
// The run's staging directory, as the clean-up removes it: through its
// descriptor, while its name still holds what the descriptor is.
struct TStagingLeftover {
  volatile sig_atomic_t fArmed;
  int fFd;
  char fName[NAME_MAX + 1];
};
TStagingLeftover gStaging;

// What every staging directory's name begins with, what follows the stem
// in it, and the directory in it of the names its run has chosen.
const char kStagingPrefix[] = "TAVIX_Output_";
const char kPartialMark[] = ".partial.";
const char kRecordsName[] = "names";
// Made in a staging directory once its lock is held: only a staging
// directory that says so is ever taken for a gone run's. It goes last, so
// one left half removed is still cleared.
const char kLockedMark[] = "locked";

void Disarm(int slot) { gLeftovers[slot].fArmed = 0; }

// A name that may stand in a record: one that does not fit is never armed,
// for a cut-off copy could name another file.
bool FitsRecord(const std::string& name, std::size_t size) {
  return !name.empty() && name.size() < size && name.find('\0') == std::string::npos &&
         name.find('/') == std::string::npos;
}

// The record is whole before a handler can take it for armed: the fences
// keep the compiler from moving its writes past the flag.
void Arm(int slot, const std::string& name, const struct stat& st, bool held = false) {
  TLeftover& leftover = gLeftovers[slot];
  leftover.fArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!FitsRecord(name, sizeof leftover.fName))
    return;
  std::memcpy(leftover.fName, name.c_str(), name.size() + 1);
  leftover.fType = st.st_mode & S_IFMT;
  leftover.fDevice = st.st_dev;
  leftover.fInode = st.st_ino;
  leftover.fHeld = held;
  leftover.fChanged = st.st_ctim;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  leftover.fArmed = 1;
}

void ArmStaging(const std::string& name, int fd) {
  gStaging.fArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!FitsRecord(name, sizeof gStaging.fName) || fd < 0)
    return;
  std::memcpy(gStaging.fName, name.c_str(), name.size() + 1);
  gStaging.fFd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gStaging.fArmed = 1;
}

void DisarmStaging() {
  gStaging.fArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same file, unchanged since `b` was taken: an inode number comes again
// once its file is gone, and any change to a file (its contents, its
// owner, its mode, another name) moves its change time.
bool Unaltered(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Why what was opened is not the run's own file as it was placed, or empty.
std::string NotOurs(const struct stat& st, const struct stat& placed) {
  if (!Unaltered(st, placed))
    return "is no longer the file this run wrote";
  if (st.st_uid != ::geteuid())
    return "belongs to another user";
  if (S_ISREG(st.st_mode) && st.st_nlink != 1)
    return "has more than one hard link";
  return std::string();
}

bool OfRootOrUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// Syncs the directory names were just placed in: until it is, a crash may
// take them back, and the outputs count as unwritten. Throws with `failure`.
void SyncPlacedNames(int dirFd, std::string& failure) {
  if (SyncDirectory(dirFd))
    return;
  const int cause = errno;
  failure = std::strerror(cause);
  throw TTAVIXException(StatusOfWriteError(cause));
}

bool IsFreeName(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool IsStagingName(const std::string& name) {
  return name.compare(0, sizeof kStagingPrefix - 1, kStagingPrefix) == 0 &&
         name.find(kPartialMark) != std::string::npos;
}

// The regular files and directories directly in `dirFd`, by name; links
// and other kinds of entry are left out.
std::vector<TRunOutputs::TEntry> StampDirectory(int dirFd) {
  std::vector<TRunOutputs::TEntry> entries;
  std::vector<std::string> names;
  if (ListDirectoryAt(dirFd, names) != 0)
    return entries;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
      entries.push_back({name, st});
  }
  return entries;
}

bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

const TRunOutputs::TRow& TRunOutputs::RowOf(EOutput output) { return kRows[static_cast<int>(output)]; }

// The staging directories in the output directory that belong to root or
// this user and whose lock is held: live runs, the names they recorded
// taken. One that says its lock worked and whose lock can be taken is a
// gone run's; with `dead` it is handed over, its lock held through the
// descriptor given, else passed by. One that does not say so (its run's
// lock failed, or an earlier build made it) counts as live: nobody can
// tell whether its run is gone.
class TRunOutputs::TLiveStagings {
public:
  TLiveStagings(int dirFd, const std::function<void(const std::string&, int)>& dead = nullptr) {
    std::vector<std::string> names;
    if (ListDirectoryAt(dirFd, names) != 0)
      return;
    for (const std::string& name : names) {
      if (!IsStagingName(name))
        continue;
      struct stat entry;
      if (::fstatat(dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode) ||
          !OfRootOrUs(entry))
        continue;
      TFileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat opened;
      if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !SameFile(opened, entry))
        continue;
      // The mark is looked at first: a live run makes it only once it holds
      // its lock, which a look in between would take from it.
      struct stat mark;
      const bool marked = ::fstatat(fd.get(), kLockedMark, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode);
      if (marked && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        if (dead)
          dead(name, fd.get());
        continue;
      }
      const int records = ::openat(fd.get(), kRecordsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (records >= 0)
        fRecords.push_back(records);
    }
  }
  ~TLiveStagings() {
    for (int fd : fRecords)
      ::close(fd);
  }
  TLiveStagings(const TLiveStagings&) = delete;
  TLiveStagings& operator=(const TLiveStagings&) = delete;

  // Whether a live run has recorded `name` as one of its files.
  bool Records(const std::string& name) const {
    for (int fd : fRecords) {
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    }
    return false;
  }

private:
  std::vector<int> fRecords;
};

// Holds the output directory's lock: runs that share the directory choose
// their names and clear what gone runs left one at a time. A lock someone
// else holds is waited for kNameLockWaitMs, once in the run; then, as
// where the file system has no locks, names are still chosen, and nothing
// is cleared.
class TRunOutputs::TNameLock {
public:
  explicit TNameLock(TRunOutputs& outputs) : fFd(outputs.fDirFd) {
    using TClock = std::chrono::steady_clock;
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(kNameLockWaitMs);
    for (std::chrono::milliseconds pause(1);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
      if (::flock(fFd, LOCK_EX | LOCK_NB) == 0) {
        fHeld = true;
        return;
      }
      if (errno == EINTR)
        continue;
      if (errno != EWOULDBLOCK || outputs.fLockWaitedOut)
        return;
      const TClock::time_point now = TClock::now();
      if (now >= end)
        break;
      std::this_thread::sleep_for(std::min<TClock::duration>(pause, end - now));
    }
    outputs.fLockWaitedOut = true;
    outputs.Say("Output directory '" + outputs.fDirPath +
                "' is locked by another process; its names are chosen without the lock.\n");
  }
  ~TNameLock() {
    if (fHeld)
      (void)::flock(fFd, LOCK_UN);
  }
  TNameLock(const TNameLock&) = delete;
  TNameLock& operator=(const TNameLock&) = delete;
  bool Held() const { return fHeld; }

private:
  int fFd;
  bool fHeld = false;
};

TRunOutputs::TRunOutputs() {}

TRunOutputs::~TRunOutputs() {
  for (int slot = 0; slot < kSlots; ++slot)
    Disarm(slot);
  DisarmStaging();
  if (gDirFd >= 0) {
    const int fd = gDirFd;
    gDirFd = -1;
    ::close(fd);
  }
  EndStaging();
  if (fDirFd >= 0)
    ::close(fDirFd);
}

bool TRunOutputs::OpenDirectory(const std::string& path, bool create, TWriteRefusal& refusal) {
  fDirPath = path;
  fDirFd = OpenOutputDirectory(path, create, 0755, &refusal);
  if (fDirFd < 0)
    return false;
  // The clean-up names the directory by a descriptor of its own, whatever
  // happens to the path or to this object.
  gDirFd = ::fcntl(fDirFd, F_DUPFD_CLOEXEC, 0);
  return true;
}

void TRunOutputs::Want(EOutput output) {
  if (std::find(fWanted.begin(), fWanted.end(), output) == fWanted.end())
    fWanted.push_back(output);
}

std::string TRunOutputs::NameOf(EOutput output) const {
  if (output == EOutput::eDumpFile)
    return fDumpName;
  if (output == EOutput::eWebsite)
    return std::string();
  return fBase + RowOf(output).fSuffix;
}

std::string TRunOutputs::Path(EOutput output) const {
  // As the user gave the directory: a trailing "/" gives a doubled one, as
  // the paths the run names always have.
  return fDirPath + "/" + NameOf(output);
}

void TRunOutputs::BeginStaging(const std::string& stamp, std::vector<std::string>& removed) {
  if (fDirFd < 0)
    return;
  const TNameLock lock(*this);
  if (lock.Held()) {
    // Only what a lock says is no live run's goes: without the directory's
    // lock, a run making its staging directory now could not be told from
    // a gone one.
    const TLiveStagings scan(fDirFd, [&](const std::string& name, int fd) {
      if (RemoveTreeThrough(fDirFd, name.c_str(), fd, kLockedMark))
        removed.push_back(name);
    });
  }
  try {
    fStaging.reset(new TAtomicDirectory(fDirFd, fDirPath, kStagingPrefix + stamp, 0700));
  } catch (const TTAVIXException&) {
    fStagingError = errno ? errno : EIO;
    return;
  }
  fStagingFd = ::openat(fDirFd, fStaging->TemporaryName().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fStagingFd < 0) {
    fStagingError = errno;
    fStaging.reset();
    return;
  }
  ArmStaging(fStaging->TemporaryName(), fStagingFd);
  // Held through this descriptor until the run ends, however it ends: the
  // kernel lets go of it when the process is gone. Said inside before the
  // directory's lock goes, so no run ever finds it held and unsaid.
  if (::flock(fStagingFd, LOCK_EX | LOCK_NB) == 0) {
    const int mark = ::openat(fStagingFd, kLockedMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark >= 0)
      ::close(mark);
  }
  if (::mkdirat(fStagingFd, kRecordsName, 0700) == 0)
    fRecordsFd = ::openat(fStagingFd, kRecordsName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  fRecordsError = fRecordsFd < 0 ? errno : 0;
  fStagingError = 0;
}

void TRunOutputs::Say(const std::string& text) const {
  if (fSay)
    fSay(text);
}

void TRunOutputs::Record(const std::string& name) {
  // Without a staging directory every output fails, and says so.
  if (fStagingFd < 0)
    return;
  int cause = fRecordsError;
  if (fRecordsFd >= 0) {
    const int fd = ::openat(fRecordsFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno == EEXIST) {
      if (fd >= 0)
        ::close(fd);
      return;
    }
    cause = errno;
  }
  if (fRecordFailureSaid)
    return;
  fRecordFailureSaid = true;
  // The renames that replace nothing still keep two runs' files apart.
  Say("WARNING: Couldn't record the name " + name + " for this run: " + std::strerror(cause ? cause : EIO) +
      "; a run started meanwhile may choose it too.\n");
}

std::string TRunOutputs::FreeName(const std::string& stem, const std::string& suffix, unsigned number,
                                  const TLiveStagings& live) const {
  for (; number <= kMaxNumberedNames; ++number) {
    const std::string name = stem + (number == 1 ? "" : "_" + std::to_string(number)) + suffix;
    // Whatever stands at a name, a link or another user's file as much as
    // an earlier run's, only makes the run take the next one.
    if (IsFreeName(fDirFd, name) && !live.Records(name))
      return name;
  }
  return std::string();
}

std::string TRunOutputs::ReserveDumpFile(const std::string& stem) {
  const TNameLock lock(*this);
  const TLiveStagings live(fDirFd);
  fDumpStem = stem;
  fDumpName = FreeName(stem, RowOf(EOutput::eDumpFile).fSuffix, 1, live);
  if (fDumpName.empty())
    return std::string();
  Record(fDumpName);
  return Path(EOutput::eDumpFile);
}

bool TRunOutputs::BaseIsFree(const std::string& base, bool preset, const TLiveStagings& live) const {
  for (const TRow& row : kRows) {
    const bool wanted = std::find(fWanted.begin(), fWanted.end(), row.fOutput) != fWanted.end();
    // A formed base stands for all of one run's files: a base that holds
    // any file of another run is not free, so one base never holds two
    // runs' files. A base the user named (dirmode, the web site's input)
    // is only checked where this run writes.
    if (row.fOfBase && (wanted || !preset) &&
        (!IsFreeName(fDirFd, base + row.fSuffix) || live.Records(base + row.fSuffix)))
      return false;
  }
  return true;
}

bool TRunOutputs::ChooseBase(const std::string& formed, const std::string& byClock, bool preset) {
  fFormed = formed;
  fPreset = preset;
  const TNameLock lock(*this);
  const TLiveStagings live(fDirFd);
  // The formed base, the one of the clock, then the numbered ones.
  const unsigned kByClock = 1;
  for (unsigned number = 0; number <= kMaxNumberedNames; ++number) {
    if (number == kByClock && byClock.empty())
      continue;
    const std::string base = number == 0          ? formed
                             : number == kByClock ? byClock
                                                  : formed + "_" + std::to_string(number);
    if (!BaseIsFree(base, preset, live))
      continue;
    fBase = base;
    for (const TRow& row : kRows)
      if (row.fOfBase && (!preset || std::find(fWanted.begin(), fWanted.end(), row.fOutput) != fWanted.end()))
        Record(base + row.fSuffix);
    return true;
  }
  fBase = formed;
  return false;
}

void TRunOutputs::MoveBase() {
  const TNameLock lock(*this);
  const TLiveStagings live(fDirFd);
  TState& result = fStates[static_cast<int>(EOutput::eResultFile)];
  for (unsigned number = 2; number <= kMaxNumberedNames; ++number) {
    const std::string base = fFormed + "_" + std::to_string(number);
    // The run's own current base is recorded as taken.
    if (!BaseIsFree(base, fPreset, live))
      continue;
    const std::string from = fBase;
    fBase = base;
    for (const TRow& row : kRows)
      if (row.fOfBase && (!fPreset || std::find(fWanted.begin(), fWanted.end(), row.fOutput) != fWanted.end()))
        Record(base + row.fSuffix);
    const std::string resultName = NameOf(EOutput::eResultFile);
    const std::string resultFrom = from + RowOf(EOutput::eResultFile).fSuffix;
    if (result.fPlaced) {
      // The result file that already has its name goes along, while it is
      // still the one the run placed.
      struct stat there;
      if (::fstatat(fDirFd, resultFrom.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
          !Unaltered(there, result.fPlacedAs) || there.st_uid != ::geteuid()) {
        fBase = from;
        Fail("its name no longer holds the file this run placed");
      }
      if (!RenameNoReplace(fDirFd, resultFrom, fDirFd, resultName)) {
        const int cause = errno;
        fBase = from;
        if (cause == EEXIST)
          continue;
        fFailure = std::strerror(cause);
        throw TTAVIXException(StatusOfWriteError(cause));
      }
      if (::fstatat(fDirFd, resultName.c_str(), &result.fPlacedAs, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("its name no longer holds the file this run placed");
      SyncPlacedNames(fDirFd, fFailure);
    }
    for (EOutput output : fWanted) {
      const TState& state = fStates[static_cast<int>(output)];
      if (!RowOf(output).fOfBase || state.fPlaced || !state.fStaged)
        continue;
      const std::string staged = from + RowOf(output).fSuffix;
      if (!RenameNoReplace(fStagingFd, staged, fStagingFd, NameOf(output)))
        Fail("its staged copy could not take the new name: " + std::string(std::strerror(errno)));
    }
    return;
  }
  Fail("no free name is left for the run's files");
}

void TRunOutputs::NoteStaged(EOutput output, const struct stat& made) {
  TState& state = fStates[static_cast<int>(output)];
  state.fStaged = true;
  state.fStagedAs = made;
}

void TRunOutputs::PlaceStaged(const std::vector<EOutput>& outputs) {
  fFailedOutput = outputs.front();
  for (unsigned attempt = 0; attempt <= kMaxNumberedNames; ++attempt) {
    for (EOutput output : outputs) {
      fFailedOutput = output;
      struct stat staged;
      if (::fstatat(fStagingFd, NameOf(output).c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("its staged copy is missing");
      if (!SameFile(staged, fStates[static_cast<int>(output)].fStagedAs))
        Fail("its staged copy is not the one this run made");
    }
    // Someone who does not take the lock may have put an entry at one of
    // the base's names: then no output of the base takes its name there.
    bool taken = false;
    for (EOutput output : fWanted)
      taken = taken || (RowOf(output).fOfBase && !fStates[static_cast<int>(output)].fPlaced &&
                        !IsFreeName(fDirFd, NameOf(output)));
    std::vector<EOutput> placed;
    for (size_t i = 0; !taken && i < outputs.size(); ++i) {
      fFailedOutput = outputs[i];
      const std::string name = NameOf(outputs[i]);
      if (RenameNoReplace(fStagingFd, name, fDirFd, name)) {
        placed.push_back(outputs[i]);
        continue;
      }
      // Taken since the look: what was placed goes back, to be placed
      // with the rest under the next base.
      const int cause = errno;
      for (EOutput back : placed)
        if (!RenameNoReplace(fDirFd, NameOf(back), fStagingFd, NameOf(back)))
          Fail("its name was taken while it was placed, and " + NameOf(back) + " could not be taken back");
      placed.clear();
      if (cause != EEXIST) {
        fFailure = std::strerror(cause);
        throw TTAVIXException(StatusOfWriteError(cause));
      }
      taken = true;
    }
    if (taken) {
      fFailedOutput = outputs.front();
      MoveBase();
      continue;
    }
    for (EOutput output : placed) {
      TState& state = fStates[static_cast<int>(output)];
      // As the name holds it now that the rename has moved its change time.
      struct stat there;
      if (::fstatat(fDirFd, NameOf(output).c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
          !SameFile(there, state.fStagedAs))
        Fail("its name no longer holds the file this run placed");
      state.fPlaced = true;
      state.fPlacedAs = there;
    }
    fFailedOutput = outputs.front();
    SyncPlacedNames(fDirFd, fFailure);
    return;
  }
  Fail("no free name is left for the run's files");
}

[[noreturn]] void TRunOutputs::Fail(const std::string& reason) {
  fFailure = reason;
  throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

void TRunOutputs::ThrowWithoutStaging() const {
  // The directory refused the staging directory: the cause is the output's.
  if (fStagingFd < 0)
    throw TTAVIXException(StatusOfWriteError(fStagingError ? fStagingError : EIO));
}

std::unique_ptr<TAtomicFile> TRunOutputs::StageFile(EOutput output) {
  fFailure.clear();
  ThrowWithoutStaging();
  return std::unique_ptr<TAtomicFile>(new TAtomicFile(fStagingFd, fStaging->Path(), NameOf(output)));
}

void TRunOutputs::PlaceFile(EOutput output, TAtomicFile& file) {
  fFailure.clear();
  ThrowWithoutStaging();
  struct stat made;
  if (!file.Identity(made))
    throw TTAVIXException(StatusOfWriteError(errno));
  // Whole under its own name in the staging directory first, and on disk
  // before any name in the output directory holds it.
  try {
    file.Commit(TAtomicFile::EReplace::eNever, TAtomicFile::ESync::eData);
  } catch (const TTAVIXException&) {
    if (errno)
      fFailure = std::strerror(errno);
    throw;
  }
  NoteStaged(output, made);
  if (output == EOutput::eDumpFile)
    PlaceDump();
  else
    PlaceStaged({output});
}

void TRunOutputs::PlaceDump() {
  TState& state = fStates[static_cast<int>(EOutput::eDumpFile)];
  for (;;) {
    struct stat staged;
    if (::fstatat(fStagingFd, fDumpName.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0)
      Fail("its staged copy is missing");
    if (!SameFile(staged, state.fStagedAs))
      Fail("its staged copy is not the one this run made");
    // Each write replaces only what the run itself put at the name.
    struct stat there;
    const bool ours = state.fPlaced && ::fstatat(fDirFd, fDumpName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(there.st_mode) && NotOurs(there, state.fPlacedAs).empty();
    if (ours ? ::renameat(fStagingFd, fDumpName.c_str(), fDirFd, fDumpName.c_str()) == 0
             : RenameNoReplace(fStagingFd, fDumpName, fDirFd, fDumpName))
      break;
    const int cause = errno;
    if (ours || cause != EEXIST) {
      fFailure = std::strerror(cause);
      throw TTAVIXException(StatusOfWriteError(cause));
    }
    // Someone else's entry at the name: the next free one.
    std::string next;
    {
      const TNameLock lock(*this);
      const TLiveStagings live(fDirFd);
      next = FreeName(fDumpStem, RowOf(EOutput::eDumpFile).fSuffix, 2, live);
      if (!next.empty())
        Record(next);
    }
    if (next.empty())
      Fail("no free name is left for it");
    if (!RenameNoReplace(fStagingFd, fDumpName, fStagingFd, next))
      Fail("its staged copy could not take the new name: " + std::string(std::strerror(errno)));
    Disarm(kDumpSlot);
    state.fPlaced = false;
    fDumpName = next;
  }
  // Taken again now that the rename has moved its change time.
  struct stat placed;
  if (::fstatat(fDirFd, fDumpName.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(placed, state.fStagedAs))
    Fail("its name no longer holds the file this run wrote");
  state.fPlaced = true;
  state.fPlacedAs = placed;
  Arm(kDumpSlot, fDumpName, placed);
  SyncPlacedNames(fDirFd, fFailure);
}

void TRunOutputs::GiveConsumer(EOutput output, TContextMap& context) {
  fFailure.clear();
  // Nothing of the run is made outside its staging directory, where no end
  // of the run could find it again.
  ThrowWithoutStaging();
  if (output == EOutput::eWebsite) {
    context["filename"] = TCIMValue(Path(output));
    context[kConsumerDirectoryKey] = TCIMValue(static_cast<int>(fDirFd));
    // The pages replace those of the same names one by one, each made in
    // the staging directory until it is whole.
    context[kConsumerStagingKey] = TCIMValue(static_cast<int>(fStagingFd));
    fWebsiteBefore = StampDirectory(fDirFd);
    return;
  }
  // The consumer appends ".txt" to a text report's name itself.
  context["filename"] = TCIMValue(fStaging->Path() + "/" + fBase);
  context[kConsumerDirectoryKey] = TCIMValue(static_cast<int>(fStagingFd));
}

void TRunOutputs::PlaceConsumerOutput(EOutput output) {
  fFailure.clear();
  if (output == EOutput::eWebsite) {
    fWebsiteAfter.clear();
    fWebsiteEntries.clear();
    for (const TEntry& entry : StampDirectory(fDirFd)) {
      const struct stat& now = entry.fStatus;
      bool written = true;
      for (const TEntry& earlier : fWebsiteBefore)
        if (earlier.fName == entry.fName)
          // A directory that was there before says nothing of who filled
          // it; a file is the report's only when the pages changed it.
          written = S_ISDIR(earlier.fStatus.st_mode) != S_ISDIR(now.st_mode) ||
                    (!S_ISDIR(now.st_mode) && !Unchanged(now, earlier.fStatus));
      // Nor are the run's own logs the report's.
      for (const struct stat& other : fWebsiteIgnored)
        written = written && !SameFile(other, now);
      if (!written)
        continue;
      fWebsiteEntries.push_back(entry.fName);
      fWebsiteAfter.push_back(entry);
    }
    fStates[static_cast<int>(output)].fPlaced = true;
    // Each page was synced before it took its name.
    SyncPlacedNames(fDirFd, fFailure);
    return;
  }
  ThrowWithoutStaging();
  const bool directory = RowOf(output).fDirectory;
  struct stat made;
  if (::fstatat(fStagingFd, NameOf(output).c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
    Fail("the report wrote nothing");
  if ((directory ? !S_ISDIR(made.st_mode) : !S_ISREG(made.st_mode) || made.st_nlink != 1) || made.st_uid != ::geteuid())
    Fail("what was written there is not the report");
  NoteStaged(output, made);
}

void TRunOutputs::PlaceReports() {
  fFailure.clear();
  std::vector<EOutput> reports;
  for (EOutput output : {EOutput::eHTMLTree, EOutput::eTextReport}) {
    const TState& state = fStates[static_cast<int>(output)];
    if (state.fStaged && !state.fPlaced)
      reports.push_back(output);
  }
  if (reports.empty())
    return;
  ThrowWithoutStaging();
  // The reports' many small files and the directories that hold them, on
  // disk at one go: a sync of each costs more than the rest of a run.
  if (::syncfs(fStagingFd) != 0) {
    const int cause = errno;
    fFailedOutput = reports.front();
    fFailure = std::strerror(cause);
    throw TTAVIXException(StatusOfWriteError(cause));
  }
  PlaceStaged(reports);
}

bool TRunOutputs::Placed(EOutput output) const { return fStates[static_cast<int>(output)].fPlaced; }

namespace {

bool OpenChecked(int dirFd, const std::string& name, const struct stat& placed, TReadableFile& file, std::string& why) {
  TFileReadError error;
  if (!file.OpenAt(dirFd, name, SIZE_MAX, &error)) {
    why = error.fKind == TFileReadError::eNotFound ? "is gone" : "is " + error.Reason();
    return false;
  }
  why = NotOurs(file.Status(), placed);
  if (why.empty())
    return true;
  file.Close();
  return false;
}

int OpenCheckedDirectory(int dirFd, const std::string& name, const struct stat& placed, std::string& why) {
  TFileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    why = errno == ENOENT                      ? "is gone"
          : errno == ELOOP || errno == ENOTDIR ? "is no longer the directory this run wrote"
                                               : std::strerror(errno);
    return -1;
  }
  why = NotOurs(st, placed);
  return why.empty() ? fd.release() : -1;
}

} // namespace

bool TRunOutputs::OpenPlacedFile(EOutput output, TReadableFile& file, std::string& why) const {
  const TState& state = fStates[static_cast<int>(output)];
  if (!state.fPlaced) {
    why = "was not written by this run";
    return false;
  }
  return OpenChecked(fDirFd, NameOf(output), state.fPlacedAs, file, why);
}

int TRunOutputs::OpenPlacedTree(std::string& why) const {
  const TState& state = fStates[static_cast<int>(EOutput::eHTMLTree)];
  if (!state.fPlaced) {
    why = "was not written by this run";
    return -1;
  }
  return OpenCheckedDirectory(fDirFd, NameOf(EOutput::eHTMLTree), state.fPlacedAs, why);
}

bool TRunOutputs::OpenWebsiteEntry(const std::string& name, TReadableFile& file, int& directoryFd,
                                   std::string& why) const {
  directoryFd = -1;
  for (const TEntry& entry : fWebsiteAfter) {
    if (entry.fName != name)
      continue;
    if (!S_ISDIR(entry.fStatus.st_mode))
      return OpenChecked(fDirFd, name, entry.fStatus, file, why);
    directoryFd = OpenCheckedDirectory(fDirFd, name, entry.fStatus, why);
    return directoryFd >= 0;
  }
  why = "was not written by this run";
  return false;
}

void TRunOutputs::IgnoreInWebsite(const struct stat& file) { fWebsiteIgnored.push_back(file); }

void TRunOutputs::RemoveDumpFile() {
  TState& state = fStates[static_cast<int>(EOutput::eDumpFile)];
  struct stat st;
  if (state.fPlaced && fDirFd >= 0 && ::fstatat(fDirFd, fDumpName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      Unaltered(st, state.fPlacedAs))
    ::unlinkat(fDirFd, fDumpName.c_str(), 0);
  Disarm(kDumpSlot);
  state.fPlaced = false;
}

void TRunOutputs::NoteConsoleLog(const std::string& name, int fd) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    Arm(kConsoleLogSlot, name, st, true);
    fWebsiteIgnored.push_back(st);
  } else
    Disarm(kConsoleLogSlot);
}

void TRunOutputs::EndStaging() {
  DisarmStaging();
  // Removed while its lock is still held, so no other run takes it for a
  // gone one's meanwhile; only the directory made, through its descriptor.
  if (fStaging && fStagingFd >= 0)
    RemoveTreeThrough(fDirFd, fStaging->TemporaryName().c_str(), fStagingFd, kLockedMark);
  fStaging.reset();
  if (fRecordsFd >= 0)
    ::close(fRecordsFd);
  fRecordsFd = -1;
  if (fStagingFd >= 0)
    ::close(fStagingFd);
  fStagingFd = -1;
}

void TRunOutputs::RemoveLeftovers(bool keepConsoleLog) {
  const int dirFd = gDirFd;
  if (dirFd < 0)
    return;
  if (gStaging.fArmed) {
    gStaging.fArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    RemoveTreeThrough(dirFd, gStaging.fName, gStaging.fFd, kLockedMark);
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    TLeftover& leftover = gLeftovers[slot];
    if (!leftover.fArmed || (slot == kConsoleLogSlot && keepConsoleLog))
      continue;
    leftover.fArmed = 0;
    struct stat st;
    if (::fstatat(dirFd, leftover.fName, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IFMT) == leftover.fType &&
        st.st_dev == leftover.fDevice && st.st_ino == leftover.fInode &&
        (leftover.fHeld ||
         (st.st_ctim.tv_sec == leftover.fChanged.tv_sec && st.st_ctim.tv_nsec == leftover.fChanged.tv_nsec)))
      ::unlinkat(dirFd, leftover.fName, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  }
}

} // namespace NQORVTAVIX20
