// The one walk of a path by descriptor, from the root down, that decides
// whether the path may be trusted: for the directory a writer is given, for
// the program's own code, and for a file that steers a run.
#include <tavixcore/TrustedPath.h>
#include <tavixcore/WriterChecks.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileIOImpl.h"
#include "FileUtil.h"

namespace NQORVTAVIX20 {

using detail::Refuse;
using detail::UsablePath;

namespace {

// How many directories lie above any directory: far more than a path the
// kernel resolves may hold.
const unsigned kMaxAncestors = 4096;
// How many links one walk follows, as the kernel would.
const unsigned kMaxLinks = 40;

// The access ACL as the kernel hands it out: a version, then entries of a
// 16-bit tag, 16-bit permissions and a 32-bit id, each little-endian.
const char kAccessAcl[] = "system.posix_acl_access";
const uint32_t kAclVersion = 2;
const std::size_t kAclHeaderBytes = 4;
const std::size_t kAclEntryBytes = 8;
const unsigned kAclUser = 0x02;
const unsigned kAclGroupObj = 0x04;
const unsigned kAclGroup = 0x08;
const unsigned kAclMask = 0x10;
const unsigned kAclWrite = 0x02;
// The most an extended attribute holds.
const std::size_t kMaxAclBytes = 64 * 1024;

// What the access ACL of an open file grants beyond its mode bits.
struct TAccessAcl {
  bool fPresent = false;       // entries beyond owner, group and others
  bool fGroupObjWrite = false; // the owning group may write, as the mask lets it
  bool fNamedWriter = false;   // a named user or group other than ours may write
};

// Reads the access ACL of `fd` into `acl`: false with errno set when it
// cannot be read or is not one. No ACL, or a file system without them,
// leaves `acl` empty.
bool ReadAccessAcl(int fd, bool rootGroupTrusted, TAccessAcl& acl) {
  acl = TAccessAcl();
  std::vector<unsigned char> bytes;
  ssize_t size = -1;
  // The attribute may change between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    size = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (size < 0)
      break;
    bytes.resize(static_cast<std::size_t>(size) < kMaxAclBytes ? static_cast<std::size_t>(size) : kMaxAclBytes);
    size = ::fgetxattr(fd, kAccessAcl, bytes.data(), bytes.size());
    if (size >= 0 || errno != ERANGE)
      break;
  }
  if (size < 0)
    return errno == ENODATA || errno == ENOTSUP;
  const std::size_t length = static_cast<std::size_t>(size);
  auto at16 = [&](std::size_t i) { return static_cast<unsigned>(bytes[i] | bytes[i + 1] << 8); };
  auto at32 = [&](std::size_t i) { return static_cast<uint32_t>(at16(i) | static_cast<uint32_t>(at16(i + 2)) << 16); };
  if (length < kAclHeaderBytes || (length - kAclHeaderBytes) % kAclEntryBytes != 0 || at32(0) != kAclVersion) {
    errno = EINVAL;
    return false;
  }
  // Named entries and the owning group count only as far as the mask lets
  // them; without a mask there are none of the first.
  unsigned mask = 07;
  for (std::size_t i = kAclHeaderBytes; i < length; i += kAclEntryBytes)
    if (at16(i) == kAclMask) {
      mask = at16(i + 2);
      acl.fPresent = true;
    }
  const uint32_t self = ::geteuid();
  for (std::size_t i = kAclHeaderBytes; i < length; i += kAclEntryBytes) {
    const unsigned tag = at16(i);
    const bool writes = (at16(i + 2) & mask & kAclWrite) != 0;
    const uint32_t id = at32(i + 4);
    if (tag == kAclGroupObj)
      acl.fGroupObjWrite = writes;
    else if (tag == kAclUser && writes && id != 0 && id != self)
      acl.fNamedWriter = true;
    else if (tag == kAclGroup && writes && !(rootGroupTrusted && id == 0))
      acl.fNamedWriter = true;
  }
  return true;
}

// Why the open file or directory `fd` (`st`) may not lie on a trusted path,
// or eNone: another user owns it, or someone else may write it. A
// directory that is `shared` may be written by anyone with the sticky bit
// (nobody then renames what is not theirs); one of root's group may be
// written by that group. `err` is set for eOpenFailed.
TWriteRefusal::EKind Untrusted(int fd, const struct stat& st, bool shared, int& err) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return TWriteRefusal::eNotOurs;
  const bool directory = S_ISDIR(st.st_mode);
  if (directory && shared && (st.st_mode & S_ISVTX))
    return TWriteRefusal::eNone;
  const bool rootGroup = directory && st.st_gid == 0;
  TAccessAcl acl;
  if (!ReadAccessAcl(fd, directory, acl)) {
    err = errno;
    return TWriteRefusal::eOpenFailed;
  }
  // With an ACL the group bits of the mode are its mask: what the owning
  // group may write is its own entry's.
  const bool groupWrites = acl.fPresent ? acl.fGroupObjWrite : (st.st_mode & S_IWGRP) != 0;
  if ((st.st_mode & S_IWOTH) || (groupWrites && !rootGroup))
    return directory && shared ? TWriteRefusal::eOthersWrite : TWriteRefusal::eOpenToOthers;
  return acl.fNamedWriter ? TWriteRefusal::eAclWrite : TWriteRefusal::eNone;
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
// the root, each checked as Untrusted says: true, or false with `refusal`
// naming the first one refused. `below` names `fd` for a refusal where the
// kernel cannot name the directory.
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
    int err = 0;
    const TWriteRefusal::EKind kind = Untrusted(parent.get(), up, true, err);
    if (kind != TWriteRefusal::eNone)
      return Refuse(refusal, kind, err, PathOfDirectory(parent.get(), name)) == 0;
    current.reset(parent.release());
    here = up;
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, ELOOP, below) == 0;
}

// How a walk treats what it meets.
struct TWalk {
  bool fCreate = false; // make missing directories (mkdirat, fMade)
  mode_t fMade = 0;
  bool fLastMayBeLink = false; // the last component may be a link of ours
  bool fStrict = false;        // check every directory (and the file) by the rule
  bool fLastShared = false;    // the last directory may be shared through the sticky bit
  bool fFile = false;          // the last component is a regular file, opened for reading
  int fFrom = -1;              // a directory already walked to start from, named fFromShown
  std::string fFromShown;
};

// One component still to walk: its name and, for one of the path given,
// the path up to it, which a refusal names (empty: named from where the
// walk stands, for the components of a link's target).
struct TStep {
  std::string fName;
  std::string fShown;
  bool fLast;
};

// The components of `path` ("" and "." left out), the last one marked
// when `last`; with `shown` each is named by `path` up to it.
std::vector<TStep> StepsOf(const std::string& path, bool last, bool shown) {
  std::vector<TStep> steps;
  for (std::string::size_type at = 0; at <= path.size();) {
    std::string::size_type end = path.find('/', at);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".")
      steps.push_back(TStep{part, shown ? path.substr(0, end) : std::string(), false});
    at = end + 1;
  }
  if (!steps.empty())
    steps.back().fLast = last;
  return steps;
}

// The name of `name` in the directory named `here`.
std::string Below(const std::string& here, const std::string& name) {
  if (name == ".." && here.size() > 1 && here[0] == '/') {
    const std::string::size_type slash = here.rfind('/');
    return slash == 0 ? "/" : here.substr(0, slash);
  }
  if (name == ".." && here == "/")
    return here;
  if (here == ".")
    return name;
  return here == "/" ? "/" + name : here + "/" + name;
}

// Walks `path` as `how` says; see OpenTrustedPath and OpenOutputDirectory.
// Directories on the way are checked as shared ones, the last as `how`
// says; those the walk passes are named by the path up to them, those
// above the working directory of a relative path as they really lie.
int Walk(const std::string& path, const TWalk& how, TWriteRefusal* refusal) {
  if (!UsablePath(path))
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const uid_t self = ::geteuid();
  const bool absolute = path[0] == '/';
  const bool from = how.fFrom >= 0 && !absolute;
  // Below a directory walked before, each is named from where it lies.
  std::deque<TStep> steps;
  for (TStep& step : StepsOf(path, true, !from))
    steps.push_back(std::move(step));
  detail::TFd current(from ? ::fcntl(how.fFrom, F_DUPFD_CLOEXEC, 0)
                           : ::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string here = from ? how.fFromShown : absolute ? "/" : ".";
  if (current.get() < 0)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
  // Whether the directory or file just opened, `where`, may lie there.
  auto trusted = [&](int fd, const std::string& where, bool last) {
    if (!how.fStrict)
      return true;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
      return false;
    }
    int err = 0;
    const TWriteRefusal::EKind kind = Untrusted(fd, st, !last || how.fLastShared, err);
    if (kind != TWriteRefusal::eNone) {
      Refuse(refusal, kind, err, where);
      return false;
    }
    return true;
  };
  // A relative path starts where the working directory really lies.
  if (!from && (!trusted(current.get(), here, steps.empty() && !how.fFile) ||
                (!absolute && how.fStrict && !AncestorsTrusted(current.get(), here, refusal))))
    return -1;
  unsigned links = 0;
  while (!steps.empty()) {
    const TStep step = steps.front();
    steps.pop_front();
    const std::string where = step.fShown.empty() ? Below(here, step.fName) : step.fShown;
    const char* const name = step.fName.c_str();
    const bool file = how.fFile && step.fLast;
    int next = -1;
    if (file) {
      next = ::openat(current.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } else {
      next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT && how.fCreate) {
        const bool made = ::mkdirat(current.get(), name, how.fMade) == 0;
        if (!made && errno != EEXIST)
          return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
        next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made && next >= 0 && !SetMadeMode(next, how.fMade)) {
          const int err = errno;
          ::close(next);
          return Refuse(refusal, TWriteRefusal::eOpenFailed, err, where);
        }
      }
    }
    detail::TFd opened(next);
    // What O_DIRECTORY opened needs no look of its own.
    struct stat st = {};
    st.st_mode = S_IFDIR;
    if (opened.get() < 0) {
      const int err = errno;
      // The entry itself, never followed: a link is read through it, so
      // what is read is what was looked at.
      opened.reset(::openat(current.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (opened.get() < 0 || ::fstat(opened.get(), &st) != 0)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, err, where);
      if (!S_ISLNK(st.st_mode))
        return Refuse(refusal, S_ISDIR(st.st_mode) ? TWriteRefusal::eOpenFailed : TWriteRefusal::eNotADirectory, err,
                      where);
    } else if (file && ::fstat(opened.get(), &st) != 0) {
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
    }
    if (S_ISLNK(st.st_mode)) {
      // A link another user made would take the run wherever that user
      // likes.
      if ((step.fLast && !how.fLastMayBeLink) || (st.st_uid != 0 && st.st_uid != self))
        return Refuse(refusal, TWriteRefusal::eLink, 0, where);
      if (++links > kMaxLinks)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, ELOOP, where);
      char target[4096];
      const ssize_t n = ::readlinkat(opened.get(), "", target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, n < 0 ? errno : ENAMETOOLONG, where);
      const std::string to(target, static_cast<std::size_t>(n));
      if (!UsablePath(to))
        return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, where);
      std::vector<TStep> more = StepsOf(to, step.fLast, false);
      steps.insert(steps.begin(), more.begin(), more.end());
      if (to[0] == '/') {
        current.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        here = "/";
        if (current.get() < 0)
          return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, here);
        if (!trusted(current.get(), here, more.empty() && step.fLast && !how.fFile))
          return -1;
      }
      // A target that names no component more ("/", ".") ends where it
      // points, which must then be what the walk is for.
      if (more.empty() && step.fLast && how.fFile)
        return Refuse(refusal, TWriteRefusal::eNotAFile, 0, where);
      continue;
    }
    if (file) {
      // Only looked at so far: a regular file alone is opened, so no
      // device's open runs and no FIFO is waited on, and only the inode
      // looked at is kept.
      if (!S_ISREG(st.st_mode))
        return Refuse(refusal, TWriteRefusal::eNotAFile, 0, where);
      detail::TFd readable(::openat(current.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      struct stat now;
      if (readable.get() < 0 && errno == ELOOP)
        return Refuse(refusal, TWriteRefusal::eLink, 0, where);
      if (readable.get() < 0 || ::fstat(readable.get(), &now) != 0)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
      if (now.st_dev != st.st_dev || now.st_ino != st.st_ino || !S_ISREG(now.st_mode))
        return Refuse(refusal, TWriteRefusal::eNotAFile, 0, where);
      if (!trusted(readable.get(), where, true))
        return -1;
      if (::fcntl(readable.get(), F_SETFL, ::fcntl(readable.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, where);
      return readable.release();
    }
    if (!trusted(opened.get(), where, step.fLast))
      return -1;
    current.reset(opened.release());
    here = where;
  }
  // What the path names, when it ends in a directory.
  if (how.fFile)
    return Refuse(refusal, TWriteRefusal::eNotAFile, 0, path);
  return current.release();
}

} // namespace

int detail::OpenTrustedPathAt(int dirFd, const std::string& dirPath, const std::string& path, ETrustedTarget target,
                              TWriteRefusal* refusal) {
  TWalk how;
  how.fStrict = true;
  how.fLastMayBeLink = true;
  how.fFile = target == ETrustedTarget::eFile;
  how.fFrom = dirFd;
  how.fFromShown = dirPath;
  return Walk(path, how, refusal);
}

int OpenTrustedPath(const std::string& path, ETrustedTarget target, TWriteRefusal* refusal) {
  return detail::OpenTrustedPathAt(-1, std::string(), path, target, refusal);
}

int OpenOutputDirectory(const std::string& path, bool create, unsigned mode, TWriteRefusal* refusal) {
  // What is made here is never left writable by anyone else, or the run
  // would refuse its own directory; the directory itself is never a link.
  TWalk how;
  how.fCreate = create;
  how.fMade = static_cast<mode_t>(mode) & ~static_cast<mode_t>(S_IWOTH | S_IWGRP);
  how.fStrict = true;
  how.fLastShared = true;
  return Walk(path, how, refusal);
}

int OpenDirectoryOf(const std::string& path, std::string& name, TWriteRefusal* refusal) {
  std::string dir;
  detail::SplitLast(path, dir, name);
  if (!UsablePath(name))
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  TWalk how;
  how.fLastMayBeLink = true;
  const int fd = Walk(dir, how, refusal);
  // A directory that is missing or cannot be opened is told by the name
  // asked for, as an open of the whole path would; a link or a file on
  // the way by the component that it is.
  if (fd < 0 && refusal && refusal->fKind == TWriteRefusal::eOpenFailed)
    refusal->fPath = path;
  return fd;
}

} // namespace NQORVTAVIX20
