#include "RunOutputs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
// by the signal handlers: no allocation, no object of the run. One slot per
// output and one for the console log.
const int kConsoleLogSlot = 5;
const int kSlots = 6;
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
char gMarker[64];

void Disarm(int slot) { gLeftovers[slot].fArmed = 0; }

// A name that does not fit is never armed: a cut-off copy could name
// another file.
void Arm(int slot, const std::string& name, const struct stat& st, bool held = false) {
  TLeftover& leftover = gLeftovers[slot];
  leftover.fArmed = 0;
  if (name.empty() || name.size() >= sizeof leftover.fName || name.find('\0') != std::string::npos ||
      name.find('/') != std::string::npos)
    return;
  std::memcpy(leftover.fName, name.c_str(), name.size() + 1);
  leftover.fType = st.st_mode & S_IFMT;
  leftover.fDevice = st.st_dev;
  leftover.fInode = st.st_ino;
  leftover.fHeld = held;
  leftover.fChanged = st.st_ctim;
  leftover.fArmed = 1;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same file, unchanged since `b` was taken: an inode number comes again
// once its file is gone, and any change to a file (its contents, its
// owner, its mode, another name) moves its change time.
bool Unaltered(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Holds the output directory's lock: runs that share the directory choose
// and claim their names one at a time. Without locks (some network file
// systems) the claims, each made with O_EXCL, still never overlap.
class TNameLock {
public:
  explicit TNameLock(int dirFd) : fFd(dirFd) {
    while (::flock(fFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TNameLock() { (void)::flock(fFd, LOCK_UN); }
  TNameLock(const TNameLock&) = delete;
  TNameLock& operator=(const TNameLock&) = delete;

private:
  int fFd;
};

bool IsFreeName(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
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

TRunOutputs::TRunOutputs() {}

TRunOutputs::~TRunOutputs() {
  for (int slot = 0; slot < kSlots; ++slot)
    Disarm(slot);
  if (gDirFd >= 0) {
    const int fd = gDirFd;
    gDirFd = -1;
    ::close(fd);
  }
  fStaging.reset();
  if (fStagingFd >= 0)
    ::close(fStagingFd);
  if (fDirFd >= 0)
    ::close(fDirFd);
}

bool TRunOutputs::OpenDirectory(const std::string& path, bool create, TWriteRefusal& refusal) {
  fDirPath = path;
  fDirFd = OpenOutputDirectory(path, create, 0777, &refusal);
  if (fDirFd < 0)
    return false;
  // The clean-up names the directory by a descriptor of its own, whatever
  // happens to the path or to this object.
  if (!OwnPartialMarker(gMarker, sizeof gMarker))
    gMarker[0] = '\0';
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

std::string TRunOutputs::ReserveDumpFile(const std::string& stem) {
  const TNameLock lock(fDirFd);
  for (unsigned number = 1; number <= kMaxNumberedNames; ++number) {
    const std::string name =
        stem + (number == 1 ? "" : "_" + std::to_string(number)) + RowOf(EOutput::eDumpFile).fSuffix;
    // Whatever stands at a name, a link or another user's file as much as
    // an earlier run's, only makes the run take the next one.
    const int fd =
        ::openat(fDirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      // The name stays the first one: writing it tells why it cannot be.
      fDumpName = stem + RowOf(EOutput::eDumpFile).fSuffix;
      return Path(EOutput::eDumpFile);
    }
    TState& state = fStates[static_cast<int>(EOutput::eDumpFile)];
    state.fClaimed = ::fstat(fd, &state.fClaim) == 0;
    ::close(fd);
    fDumpName = name;
    if (state.fClaimed)
      Arm(static_cast<int>(EOutput::eDumpFile), name, state.fClaim);
    return Path(EOutput::eDumpFile);
  }
  return std::string();
}

bool TRunOutputs::Claim(const std::string& base) {
  fBase = base;
  for (EOutput output : fWanted) {
    const TRow& row = RowOf(output);
    if (!row.fOfBase)
      continue;
    const std::string name = NameOf(output);
    TState& state = fStates[static_cast<int>(output)];
    if (row.fDirectory) {
      if (::mkdirat(fDirFd, name.c_str(), 0700) != 0)
        return false;
      state.fClaimed = ::fstatat(fDirFd, name.c_str(), &state.fClaim, AT_SYMLINK_NOFOLLOW) == 0;
    } else {
      const int fd =
          ::openat(fDirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
      if (fd < 0)
        return false;
      state.fClaimed = ::fstat(fd, &state.fClaim) == 0;
      ::close(fd);
    }
    if (!state.fClaimed) {
      // Made, yet not to be told from a plant later: not the run's to use.
      errno = EIO;
      return false;
    }
    Arm(static_cast<int>(output), name, state.fClaim);
  }
  return true;
}

void TRunOutputs::Unclaim() {
  for (EOutput output : fWanted) {
    TState& state = fStates[static_cast<int>(output)];
    if (!RowOf(output).fOfBase || !state.fClaimed)
      continue;
    const std::string name = NameOf(output);
    struct stat st;
    if (::fstatat(fDirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Unaltered(st, state.fClaim))
      ::unlinkat(fDirFd, name.c_str(), RowOf(output).fDirectory ? AT_REMOVEDIR : 0);
    state.fClaimed = false;
    Disarm(static_cast<int>(output));
  }
}

bool TRunOutputs::ChooseBase(const std::string& formed, const std::string& byClock, bool preset) {
  bool any = false;
  for (EOutput output : fWanted)
    any = any || RowOf(output).fOfBase;
  const TNameLock lock(fDirFd);
  auto isFree = [&](const std::string& base) {
    for (const TRow& row : kRows) {
      const bool wanted = std::find(fWanted.begin(), fWanted.end(), row.fOutput) != fWanted.end();
      // A formed base stands for all of one run's files: a base that holds
      // any file of another run is not free, so one base never holds two
      // runs' files. A base the user named (dirmode, the web site's input)
      // is only checked where this run writes.
      if (row.fOfBase && (wanted || !preset) && !IsFreeName(fDirFd, base + row.fSuffix))
        return false;
    }
    return true;
  };
  // The formed base, the one of the clock, then the numbered ones, each
  // made only when the one before was taken.
  const unsigned kByClock = 1;
  for (unsigned number = 0; number <= kMaxNumberedNames; ++number) {
    if (number == kByClock && byClock.empty())
      continue;
    const std::string base = number == 0          ? formed
                             : number == kByClock ? byClock
                                                  : formed + "_" + std::to_string(number);
    if (!isFree(base))
      continue;
    if (!Claim(base)) {
      const int cause = errno;
      Unclaim();
      // Taken between the look and the claim, by someone who does not
      // take the lock: the next one.
      if (cause == EEXIST)
        continue;
      // A directory that takes no file: the write names the cause, as it
      // does for any output it cannot make.
      fBase = formed;
      fClaimError = cause;
      return true;
    }
    if (any) {
      try {
        fStaging.reset(new TAtomicDirectory(fDirFd, fDirPath, fBase, 0700));
        fStagingFd =
            ::openat(fDirFd, fStaging->TemporaryName().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fStagingFd < 0)
          fClaimError = errno;
      } catch (const TTAVIXException&) {
        fClaimError = errno ? errno : EIO;
        fStaging.reset();
        fStagingFd = -1;
      }
    }
    return true;
  }
  fBase = formed;
  return false;
}

[[noreturn]] void TRunOutputs::Fail(const std::string& reason) {
  fFailure = reason;
  throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

void TRunOutputs::ThrowWithoutStaging() const {
  // The directory refused the names or the staging directory: the cause is
  // the output's.
  if (fStagingFd < 0)
    throw TTAVIXException(StatusOfWriteError(fClaimError ? fClaimError : EIO));
}

std::unique_ptr<TAtomicFile> TRunOutputs::StageFile(EOutput output) {
  fFailure.clear();
  if (output == EOutput::eDumpFile)
    return std::unique_ptr<TAtomicFile>(new TAtomicFile(fDirFd, fDirPath, fDumpName));
  ThrowWithoutStaging();
  return std::unique_ptr<TAtomicFile>(new TAtomicFile(fStagingFd, fStaging->Path(), NameOf(output)));
}

void TRunOutputs::PlaceFile(EOutput output, TAtomicFile& file) {
  fFailure.clear();
  struct stat made;
  if (!file.Identity(made))
    throw TTAVIXException(StatusOfWriteError(errno));
  TState& state = fStates[static_cast<int>(output)];
  if (output == EOutput::eDumpFile) {
    // Each write replaces only what the run itself put at the name.
    if (!state.fClaimed && !state.fPlaced)
      Fail("its name was never the run's");
    try {
      file.CommitOver(state.fPlaced ? state.fPlacedAs : state.fClaim);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() == TTAVIXStatusCode::eStatusFileError)
        Fail("its name no longer holds the file this run wrote");
      throw;
    }
    // Taken again now that the rename has moved its change time.
    struct stat placed;
    if (::fstatat(fDirFd, fDumpName.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(placed, made))
      Fail("its name no longer holds the file this run wrote");
    state.fPlaced = true;
    state.fPlacedAs = placed;
    Arm(static_cast<int>(output), fDumpName, placed);
    return;
  }
  ThrowWithoutStaging();
  file.Commit(TAtomicFile::EReplace::eNever, true);
  Place(output, made);
}

void TRunOutputs::Place(EOutput output, const struct stat& made) {
  const std::string name = NameOf(output);
  TState& state = fStates[static_cast<int>(output)];
  struct stat staged;
  if (::fstatat(fStagingFd, name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0)
    Fail("its staged copy is missing");
  if (!SameFile(staged, made))
    Fail("its staged copy is not the one this run made");
  struct stat there;
  if (!state.fClaimed || ::fstatat(fDirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      !Unaltered(there, state.fClaim) || there.st_uid != ::geteuid())
    Fail("its name no longer holds this run's claim");
  if (::renameat(fStagingFd, name.c_str(), fDirFd, name.c_str()) != 0) {
    const int cause = errno;
    fFailure = std::strerror(cause);
    throw TTAVIXException(StatusOfWriteError(cause));
  }
  Disarm(static_cast<int>(output));
  state.fClaimed = false;
  // As the name holds it now that the rename has moved its change time.
  struct stat placed;
  if (::fstatat(fDirFd, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(placed, staged))
    Fail("its name no longer holds the file this run placed");
  state.fPlaced = true;
  state.fPlacedAs = placed;
  // The result file is on disk only once its name is.
  if (output == EOutput::eResultFile)
    (void)::fsync(fDirFd);
}

void TRunOutputs::GiveConsumer(EOutput output, TContextMap& context) {
  fFailure.clear();
  if (output == EOutput::eWebsite) {
    context["filename"] = TCIMValue(Path(output));
    context[kConsumerDirectoryKey] = TCIMValue(static_cast<int>(fDirFd));
    fWebsiteBefore = StampDirectory(fDirFd);
    return;
  }
  ThrowWithoutStaging();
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
    return;
  }
  ThrowWithoutStaging();
  const bool directory = RowOf(output).fDirectory;
  struct stat made;
  if (::fstatat(fStagingFd, NameOf(output).c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
    Fail("the report wrote nothing");
  if ((directory ? !S_ISDIR(made.st_mode) : !S_ISREG(made.st_mode) || made.st_nlink != 1) || made.st_uid != ::geteuid())
    Fail("what was written there is not the report");
  Place(output, made);
}

bool TRunOutputs::Placed(EOutput output) const { return fStates[static_cast<int>(output)].fPlaced; }

namespace {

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

void TRunOutputs::IgnoreInWebsite(const std::string& path) {
  struct stat st;
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0)
    fWebsiteIgnored.push_back(st);
}

void TRunOutputs::RemoveDumpFile() {
  TState& state = fStates[static_cast<int>(EOutput::eDumpFile)];
  const struct stat* ours = state.fPlaced ? &state.fPlacedAs : state.fClaimed ? &state.fClaim : nullptr;
  struct stat st;
  if (ours && fDirFd >= 0 && ::fstatat(fDirFd, fDumpName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      Unaltered(st, *ours))
    ::unlinkat(fDirFd, fDumpName.c_str(), 0);
  Disarm(static_cast<int>(EOutput::eDumpFile));
  state.fPlaced = false;
  state.fClaimed = false;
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
  fStaging.reset();
  if (fStagingFd >= 0)
    ::close(fStagingFd);
  fStagingFd = -1;
}

void TRunOutputs::RemoveLeftovers(bool keepConsoleLog) {
  const int dirFd = gDirFd;
  if (dirFd < 0)
    return;
  if (gMarker[0])
    RemovePartialsIn(dirFd, gMarker);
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
