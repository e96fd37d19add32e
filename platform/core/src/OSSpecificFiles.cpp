// File and directory services of TOSSpecific.
#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "FileUtil.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NQORVTAVIX20 {

namespace {

typedef TTAVIXStatusCode TSC;
using detail::TFd;
using detail::ThrowForErrno;

// A path with an embedded NUL would silently name another file through
// c_str(); an empty one names nothing.
void CheckPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    throw TTAVIXException(TSC::eStatusFileError);
}

// Owns a directory stream.
class TDir {
public:
  explicit TDir(DIR* dir) : fDir(dir) {}
  ~TDir() {
    if (fDir)
      ::closedir(fDir);
  }
  TDir(const TDir&) = delete;
  TDir& operator=(const TDir&) = delete;
  DIR* get() const { return fDir; }

private:
  DIR* fDir;
};

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why the copy must leave what stands at `name` in `dir` alone, or empty: a
// medium is anyone's to prepare, and a link, someone else's entry or a
// second name of another file on it must not take root's copy elsewhere.
// `directory`: a directory of this user's is wanted there, else a file.
std::string RefusalAt(int dir, const std::string& name, bool directory) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::string();
  if (S_ISLNK(st.st_mode))
    return "a symbolic link; nothing is written through it";
  if (st.st_uid != ::geteuid())
    return "it belongs to another user";
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return directory ? "it is not a directory" : "it is not a regular file";
  if (!directory && st.st_nlink > 1)
    return "it has more than one hard link";
  return std::string();
}

// Says on the console why the copy left `name` in `dir` (`path`) alone;
// false when nothing there is the reason.
bool SayRefused(int dir, const std::string& name, const std::string& path, bool directory) {
  const std::string why = RefusalAt(dir, name, directory);
  if (why.empty())
    return false;
  ConsoleWarning("Copy refused '" + path + "': " + why + ".");
  return true;
}

std::string Joined(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + TOSSpecific::kFileSeparator + name;
}

// Copies the open regular file `src` (`srcStat`, read from its start) to
// `dstName` in `dstDir` (`dstDirPath`): made under a fresh name there and
// renamed over what was at the name, never written through it. False when
// what stands at the name refuses the copy (said on the console); throws
// for every other failure.
bool CopyOpenFile(int src, const struct stat& srcStat, int dstDir, const std::string& dstDirPath,
                  const std::string& dstName) {
  // A destination that is the source itself would prove nothing.
  struct stat there;
  if (::fstatat(dstDir, dstName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameObject(srcStat, there))
    throw TTAVIXException(TSC::eStatusFileError);
  if (SayRefused(dstDir, dstName, Joined(dstDirPath, dstName), false))
    return false;

  TAtomicFile dst(dstDir, dstDirPath, dstName, srcStat.st_mode & 0777);
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(src, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ThrowForErrno(errno, false);
    if (n == 0)
      break;
    dst.Write(buffer, static_cast<size_t>(n));
    at += n;
  }
  try {
    dst.Commit(TAtomicFile::EReplace::eOurFile);
  } catch (const TTAVIXException&) {
    // Planted while the copy was made.
    if (SayRefused(dstDir, dstName, dst.FinalPath(), false))
      return false;
    throw;
  }
  return true;
}

// Copies the regular file `srcName` of `srcDir` as CopyOpenFile does. Only
// a regular file is opened: a FIFO put where a file was expected must not
// hang the copy, nor a link lead it elsewhere.
bool CopyFileAt(int srcDir, const char* srcName, int dstDir, const std::string& dstDirPath, const std::string& dstName,
                bool inTree) {
  TReadableFile src;
  TFileReadError error;
  if (!src.OpenAt(srcDir, srcName, SIZE_MAX, &error))
    throw TTAVIXException(inTree && error.fKind == TFileReadError::eNotFound ? TSC::eStatusFileError : error.Status());
  return CopyOpenFile(src.Fd(), src.Status(), dstDir, dstDirPath, dstName);
}

// Opens the directory `name` in `parent` (`path`) for a copy to fill, made
// when missing: never a link, never another user's. -1 when what stands
// there refuses the copy (said on the console); throws for every other
// failure.
int OpenCopyDirectory(int parent, const std::string& name, const std::string& path) {
  const mode_t kMode = 0755;
  const bool made = ::mkdirat(parent, name.c_str(), kMode) == 0;
  if (!made && errno != EEXIST)
    ThrowForErrno(errno, false);
  TFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    const int err = dir.get() < 0 ? errno : EACCES;
    if (SayRefused(parent, name, path, true))
      return -1;
    ThrowForErrno(err, false);
  }
  if (made && !SetMadeMode(dir.get(), kMode))
    ThrowForErrno(errno, false);
  return dir.release();
}

void LogWarning(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text); }

// Copies the entries of the open directory `srcFd` (taken over) into the
// open directory `dstFd`. `guard` is the destination's top directory: it is
// never descended into, so a destination inside the source is not copied
// into itself over and over. An entry the destination refuses is left out
// and goes on `leftOut` as `relative` followed by its name; the rest is
// copied.
void CopyTree(int srcFd, int dstFd, bool recursive, const struct stat& guard, const std::string& srcPath,
              const std::string& dstPath, const std::string& relative, std::vector<std::string>& leftOut) {
  TDir dir(::fdopendir(srcFd));
  if (!dir.get()) {
    int err = errno;
    ::close(srcFd);
    ThrowForErrno(err, false);
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        ThrowForErrno(errno, false);
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    std::string path = srcPath + TOSSpecific::kFileSeparator + name;

    struct stat st;
    if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      ThrowForErrno(errno, false);
    if (S_ISREG(st.st_mode)) {
      if (!CopyFileAt(::dirfd(dir.get()), name, dstFd, dstPath, name, true))
        leftOut.push_back(relative + name);
    } else if (S_ISDIR(st.st_mode)) {
      if (!recursive || SameObject(st, guard))
        continue;
      TFd childSrc(::openat(::dirfd(dir.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (childSrc.get() < 0)
        ThrowForErrno(errno, false);
      const std::string childPath = dstPath + TOSSpecific::kFileSeparator + name;
      TFd childDst(OpenCopyDirectory(dstFd, name, childPath));
      if (childDst.get() < 0) {
        leftOut.push_back(relative + name + TOSSpecific::kFileSeparator);
        continue;
      }
      struct stat childDstStat;
      if (::fstat(childDst.get(), &childDstStat) != 0)
        ThrowForErrno(errno, false);
      // The source reached again through the destination: copying it onto
      // itself would destroy nothing but prove nothing either.
      if (SameObject(st, childDstStat))
        throw TTAVIXException(TSC::eStatusFileError);
      CopyTree(childSrc.release(), childDst.get(), recursive, guard, path, childPath,
               relative + name + TOSSpecific::kFileSeparator, leftOut);
    } else if (S_ISLNK(st.st_mode)) {
      LogWarning("Directory copy skipped the symbolic link '" + path + "'.");
    } else {
      LogWarning("Directory copy skipped the special file '" + path + "'.");
    }
  }
}

// The tree of the open directory `src` (taken over) into `name` of
// `dstDir`, as DirCopyFromFd says.
void CopyDirectory(int src, const std::string& source, int dstDir, const std::string& dstDirPath,
                   const std::string& name, bool recursive, std::vector<std::string>* leftOut) {
  TFd owned(src);
  const std::string destination = Joined(dstDirPath, name);
  TFd dst(OpenCopyDirectory(dstDir, name, destination));
  if (dst.get() < 0)
    throw TTAVIXException(TSC::eStatusFileError);
  struct stat srcStat, dstStat;
  if (::fstat(owned.get(), &srcStat) != 0 || ::fstat(dst.get(), &dstStat) != 0)
    ThrowForErrno(errno, false);
  if (SameObject(srcStat, dstStat))
    throw TTAVIXException(TSC::eStatusFileError);
  std::vector<std::string> refused;
  CopyTree(owned.release(), dst.get(), recursive, dstStat, source, destination,
           name.empty() ? std::string() : name + TOSSpecific::kFileSeparator, refused);
  if (leftOut)
    leftOut->insert(leftOut->end(), refused.begin(), refused.end());
  else if (!refused.empty())
    throw TTAVIXException(TSC::eStatusFileError);
}

} // namespace

std::string TOSSpecific::RelocateRelativePath(std::string base, std::string path) {
  if (base.empty() || path.empty() || path[0] == '/')
    return path;
  if (base.back() != '/')
    base += kFileSeparator;
  return base + path;
}

std::string TOSSpecific::CaptureFile(std::string path) {
  std::string reason;
  return CaptureFile(path, reason);
}

std::string TOSSpecific::CaptureFile(const std::string& path, std::string& reason) {
  reason.clear();
  CheckPath(path);
  std::string text;
  TFileReadError error;
  if (!ReadWholeFile(path, static_cast<std::size_t>(kMaxCapturedFileBytes), text, &error)) {
    reason = error.Reason();
    throw TTAVIXException(error.Status());
  }
  return text;
}

bool TOSSpecific::DirExists(std::string path) {
  CheckPath(path);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    throw TTAVIXException(TSC::eStatusFileError);
  }
  int err = errno;
  if (err == ENOENT)
    return false;
  if (err == EACCES)
    throw TTAVIXException(TSC::eStatusAccessDenied);
  throw TTAVIXException(TSC::eStatusFileError);
}

void TOSSpecific::CreateDir(std::string path) {
  CheckPath(path);
  const mode_t kMode = 0755;
  if (::mkdir(path.c_str(), kMode) == 0) {
    // The mode meant whatever the umask or a default ACL gives, set only on
    // the directory made.
    TFd made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (made.get() < 0 || ::fstat(made.get(), &st) != 0)
      ThrowForErrno(errno, false);
    if (st.st_uid != ::geteuid())
      throw TTAVIXException(TSC::eStatusFileError);
    if (!SetMadeMode(made.get(), kMode))
      ThrowForErrno(errno, false);
    return;
  }
  int err = errno;
  if (err == EEXIST) {
    // Only an existing directory is "exists already"; callers treat 12 as
    // success, which a file at the path is not.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw TTAVIXException(TSC::eStatusDirectoryExists);
    throw TTAVIXException(TSC::eStatusFileError);
  }
  ThrowForErrno(err, false);
}

void TOSSpecific::FileCopy(std::string source, std::string destination) {
  CheckPath(source);
  CheckPath(destination);
  std::string dir, name;
  detail::SplitLast(destination, dir, name);
  TFd dst(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dst.get() < 0)
    ThrowForErrno(errno, false);
  FileCopyAt(source, dst.get(), dir, name);
}

void TOSSpecific::FileCopyAt(const std::string& source, int dstDir, const std::string& dstDirPath,
                             const std::string& name) {
  CheckPath(source);
  CheckPath(name);
  if (!CopyFileAt(AT_FDCWD, source.c_str(), dstDir, dstDirPath, name, false))
    throw TTAVIXException(TSC::eStatusFileError);
}

void TOSSpecific::FileCopyFromFd(int source, int dstDir, const std::string& dstDirPath, const std::string& name) {
  CheckPath(name);
  struct stat st;
  if (::fstat(source, &st) != 0)
    ThrowForErrno(errno, false);
  if (!S_ISREG(st.st_mode))
    throw TTAVIXException(TSC::eStatusFileError);
  if (!CopyOpenFile(source, st, dstDir, dstDirPath, name))
    throw TTAVIXException(TSC::eStatusFileError);
}

void TOSSpecific::DirCopy(std::string source, std::string destination, bool recursive) {
  CheckPath(source);
  CheckPath(destination);
  std::string parentPath, name;
  detail::SplitLast(destination, parentPath, name);
  TFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0)
    ThrowForErrno(errno, false);
  DirCopyAt(source, parent.get(), parentPath, name, recursive);
}

void TOSSpecific::DirCopyAt(const std::string& source, int dstDir, const std::string& dstDirPath,
                            const std::string& name, bool recursive) {
  CheckPath(source);
  CheckPath(name);
  TFd src(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (src.get() < 0)
    ThrowForErrno(errno, false);
  CopyDirectory(src.release(), source, dstDir, dstDirPath, name, recursive, nullptr);
}

void TOSSpecific::DirCopyFromFd(int source, const std::string& sourcePath, int dstDir, const std::string& dstDirPath,
                                const std::string& name, bool recursive, std::vector<std::string>* leftOut) {
  // A descriptor of its own: the listing starts at the beginning, and the
  // caller's stays the caller's.
  TFd src(::openat(source, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (src.get() < 0)
    ThrowForErrno(errno, false);
  CopyDirectory(src.release(), sourcePath, dstDir, dstDirPath, name, recursive, leftOut);
}

uint64_t TOSSpecific::GetFileSize(std::string path) {
  CheckPath(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    ThrowForErrno(errno, true);
  if (!S_ISREG(st.st_mode) || st.st_size < 0)
    throw TTAVIXException(TSC::eStatusFileError);
  return static_cast<uint64_t>(st.st_size);
}

} // namespace NQORVTAVIX20
