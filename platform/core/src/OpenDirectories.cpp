// Opening a directory a writer is given by its path, component by
// component, so that no link someone else made on the way takes the writer
// elsewhere.
#include <tavixcore/WriterChecks.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <utility>
#include <vector>
#include <sys/stat.h>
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

} // namespace NQORVTAVIX20
