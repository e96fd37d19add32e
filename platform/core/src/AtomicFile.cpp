#include <tavixcore/AtomicFile.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <tavixcore/FileDescriptor.h>
#include <tavixcore/TAVIXException.h>
#include <tavixcore/WriterChecks.h>

#include "FileIOImpl.h"
#include "FileUtil.h"

namespace NQORVTAVIX20 {

namespace {

// How many fresh temporary names a writer tries before it gives up: with
// names nobody can guess, only a broken random source gets that far.
const unsigned kTemporaryNameAttempts = 100;
// The random part of a temporary name: 12 of 62 characters, about 71 bits.
const std::size_t kTokenLength = 12;

// The unpredictable part of a temporary name, from the kernel's random
// pool; where that has nothing to give, from the clock and a counter (such
// a name is still made with O_EXCL, only easier to guess).
std::string RandomToken() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned long long> gCounter(0);
  unsigned char bytes[kTokenLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_sec) * 1000000007ULL ^
                           static_cast<unsigned long long>(now.tv_nsec) ^ (gCounter.fetch_add(1) << 40) ^
                           static_cast<unsigned long long>(::getpid());
    for (unsigned char& b : bytes) {
      x += 0x9E3779B97F4A7C15ULL;
      unsigned long long z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      b = static_cast<unsigned char>(z ^ (z >> 31));
    }
  }
  std::string token;
  for (unsigned char b : bytes)
    token += kAlphabet[b % (sizeof kAlphabet - 1)];
  return token;
}

// The final name, cut where the whole would not fit in a directory entry:
// a name near the bound is still written, and the process id and the
// random part, which make the name the writer's own, are never cut.
std::string TemporaryName(const std::string& name) {
  const std::string tail = ".partial." + std::to_string(::getpid()) + "." + RandomToken();
  return name.substr(0, tail.size() < NAME_MAX ? NAME_MAX - tail.size() : 0) + tail;
}

// Where the temporary `temporary` of `finalPath`, whose last part is
// `name`, lies beside it.
std::string PathBeside(const std::string& finalPath, const std::string& name, const std::string& temporary) {
  return finalPath.substr(0, finalPath.size() - name.size()) + temporary;
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty())
    return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A descriptor of the directory a writer keeps for itself; throws as the
// writers do.
int OpenWriterDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw TTAVIXException(StatusOfWriteError(errno));
  return fd;
}

// `name` when it is one name inside a directory: a "/" in it would lead
// out of the directory a writer was given (all of it, for a leading one),
// "." and ".." name the directories themselves.
const std::string& OneName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  return name;
}

int DuplicateWriterDirectory(int dirFd) {
  const int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    throw TTAVIXException(StatusOfWriteError(errno));
  return fd;
}

// Closes a descriptor a constructor opened before it throws, which no
// destructor will; the caller still reads the cause in errno.
void CloseKeepingCause(int fd) {
  if (fd < 0)
    return;
  const int cause = errno;
  ::close(fd);
  errno = cause;
}

// Gives the directory `name` just made in `dirFd` its mode; false with
// errno.
bool SetMadeDirectoryMode(int dirFd, const std::string& name, unsigned mode) {
  const TFileDescriptor made(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return made.get() >= 0 && SetMadeMode(made.get(), mode);
}

// Makes a file (`fd` given) or a directory under a fresh temporary name of
// `name` in `dirFd`, of `mode` (SetMadeMode), and returns that name; throws
// as the writers do.
std::string MakeTemporary(int dirFd, const std::string& name, unsigned mode, int* fd) {
  int cause = TTAVIXStatusCode::eStatusFileError;
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string temporary = TemporaryName(name);
    // Neither call follows a link at the name; both fail on anything there.
    if (fd) {
      *fd = ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode));
      if (*fd >= 0 && SetMadeMode(*fd, mode))
        return temporary;
      if (*fd >= 0) {
        cause = StatusOfWriteError(errno);
        ::close(*fd);
        *fd = -1;
        ::unlinkat(dirFd, temporary.c_str(), 0);
        break;
      }
    } else if (::mkdirat(dirFd, temporary.c_str(), static_cast<mode_t>(mode)) == 0) {
      if (SetMadeDirectoryMode(dirFd, temporary, mode))
        return temporary;
      cause = StatusOfWriteError(errno);
      ::unlinkat(dirFd, temporary.c_str(), AT_REMOVEDIR);
      break;
    }
    if (errno != EEXIST) {
      cause = StatusOfWriteError(errno);
      break;
    }
  }
  throw TTAVIXException(cause);
}

// Syncs (as `sync` says) and closes a written file, `fd` then -1; throws as
// a commit does.
void CloseWritten(int& fd, TAtomicFile::ESync sync) {
  if (fd < 0)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (sync != TAtomicFile::ESync::eNone && ::fsync(fd) != 0)
    throw TTAVIXException(StatusOfWriteError(errno));
  const int written = fd;
  fd = -1;
  // A network file system may tell a full disk only now.
  if (::close(written) != 0)
    throw TTAVIXException(StatusOfWriteError(errno));
}

} // namespace

// ---- TAtomicFile -----------------------------------------------------------

TAtomicFile::TAtomicFile(const std::string& finalPath, unsigned mode) : fFinalPath(finalPath) {
  std::string dir;
  detail::SplitLast(finalPath, dir, fName);
  fDirFd = OpenWriterDirectory(dir);
  try {
    fTemporaryName = MakeTemporary(fDirFd, fName, mode, &fFd);
  } catch (const TTAVIXException&) {
    CloseKeepingCause(fDirFd);
    throw;
  }
  fPath = PathBeside(fFinalPath, fName, fTemporaryName);
}

TAtomicFile::TAtomicFile(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode, int stagingFd)
    : fFinalPath(Joined(dirPath, name)), fName(OneName(name)), fDirFd(DuplicateWriterDirectory(dirFd)) {
  try {
    if (stagingFd >= 0)
      fStagingFd = DuplicateWriterDirectory(stagingFd);
    fTemporaryName = MakeTemporary(TemporaryDirFd(), fName, mode, &fFd);
  } catch (const TTAVIXException&) {
    CloseKeepingCause(fStagingFd);
    CloseKeepingCause(fDirFd);
    throw;
  }
  if (fStagingFd < 0)
    fPath = PathBeside(fFinalPath, fName, fTemporaryName);
}

TAtomicFile::~TAtomicFile() {
  // Gone while a failure unwinds: the caller still reads the cause in errno.
  const int cause = errno;
  if (fFd >= 0)
    ::close(fFd);
  if (!fCommitted && !fTemporaryName.empty())
    ::unlinkat(TemporaryDirFd(), fTemporaryName.c_str(), 0);
  if (fStagingFd >= 0)
    ::close(fStagingFd);
  if (fDirFd >= 0)
    ::close(fDirFd);
  errno = cause;
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (fFd < 0 || !WriteAll(fFd, data, size))
    throw TTAVIXException(StatusOfWriteError(errno));
}

void TAtomicFile::Commit(EReplace replace, ESync sync) {
  CloseWritten(fFd, sync);
  const int temporaryDir = TemporaryDirFd();
  if (replace != EReplace::eNever) {
    struct stat st;
    const bool link = ::fstatat(fDirFd, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    const EOutputTarget there = ExamineOutputTargetAt(fDirFd, fName);
    if (there == EOutputTarget::eNotOurs)
      throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
    if (there != EOutputTarget::eFree && there != EOutputTarget::eOurFile &&
        !(link && replace == EReplace::eOurFileOrLink))
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
    if (::renameat(temporaryDir, fTemporaryName.c_str(), fDirFd, fName.c_str()) != 0)
      throw TTAVIXException(StatusOfWriteError(errno));
  } else if (!detail::RenameNoReplaceAt(temporaryDir, fTemporaryName, fDirFd, fName)) {
    if (errno == EEXIST)
      throw TTAVIXException(TTAVIXStatusCode::eStatusDirectoryExists);
    throw TTAVIXException(StatusOfWriteError(errno));
  }
  fCommitted = true;
  // The name holds the file now, but a name a crash may take back is no
  // written file.
  if (sync == ESync::eDataAndName && !SyncDirectory(fDirFd))
    throw TTAVIXException(StatusOfWriteError(errno));
}

void TAtomicFile::CommitOver(const struct stat& expected, ESync sync) {
  CloseWritten(fFd, sync);
  struct stat st;
  // An inode number comes again once its file is gone: the change time
  // tells a new file from the one that had the number.
  if (::fstatat(fDirFd, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino ||
      st.st_ctim.tv_sec != expected.st_ctim.tv_sec || st.st_ctim.tv_nsec != expected.st_ctim.tv_nsec)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (::renameat(TemporaryDirFd(), fTemporaryName.c_str(), fDirFd, fName.c_str()) != 0)
    throw TTAVIXException(StatusOfWriteError(errno));
  fCommitted = true;
  if (sync == ESync::eDataAndName && !SyncDirectory(fDirFd))
    throw TTAVIXException(StatusOfWriteError(errno));
}

bool TAtomicFile::Identity(struct stat& st) const {
  if (fFd < 0) {
    errno = EBADF;
    return false;
  }
  return ::fstat(fFd, &st) == 0;
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode,
                         TAtomicFile::EReplace replace) {
  TAtomicFile file(path, mode);
  file.Write(data, size);
  file.Commit(replace);
}

// ---- TAtomicDirectory ------------------------------------------------------

TAtomicDirectory::TAtomicDirectory(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode)
    : fFinalPath(Joined(dirPath, name)), fName(OneName(name)), fDirFd(DuplicateWriterDirectory(dirFd)) {
  try {
    fTemporaryName = MakeTemporary(fDirFd, fName, mode, nullptr);
  } catch (const TTAVIXException&) {
    CloseKeepingCause(fDirFd);
    throw;
  }
  struct stat made;
  if (::fstatat(fDirFd, fTemporaryName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
    const int cause = errno;
    ::unlinkat(fDirFd, fTemporaryName.c_str(), AT_REMOVEDIR);
    ::close(fDirFd);
    throw TTAVIXException(StatusOfWriteError(cause));
  }
  fDevice = made.st_dev;
  fInode = made.st_ino;
  fPath = PathBeside(fFinalPath, fName, fTemporaryName);
}

TAtomicDirectory::~TAtomicDirectory() {
  if (!fCommitted && !fTemporaryName.empty()) {
    // Emptied through a descriptor of what was made, never of whatever
    // took its name since.
    const TFileDescriptor fd(::openat(fDirFd, fTemporaryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_dev == fDevice && st.st_ino == fInode)
      RemoveTreeThrough(fDirFd, fTemporaryName.c_str(), fd.get());
  }
  if (fDirFd >= 0)
    ::close(fDirFd);
}

void TAtomicDirectory::Commit() {
  if (fTemporaryName.empty() || fCommitted)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (!detail::RenameNoReplaceAt(fDirFd, fTemporaryName, fDirFd, fName)) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      throw TTAVIXException(TTAVIXStatusCode::eStatusDirectoryExists);
    throw TTAVIXException(StatusOfWriteError(errno));
  }
  fCommitted = true;
}

} // namespace NQORVTAVIX20
