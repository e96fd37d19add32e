#include <tavixcore/FileRead.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/Console.h>

#include "FileUtil.h"

namespace NQORVTAVIX20 {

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

} // namespace NQORVTAVIX20
