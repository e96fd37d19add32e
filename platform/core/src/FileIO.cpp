#include <tavixcore/FileIO.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <streambuf>
#include <vector>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <tavixcore/Console.h>
#include <tavixcore/TAVIXException.h>

#include "FileUtil.h"

namespace NQORVTAVIX20 {

namespace {

// How many fresh temporary names a writer tries before it gives up: with
// names nobody can guess, only a broken random source gets that far.
const unsigned kTemporaryNameAttempts = 100;
// The random part of a temporary name: 12 of 62 characters, about 71 bits.
const std::size_t kTokenLength = 12;
// How deep a leftover temporary directory is emptied: the trees this
// module makes are one or two levels; deeper is not ours.
const unsigned kMaxRemoveDepth = 8;
// How often a directory is read again while entries are removed from it:
// a listing read while it shrinks may skip an entry, which the next round
// finds; a round that removes nothing ends the work.
const unsigned kMaxRemoveRounds = 8;
// How many existing-or-missing races an open of a log goes through before
// it gives up: each needs another process to make or remove the file
// between two system calls.
const unsigned kOpenRaceAttempts = 8;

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

std::string TemporaryName(const std::string& finalPath) {
  return finalPath + ".partial." + std::to_string(::getpid()) + "." + RandomToken();
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// strstr, written out: a signal handler may call this.
bool Holds(const char* text, const char* part) {
  for (; *text; ++text) {
    std::size_t i = 0;
    while (part[i] && text[i] == part[i])
      ++i;
    if (!part[i])
      return true;
  }
  return !*part;
}

void RemoveEntriesAt(int dirFd, const char* marker, unsigned depth);

// Empties and removes the directory `name` in `parent`, never following a
// link inside it.
void RemoveTreeAt(int parent, const char* name, unsigned depth) {
  if (depth > kMaxRemoveDepth)
    return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  RemoveEntriesAt(fd, nullptr, depth);
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the entries of `dirFd` whose names hold `marker` (every entry
// when it is null), with system calls only and a buffer on the stack.
void RemoveEntriesAt(int dirFd, const char* marker, unsigned depth) {
  alignas(alignof(struct dirent64)) char buffer[2048];
  for (unsigned round = 0; round < kMaxRemoveRounds; ++round) {
    if (::lseek(dirFd, 0, SEEK_SET) != 0)
      return;
    bool removed = false;
    for (;;) {
      const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      for (ssize_t at = 0; at < n;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        if (entry->d_reclen == 0)
          break;
        at += entry->d_reclen;
        if (IsDotOrDotDot(entry->d_name) || (marker && !Holds(entry->d_name, marker)))
          continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR) {
          RemoveTreeAt(dirFd, entry->d_name, depth + 1);
          removed = true;
        }
      }
    }
    if (!removed)
      return;
  }
}

bool Fail(TFileReadError* error, TFileReadError::EKind kind, int err, const std::string& path, std::size_t cap) {
  if (error) {
    error->fKind = kind;
    error->fErrno = err;
    error->fPath = path;
    error->fCap = cap;
    error->fFound.clear();
  }
  return false;
}

TFileReadError::EKind KindOfOpenErrno(int err) {
  switch (err) {
  case ENOENT:
  case ENOTDIR:
    return TFileReadError::eNotFound;
  case EACCES:
  case EPERM:
    return TFileReadError::eAccessDenied;
  case ENXIO: // a FIFO without writer opened for writing, a socket
  case EISDIR:
    return TFileReadError::eNotRegular;
  default:
    return TFileReadError::eReadFailed;
  }
}

// What stands at a path that is no regular file, in the words of a refusal.
const char* KindOfFile(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "an unknown kind of file";
}

TTAVIXStatusCode::EStatus StatusOfErrno(int err) {
  switch (err) {
  case EACCES:
  case EPERM:
  case EROFS:
    return TTAVIXStatusCode::eStatusAccessDenied;
  // A full disk, a quota or a file-size limit: the user can make room.
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return TTAVIXStatusCode::eStatusNoSpace;
  default:
    return TTAVIXStatusCode::eStatusFileError;
  }
}

} // namespace

std::string TFileReadError::Text() const {
  if (fKind == eNone)
    return fPath;
  return fPath + ": " + Reason();
}

std::string TFileReadError::Reason() const {
  switch (fKind) {
  case eNone:
    return std::string();
  case eNotFound:
    return "does not exist";
  case eNotRegular:
    return fFound.empty() ? "not a regular file" : fFound + ", not a regular file";
  case eTooLarge:
    return "larger than " + std::to_string(fCap) + " bytes";
  case eAccessDenied:
    return "permission denied";
  case eReadFailed:
    break;
  }
  return std::string("read error") + (fErrno ? std::string(": ") + std::strerror(fErrno) : "");
}

int TFileReadError::Status() const {
  switch (fKind) {
  case eNotFound:
    return TTAVIXStatusCode::eStatusFileNotFound;
  case eAccessDenied:
    return TTAVIXStatusCode::eStatusAccessDenied;
  default:
    return TTAVIXStatusCode::eStatusFileError;
  }
}

namespace {

std::atomic<bool> gRenameNoReplaceUnsupported(false);

} // namespace

void detail::SetRenameNoReplaceUnsupported(bool unsupported) { gRenameNoReplaceUnsupported = unsupported; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  const char* const source = from.c_str();
  const char* const target = to.c_str();
  if (!gRenameNoReplaceUnsupported) {
    if (::renameat2(fromDir, source, toDir, target, RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS)
      return false;
  }
  // A file system without the flag: a hard link never replaces either.
  if (::linkat(fromDir, source, toDir, target, 0) == 0) {
    if (::unlinkat(fromDir, source, 0) == 0)
      return true;
    // Two names of one file would let the next writer of the old one write
    // into the placed file: the new name goes again, the move failed.
    const int cause = errno;
    (void)::unlinkat(toDir, target, 0);
    errno = cause;
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP)
    return false;
  // Neither (a directory, FAT media): the check and the rename are as
  // close as they get.
  struct stat st;
  if (::fstatat(toDir, target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT)
    return false;
  return ::renameat(fromDir, source, toDir, target) == 0;
}

bool ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes, TFileReadError* error) {
  bytes.clear();
  TReadableFile file;
  return file.Open(path, cap, error) && file.ReadAll(bytes, error);
}

TReadableFile::~TReadableFile() { Close(); }

void TReadableFile::Close() {
  if (fFd >= 0)
    ::close(fFd);
  fFd = -1;
  fSize = 0;
}

bool TReadableFile::Open(const std::string& path, std::size_t cap, TFileReadError* error) {
  return OpenAt(AT_FDCWD, path, cap, error);
}

bool TReadableFile::OpenAt(int dirFd, const std::string& name, std::size_t cap, TFileReadError* error) {
  Close();
  fPath = name;
  // A name with a NUL in it would name another file through c_str().
  if (name.find('\0') != std::string::npos)
    return Fail(error, TFileReadError::eNotFound, EINVAL, name, cap);
  // First only a look at the name, never followed: a FIFO, a device, a
  // socket, a directory or a symbolic link is refused before anything is
  // opened, so no driver's open runs and nothing waits.
  struct stat seen;
  if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(error, KindOfOpenErrno(errno), errno, name, cap);
  if (!S_ISREG(seen.st_mode)) {
    Fail(error, TFileReadError::eNotRegular, 0, name, cap);
    if (error)
      error->fFound = KindOfFile(seen.st_mode);
    return false;
  }
  if (seen.st_size < 0 || static_cast<unsigned long long>(seen.st_size) > cap)
    return Fail(error, TFileReadError::eTooLarge, 0, name, cap);

  // Then the name once more, never followed, and only the inode that was
  // looked at is taken. Should someone swap the name in between, O_NONBLOCK
  // keeps a FIFO from waiting and O_NOCTTY a terminal from becoming ours,
  // and the inode compare refuses what was opened.
  detail::TFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0)
    return Fail(error, KindOfOpenErrno(errno), errno, name, cap);
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0)
    return Fail(error, TFileReadError::eReadFailed, errno, name, cap);
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || !S_ISREG(opened.st_mode))
    return Fail(error, TFileReadError::eNotRegular, 0, name, cap);
  if (opened.st_size < 0 || static_cast<unsigned long long>(opened.st_size) > cap)
    return Fail(error, TFileReadError::eTooLarge, 0, name, cap);
  fStatus = opened;
  fSize = static_cast<std::size_t>(opened.st_size);
  fFd = fd.release();
  return true;
}

bool TReadableFile::ReadAll(std::string& bytes, TFileReadError* error) {
  bytes.clear();
  if (fFd < 0)
    return Fail(error, TFileReadError::eReadFailed, EBADF, fPath, fSize);
  std::string data(fSize, '\0');
  std::size_t got = 0;
  while (got < fSize) {
    const ssize_t n = ::read(fFd, &data[got], fSize - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(error, TFileReadError::eReadFailed, errno, fPath, fSize);
    }
    if (n == 0) // the file shrank under us
      return Fail(error, TFileReadError::eReadFailed, 0, fPath, fSize);
    got += static_cast<std::size_t>(n);
  }
  // A file that grew past its size while read is read as it was measured;
  // one byte more would show it, but the cap is what matters and it held.
  bytes.swap(data);
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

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
    throw TTAVIXException(StatusOfErrno(errno));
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
    throw TTAVIXException(StatusOfErrno(errno));
  return fd;
}

// Makes a file (`fd` given) or a directory under a fresh temporary name of
// `name` in `dirFd` and returns that name; throws as the writers do, and
// then closes `dirFd`, which no destructor will.
std::string MakeTemporary(int dirFd, const std::string& name, unsigned mode, int* fd) {
  int cause = TTAVIXStatusCode::eStatusFileError;
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string temporary = TemporaryName(name);
    // Neither call follows a link at the name; both fail on anything there.
    if (fd) {
      *fd = ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode));
      if (*fd >= 0)
        return temporary;
    } else if (::mkdirat(dirFd, temporary.c_str(), static_cast<mode_t>(mode)) == 0) {
      return temporary;
    }
    if (errno != EEXIST) {
      cause = StatusOfErrno(errno);
      break;
    }
  }
  const int err = errno;
  ::close(dirFd);
  errno = err;
  throw TTAVIXException(cause);
}

} // namespace

EOutputTarget ExamineOutputTargetAt(int dirFd, const std::string& name) {
  struct stat st;
  // Nothing to be seen (missing, or a directory on the way that cannot be
  // searched): making the file there gives the reason, with its status.
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return EOutputTarget::eFree;
  if (S_ISLNK(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return EOutputTarget::eRefused;
  if (st.st_uid != ::geteuid())
    return EOutputTarget::eNotOurs;
  if (S_ISDIR(st.st_mode))
    return EOutputTarget::eOurDir;
  // A second name of the file may be anyone's, root's own files included:
  // renaming over it would take that name from its owner's file as surely
  // as writing through it would change the file.
  return st.st_nlink > 1 ? EOutputTarget::eHardLinked : EOutputTarget::eOurFile;
}

EOutputTarget ExamineOutputTarget(const std::string& path) { return ExamineOutputTargetAt(AT_FDCWD, path); }

std::string OutputTargetRefusal(int dirFd, const std::string& name) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::string();
  if (S_ISLNK(st.st_mode))
    return "is a symbolic link";
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return std::string("is ") + KindOfFile(st.st_mode);
  if (st.st_uid != ::geteuid())
    return "belongs to another user";
  if (S_ISREG(st.st_mode) && st.st_nlink > 1)
    return "has more than one hard link";
  return std::string();
}

TAtomicFile::TAtomicFile(const std::string& finalPath, unsigned mode) : fFinalPath(finalPath) {
  std::string dir;
  detail::SplitLast(finalPath, dir, fName);
  fDirFd = OpenWriterDirectory(dir);
  fTemporaryName = MakeTemporary(fDirFd, fName, mode, &fFd);
  fPath = fFinalPath + fTemporaryName.substr(fName.size());
}

TAtomicFile::TAtomicFile(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode)
    : fFinalPath(Joined(dirPath, name)), fName(OneName(name)), fDirFd(DuplicateWriterDirectory(dirFd)) {
  fTemporaryName = MakeTemporary(fDirFd, fName, mode, &fFd);
  fPath = fFinalPath + fTemporaryName.substr(fName.size());
}

TAtomicFile::~TAtomicFile() {
  // Gone while a failure unwinds: the caller still reads the cause in errno.
  const int cause = errno;
  if (fFd >= 0)
    ::close(fFd);
  if (!fCommitted && !fTemporaryName.empty())
    ::unlinkat(fDirFd, fTemporaryName.c_str(), 0);
  if (fDirFd >= 0)
    ::close(fDirFd);
  errno = cause;
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (fFd < 0 || !WriteAll(fFd, data, size))
    throw TTAVIXException(StatusOfErrno(errno));
}

void TAtomicFile::Commit(bool replace, bool durable) {
  Commit(replace ? EReplace::eOurFile : EReplace::eNever, durable);
}

namespace {

// Syncs (with `durable`) and closes a written file, `fd` then -1; throws as
// a commit does.
void CloseWritten(int& fd, bool durable) {
  if (fd < 0)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (durable && ::fsync(fd) != 0)
    throw TTAVIXException(StatusOfErrno(errno));
  const int written = fd;
  fd = -1;
  // A network file system may tell a full disk only now.
  if (::close(written) != 0)
    throw TTAVIXException(StatusOfErrno(errno));
}

} // namespace

void TAtomicFile::Commit(EReplace replace, bool durable) {
  CloseWritten(fFd, durable);
  if (replace != EReplace::eNever) {
    struct stat st;
    const bool link = ::fstatat(fDirFd, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    const EOutputTarget there = ExamineOutputTargetAt(fDirFd, fName);
    if (there == EOutputTarget::eNotOurs)
      throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
    if (there != EOutputTarget::eFree && there != EOutputTarget::eOurFile &&
        !(link && replace == EReplace::eOurFileOrLink))
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
    if (::renameat(fDirFd, fTemporaryName.c_str(), fDirFd, fName.c_str()) != 0)
      throw TTAVIXException(StatusOfErrno(errno));
  } else if (!RenameNoReplaceAt(fDirFd, fTemporaryName, fDirFd, fName)) {
    if (errno == EEXIST)
      throw TTAVIXException(TTAVIXStatusCode::eStatusDirectoryExists);
    throw TTAVIXException(StatusOfErrno(errno));
  }
  fCommitted = true;
  // The file is in place whatever this says: a directory that cannot be
  // synced (some file systems refuse) is no reason to call it unwritten.
  if (durable)
    (void)::fsync(fDirFd);
}

void TAtomicFile::CommitOver(const struct stat& expected, bool durable) {
  CloseWritten(fFd, durable);
  struct stat st;
  // An inode number comes again once its file is gone: the change time
  // tells a new file from the one that had the number.
  if (::fstatat(fDirFd, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino ||
      st.st_ctim.tv_sec != expected.st_ctim.tv_sec || st.st_ctim.tv_nsec != expected.st_ctim.tv_nsec)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (::renameat(fDirFd, fTemporaryName.c_str(), fDirFd, fName.c_str()) != 0)
    throw TTAVIXException(StatusOfErrno(errno));
  fCommitted = true;
  if (durable)
    (void)::fsync(fDirFd);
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

// ---- TAtomicOutputStream ---------------------------------------------------

class TAtomicOutputStream::TBuffer : public std::streambuf {
public:
  TBuffer() : fSpace(kBufferSize) { setp(fSpace.data(), fSpace.data() + fSpace.size()); }

  void Open(const std::string& finalPath, unsigned mode) {
    fFile.reset();
    fFailed = false;
    fFailure = TTAVIXStatusCode::eStatusFileError;
    setp(fSpace.data(), fSpace.data() + fSpace.size());
    fFile.reset(new TAtomicFile(finalPath, mode));
  }
  void OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode) {
    fFile.reset();
    fFailed = false;
    fFailure = TTAVIXStatusCode::eStatusFileError;
    setp(fSpace.data(), fSpace.data() + fSpace.size());
    fFile.reset(new TAtomicFile(dirFd, dirPath, name, mode));
  }
  bool IsOpen() const { return fFile != nullptr; }
  std::string FinalPath() const { return fFile ? fFile->FinalPath() : std::string(); }
  int WriteFailure() const { return fFailed ? fFailure : 0; }
  void Abandon() {
    fFile.reset();
    setp(fSpace.data(), fSpace.data() + fSpace.size());
  }
  void Commit(bool replace, bool durable) {
    if (!fFile)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
    const bool flushed = Drain();
    std::unique_ptr<TAtomicFile> file(std::move(fFile));
    if (!flushed || fFailed)
      throw TTAVIXException(fFailure);
    file->Commit(replace, durable);
  }

protected:
  int_type overflow(int_type c) override {
    if (!Drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    // A long piece goes out in one call rather than through the buffer.
    if (size > static_cast<std::streamsize>(fSpace.size())) {
      if (!Drain() || !Put(data, static_cast<std::size_t>(size)))
        return 0;
      return size;
    }
    return std::streambuf::xsputn(data, size);
  }

private:
  bool Put(const char* data, std::size_t size) {
    if (!fFile || fFailed)
      return false;
    try {
      fFile->Write(data, size);
    } catch (const TTAVIXException& e) {
      fFailed = true;
      fFailure = e.GetCode();
      return false;
    }
    return true;
  }
  bool Drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(fSpace.data(), fSpace.data() + fSpace.size());
    return pending == 0 ? fFile && !fFailed : Put(fSpace.data(), pending);
  }

  std::vector<char> fSpace;
  std::unique_ptr<TAtomicFile> fFile;
  bool fFailed = false;
  // The status of the write that failed, which Commit throws.
  int fFailure = TTAVIXStatusCode::eStatusFileError;
};

TAtomicOutputStream::TAtomicOutputStream() : std::ostream(nullptr), fBuffer(new TBuffer) { rdbuf(fBuffer.get()); }

TAtomicOutputStream::TAtomicOutputStream(const std::string& finalPath, unsigned mode) : TAtomicOutputStream() {
  Open(finalPath, mode);
}

TAtomicOutputStream::~TAtomicOutputStream() {
  // Nothing of an uncommitted file is flushed on the way out.
  fBuffer->Abandon();
}

void TAtomicOutputStream::Open(const std::string& finalPath, unsigned mode) {
  clear();
  fBuffer->Open(finalPath, mode);
}

void TAtomicOutputStream::OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode) {
  clear();
  fBuffer->OpenAt(dirFd, dirPath, name, mode);
}

bool TAtomicOutputStream::IsOpen() const { return fBuffer->IsOpen(); }

std::string TAtomicOutputStream::FinalPath() const { return fBuffer->FinalPath(); }

void TAtomicOutputStream::Commit(bool replace, bool durable) {
  const bool failedBefore = fail();
  try {
    fBuffer->Commit(replace, durable);
  } catch (const TTAVIXException&) {
    setstate(std::ios_base::failbit);
    throw;
  }
  if (failedBefore)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

void TAtomicOutputStream::Abandon() { fBuffer->Abandon(); }

int TAtomicOutputStream::WriteFailure() const { return fBuffer->WriteFailure(); }

// ---- TAtomicDirectory ------------------------------------------------------

TAtomicDirectory::TAtomicDirectory(const std::string& finalPath, unsigned mode) : fFinalPath(finalPath) {
  std::string dir;
  detail::SplitLast(finalPath, dir, fName);
  fDirFd = OpenWriterDirectory(dir);
  fTemporaryName = MakeTemporary(fDirFd, fName, mode, nullptr);
  fPath = fFinalPath + fTemporaryName.substr(fName.size());
}

TAtomicDirectory::TAtomicDirectory(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode)
    : fFinalPath(Joined(dirPath, name)), fName(OneName(name)), fDirFd(DuplicateWriterDirectory(dirFd)) {
  fTemporaryName = MakeTemporary(fDirFd, fName, mode, nullptr);
  fPath = fFinalPath + fTemporaryName.substr(fName.size());
}

TAtomicDirectory::~TAtomicDirectory() {
  if (!fCommitted && !fTemporaryName.empty())
    RemoveTreeAt(fDirFd, fTemporaryName.c_str(), 0);
  if (fDirFd >= 0)
    ::close(fDirFd);
}

void TAtomicDirectory::Commit() {
  if (fTemporaryName.empty() || fCommitted)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (!RenameNoReplaceAt(fDirFd, fTemporaryName, fDirFd, fName)) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      throw TTAVIXException(TTAVIXStatusCode::eStatusDirectoryExists);
    throw TTAVIXException(StatusOfErrno(errno));
  }
  fCommitted = true;
}

// ---- Logs, and the files and directories a writer enters -------------------

namespace {

int Refuse(TWriteRefusal* refusal, TWriteRefusal::EKind kind, int err, const std::string& path) {
  if (refusal) {
    refusal->fKind = kind;
    refusal->fErrno = err;
    refusal->fPath = path;
  }
  return -1;
}

// What a writer must not use, told from a status of the name or of the
// open descriptor; eNone for a regular file (or, with `directory`, a
// directory) of this user. A file with a second hard link is another
// file's name as well, which may be anywhere, root's own included.
TWriteRefusal::EKind KindOf(const struct stat& st, bool directory) {
  if (S_ISLNK(st.st_mode))
    return TWriteRefusal::eLink;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return directory ? TWriteRefusal::eNotADirectory : TWriteRefusal::eNotAFile;
  if (st.st_uid != ::geteuid())
    return TWriteRefusal::eNotOurs;
  if (!directory && st.st_nlink > 1)
    return TWriteRefusal::eHardLinked;
  return TWriteRefusal::eNone;
}

TWriteRefusal::EKind KindAt(int dirFd, const std::string& name, bool directory, struct stat& st) {
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return TWriteRefusal::eOpenFailed;
  return KindOf(st, directory);
}

bool UsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

} // namespace

std::string TWriteRefusal::Text() const {
  switch (fKind) {
  case eNone:
    break;
  case eLink:
    return fPath + " is a symbolic link";
  case eNotAFile:
    return fPath + " is not a regular file";
  case eNotADirectory:
    return fPath + " is not a directory";
  case eNotOurs:
    return fPath + " belongs to another user";
  case eOpenFailed:
    return fPath + ": " + std::strerror(fErrno ? fErrno : EIO);
  case eHardLinked:
    return fPath + " has more than one hard link";
  case eOthersWrite:
    return fPath + " can be written by other users and has no sticky bit";
  }
  return fPath;
}

int TWriteRefusal::Status() const {
  if (fKind == eNotOurs || fKind == eOthersWrite)
    return TTAVIXStatusCode::eStatusAccessDenied;
  if (fKind == eOpenFailed)
    return StatusOfErrno(fErrno);
  return TTAVIXStatusCode::eStatusFileError;
}

int OpenOwnFileForWriting(const std::string& path, EExistingFile existing, unsigned mode, TWriteRefusal* refusal) {
  std::string name;
  const int dirFd = OpenDirectoryOf(path, name, refusal);
  if (dirFd < 0)
    return -1;
  const int fd = OpenOwnFileForWritingAt(dirFd, name, path, existing, mode, refusal);
  const int cause = errno;
  ::close(dirFd);
  errno = cause;
  return fd;
}

int OpenOwnFileForWritingAt(int dirFd, const std::string& name, const std::string& path, EExistingFile existing,
                            unsigned mode, TWriteRefusal* refusal) {
  if (!UsablePath(name) || name.find('/') != std::string::npos)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const int append = existing == EExistingFile::eAppend ? O_APPEND : 0;
  for (unsigned attempt = 0; attempt < kOpenRaceAttempts; ++attempt) {
    // O_EXCL fails on anything at the name, a dangling link included.
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | append,
                      static_cast<mode_t>(mode));
    if (fd >= 0)
      return fd;
    if (errno != EEXIST)
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    // Looked at before it is opened, so that no device is ever opened for
    // writing; then checked again through the descriptor, so that nothing
    // swapped or linked in between is written either.
    struct stat before;
    const TWriteRefusal::EKind kind = KindAt(dirFd, name, false, before);
    if (kind == TWriteRefusal::eOpenFailed && errno == ENOENT)
      continue;
    if (kind != TWriteRefusal::eNone)
      return Refuse(refusal, kind, errno, path);
    fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | append);
    if (fd < 0) {
      if (errno == ENOENT)
        continue;
      return Refuse(refusal, errno == ELOOP ? TWriteRefusal::eLink : TWriteRefusal::eOpenFailed, errno, path);
    }
    detail::TFd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino)
      return Refuse(refusal, TWriteRefusal::eNotAFile, 0, path);
    const TWriteRefusal::EKind opened = KindOf(st, false);
    if (opened != TWriteRefusal::eNone)
      return Refuse(refusal, opened, 0, path);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (existing == EExistingFile::eEmpty && ::ftruncate(fd, 0) != 0))
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    return owned.release();
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, EEXIST, path);
}

int OpenOwnDirectory(const std::string& path, unsigned mode, TWriteRefusal* refusal) {
  std::string name;
  const int parent = OpenDirectoryOf(path, name, refusal);
  if (parent < 0)
    return -1;
  const detail::TFd ownedParent(parent);
  return OpenOwnDirectoryAt(parent, name, path, mode, refusal);
}

int OpenOwnDirectoryAt(int parent, const std::string& name, const std::string& path, unsigned mode,
                       TWriteRefusal* refusal) {
  if (name.find('\0') != std::string::npos)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const char* const at = name.empty() ? "." : name.c_str();
  for (unsigned attempt = 0; attempt < kOpenRaceAttempts; ++attempt) {
    const int fd = ::openat(parent, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      detail::TFd owned(fd);
      struct stat st;
      if (::fstat(fd, &st) != 0)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      if (st.st_uid != ::geteuid())
        return Refuse(refusal, TWriteRefusal::eNotOurs, 0, path);
      return owned.release();
    }
    if (errno == ENOENT && !name.empty()) {
      // mkdirat never follows a link at the name; made or not, it is
      // opened and checked again.
      if (::mkdirat(parent, at, static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      continue;
    }
    const int err = errno;
    struct stat st;
    const TWriteRefusal::EKind kind = KindAt(parent, at, true, st);
    if (kind == TWriteRefusal::eLink || kind == TWriteRefusal::eNotADirectory)
      return Refuse(refusal, kind, 0, path);
    return Refuse(refusal, TWriteRefusal::eOpenFailed, err, path);
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
}

namespace {

// How many directories lie above any directory: far more than a path the
// kernel resolves may hold.
const unsigned kMaxAncestors = 4096;

// Why nobody but root and this user can be sure to leave the entries of a
// directory with this status alone, or eNone: its owner, or anyone else
// who may write it without the sticky bit (its group unless that is
// root's), may rename what lies in it.
TWriteRefusal::EKind UntrustedDirectory(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return TWriteRefusal::eNotOurs;
  if (st.st_mode & S_ISVTX)
    return TWriteRefusal::eNone;
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0))
    return TWriteRefusal::eOthersWrite;
  return TWriteRefusal::eNone;
}

// The path of the open directory `fd` as the kernel knows it, for a refusal
// of a directory the path given did not name; `fallback` without one.
std::string PathOfDirectory(int fd, const std::string& fallback) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || target[0] != '/')
    return fallback;
  return std::string(target, static_cast<std::size_t>(n));
}

// The directories above the open directory `fd` as they really lie, up to
// the root, each checked as UntrustedDirectory says: true, or false with
// `refusal` naming the first one refused. `below` names `fd` for a refusal
// where the kernel cannot name the directory.
bool AncestorsTrusted(int fd, const std::string& below, TWriteRefusal* refusal) {
  detail::TFd current(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat here;
  if (current.get() < 0 || ::fstat(current.get(), &here) != 0)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, below) == 0;
  std::string name = below;
  for (unsigned depth = 0; depth < kMaxAncestors; ++depth) {
    name += "/..";
    detail::TFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat up;
    if (parent.get() < 0 || ::fstat(parent.get(), &up) != 0)
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, name) == 0;
    // The root is its own parent.
    if (up.st_dev == here.st_dev && up.st_ino == here.st_ino)
      return true;
    const TWriteRefusal::EKind kind = UntrustedDirectory(up);
    if (kind != TWriteRefusal::eNone)
      return Refuse(refusal, kind, 0, PathOfDirectory(parent.get(), name)) == 0;
    ::close(current.release());
    current.reset(parent.release());
    here = up;
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, ELOOP, below) == 0;
}

// Opens the directory `path` component by component: a link on the way is
// followed only when root or this user made it, and the last one only with
// `lastMayBeLink`; with `create` missing components are made (mkdirat,
// `made`) and opened the same way. With `strict` every directory on the way
// and above (UntrustedDirectory) is checked as well: those the path names
// by their path up to them, those above a link's target or the working
// directory as they really lie. -1 with `refusal` naming the component.
int OpenDirectoryByComponents(const std::string& path, bool create, mode_t made, bool lastMayBeLink, bool strict,
                              TWriteRefusal* refusal) {
  if (!UsablePath(path))
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  // Each component with the path up to it, which a refusal names.
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::string::size_type at = 0; at <= path.size();) {
    std::string::size_type end = path.find('/', at);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".")
      parts.emplace_back(part, path.substr(0, end));
    at = end + 1;
  }
  const bool absolute = path[0] == '/';
  int current = ::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
  auto refuse = [&](TWriteRefusal::EKind kind, int err, const std::string& where) {
    ::close(current);
    return Refuse(refusal, kind, err, where);
  };
  // Whether the directory just opened, `where`, may lie on the way.
  auto trusted = [&](int fd, const std::string& where, bool reachedByLink) {
    if (!strict)
      return true;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
      return false;
    }
    const TWriteRefusal::EKind kind = UntrustedDirectory(st);
    if (kind != TWriteRefusal::eNone) {
      Refuse(refusal, kind, 0, where);
      return false;
    }
    return !reachedByLink || AncestorsTrusted(fd, where, refusal);
  };
  if (!trusted(current, absolute ? "/" : ".", !absolute)) {
    ::close(current);
    return -1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* const part = parts[i].first.c_str();
    const std::string& upTo = parts[i].second;
    bool viaLink = false;
    int next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current, part, made) != 0 && errno != EEXIST)
        return refuse(TWriteRefusal::eOpenFailed, errno, upTo);
      next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st;
      if (::fstatat(current, part, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(TWriteRefusal::eOpenFailed, err, upTo);
      if (!S_ISLNK(st.st_mode))
        return refuse(S_ISDIR(st.st_mode) ? TWriteRefusal::eOpenFailed : TWriteRefusal::eNotADirectory, err, upTo);
      // A link another user made would take the run wherever that user
      // likes.
      if ((i + 1 == parts.size() && !lastMayBeLink) || (st.st_uid != 0 && st.st_uid != ::geteuid()))
        return refuse(TWriteRefusal::eLink, 0, upTo);
      next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (next < 0)
        return refuse(TWriteRefusal::eOpenFailed, errno, upTo);
      viaLink = true;
    }
    ::close(current);
    current = next;
    if (!trusted(current, upTo, viaLink)) {
      ::close(current);
      return -1;
    }
  }
  return current;
}

} // namespace

int OpenOutputDirectory(const std::string& path, bool create, unsigned mode, TWriteRefusal* refusal) {
  // What is made here is never left writable by anyone else, or the run
  // would refuse its own directory; the directory itself is never a link.
  const mode_t made = static_cast<mode_t>(mode) & ~static_cast<mode_t>(S_IWOTH | S_IWGRP);
  return OpenDirectoryByComponents(path, create, made, false, true, refusal);
}

int OpenDirectoryOf(const std::string& path, std::string& name, TWriteRefusal* refusal) {
  std::string dir;
  detail::SplitLast(path, dir, name);
  if (!UsablePath(name))
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const int fd = OpenDirectoryByComponents(dir, false, 0, true, false, refusal);
  // A directory that is missing or cannot be opened is told by the name
  // asked for, as an open of the whole path would; a link or a file on
  // the way by the component that it is.
  if (fd < 0 && refusal && refusal->fKind == TWriteRefusal::eOpenFailed)
    refusal->fPath = path;
  return fd;
}

int StatusOfWriteError(int err) { return StatusOfErrno(err); }

int WriteFailureStatus(int code) {
  return code == TTAVIXStatusCode::eStatusAccessDenied || code == TTAVIXStatusCode::eStatusNoSpace
             ? code
             : TTAVIXStatusCode::eStatusFileError;
}

bool SyncDirectoryOf(const std::string& path) {
  std::string dir, name;
  detail::SplitLast(path, dir, name);
  detail::TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    return false;
  return ::fsync(fd.get()) == 0;
}

bool OwnPartialMarker(char* text, std::size_t size) {
  static const char kHead[] = ".partial.";
  char digits[24];
  std::size_t count = 0;
  for (unsigned long pid = static_cast<unsigned long>(::getpid()); count == 0 || pid > 0; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  const std::size_t length = sizeof kHead - 1 + count + 1;
  if (length + 1 > size)
    return false;
  std::size_t at = 0;
  for (const char* p = kHead; *p; ++p)
    text[at++] = *p;
  while (count > 0)
    text[at++] = digits[--count];
  text[at++] = '.';
  text[at] = '\0';
  return true;
}

int ListDirectoryAt(int dirFd, std::vector<std::string>& names) {
  names.clear();
  const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (own < 0)
    return -1;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return -1;
  }
  // A duplicate shares its place in the listing with `dirFd`: start over.
  ::rewinddir(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return 0;
}

int ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  const detail::TFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() < 0 ? -1 : ListDirectoryAt(dir.get(), names);
}

bool ListOwnLibraries(const std::string& directory, const std::function<bool(const std::string&)>& wanted,
                      const std::string& what, std::vector<std::string>& names, std::string& why) {
  names.clear();
  why.clear();
  // A name with a NUL in it would name another directory through c_str().
  if (directory.find('\0') != std::string::npos) {
    why = std::strerror(EINVAL);
    return false;
  }
  const detail::TFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> listed;
  if (dir.get() < 0 || ListDirectoryAt(dir.get(), listed) != 0) {
    const int error = errno;
    struct stat st;
    // O_NOFOLLOW with O_DIRECTORY says ENOTDIR or ELOOP of a link.
    why = (error == ELOOP || error == ENOTDIR) && ::lstat(directory.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
              ? "a symbolic link, not a directory"
              : std::strerror(error);
    return false;
  }
  const std::string prefix = directory.empty() || directory.back() != '/' ? directory + "/" : directory;
  for (const std::string& name : listed) {
    struct stat st;
    if (!wanted(name) || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    // A library is loaded from where it lies: a link would load whatever
    // its maker points it at, into a process that runs as root.
    if (S_ISLNK(st.st_mode))
      WarnOncePerProcess(what + " " + prefix + name + " is a symbolic link: it is not loaded.");
    else if (S_ISREG(st.st_mode))
      names.push_back(name);
  }
  return true;
}

void RemovePartialsIn(int dirFd, const char* marker) {
  if (dirFd < 0 || !marker || !*marker)
    return;
  // A descriptor of its own, so that the listing starts at the beginning
  // whoever else reads the directory through `dirFd`.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  RemoveEntriesAt(fd, marker, 0);
  ::close(fd);
}

} // namespace NQORVTAVIX20
