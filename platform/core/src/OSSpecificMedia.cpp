// Removable media and console programs (viewer, shell) of TOSSpecific.
#include <tavixcore/OSSpecific.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace NQORVTAVIX20 {

namespace {

typedef TTAVIXStatusCode TSC;

const char kMountPrefix[] = "/tmp/tavix-media-";

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

[[noreturn]] void Fail(int status, const std::string& why) {
  Log(ILogger::eError, why);
  throw TTAVIXException(status);
}

// A standard variable of the environment (SHELL, EDITOR).
std::string StandardVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first line of a small sysfs attribute, trimmed; empty when missing.
// Attributes are short: more than a few hundred bytes is not read.
std::string ReadAttribute(const std::string& path) {
  char buffer[256];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::string();
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0)
    return std::string();
  std::string text(buffer, static_cast<size_t>(n));
  text = text.substr(0, text.find('\n'));
  std::string::size_type first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A size attribute in 512-byte sectors; 0 when missing or not a number.
unsigned long long ReadSectors(const std::string& path) {
  std::string text = ReadAttribute(path);
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// A device's text or a medium's name, for one line of the menu: what it
// means as everywhere else (a device's 8-bit text as code page 1252), its
// controls and line ends shown by their bytes.
std::string Printable(const std::string& text) {
  std::string shown = LogRecordText("", Utf8Text(text), ELogLines::eOneLine);
  shown.pop_back();
  return shown;
}

std::string SizeText(unsigned long long sectors) {
  double bytes = static_cast<double>(sectors) * 512.0;
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  size_t unit = 0;
  while (bytes >= 1000.0 && unit + 1 < sizeof units / sizeof units[0]) {
    bytes /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// The sysfs name of a block device as its /dev path: "!" stands for "/"
// in names like "cciss!c0d0".
std::string DevicePath(std::string name) {
  std::replace(name.begin(), name.end(), '!', '/');
  return "/dev/" + name;
}

TOSSpecific::TMediaList MediaOfDirectory(const std::string& root) {
  TOSSpecific::TMediaList media;
  std::vector<std::string> names;
  if (ListDirectory(root, names) != 0) {
    Log(ILogger::eWarning, "Cannot read the media directory '" + root + "': " + std::strerror(errno));
    return media;
  }
  std::string prefix = root.back() == '/' ? root : root + "/";
  for (const std::string& name : names) {
    struct stat st;
    // No links: a medium stand-in is a directory of its own.
    if (::lstat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      media.push_back(std::make_pair(prefix + name, Printable(name)));
  }
  return media;
}

TOSSpecific::TMediaList MediaOfBlockDevices(const std::string& sysBlock) {
  TOSSpecific::TMediaList media;
  std::vector<std::string> disks;
  if (ListDirectory(sysBlock, disks) != 0) {
    Log(ILogger::eWarning, "Cannot read the block device list '" + sysBlock + "': " + std::strerror(errno));
    return media;
  }
  for (const std::string& disk : disks) {
    std::string base = sysBlock + "/" + disk;
    if (ReadAttribute(base + "/removable") != "1" || ReadAttribute(base + "/ro") == "1")
      continue;
    // No medium in the drive: size 0.
    if (ReadSectors(base + "/size") == 0)
      continue;
    std::string label = Printable(ReadAttribute(base + "/device/vendor"));
    std::string model = Printable(ReadAttribute(base + "/device/model"));
    if (!model.empty())
      label += (label.empty() ? "" : " ") + model;
    if (label.empty())
      label = "Removable disk";

    std::vector<std::string> children, partitions;
    ListDirectory(base, children);
    for (const std::string& child : children)
      if (ReadAttribute(base + "/" + child + "/partition") != "" && ReadSectors(base + "/" + child + "/size") > 0 &&
          ReadAttribute(base + "/" + child + "/ro") != "1")
        partitions.push_back(child);
    if (partitions.empty())
      partitions.push_back(std::string());
    for (const std::string& part : partitions) {
      std::string name = part.empty() ? disk : part;
      unsigned long long sectors = ReadSectors(base + (part.empty() ? "" : "/" + part) + "/size");
      std::string device = DevicePath(name);
      media.push_back(std::make_pair(device, label + " " + Printable(device) + " (" + SizeText(sectors) + ")"));
    }
  }
  std::sort(media.begin(), media.end());
  return media;
}

const size_t kMaxFileSystemsBytes = 64 * 1024;

// File systems to try, the usual ones of removable media first, then every
// other block file system the kernel knows.
std::vector<std::string> FileSystems() {
  std::vector<std::string> types = {"vfat", "exfat", "ntfs3", "ext4", "ext3", "ext2"};
  // A file of the kernel's that says it has no size: read up to a bound
  // far above any kernel's list.
  std::string text;
  const int fd = ::open("/proc/filesystems", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    char buffer[4096];
    for (ssize_t n; text.size() < kMaxFileSystemsBytes && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  std::istringstream in(text);
  std::string line;
  for (int count = 0; count < 1000 && std::getline(in, line); ++count) {
    if (line.compare(0, 5, "nodev") == 0)
      continue;
    std::string type;
    std::istringstream(line) >> type;
    if (!type.empty() && type != "fuseblk" && std::find(types.begin(), types.end(), type) == types.end())
      types.push_back(type);
  }
  return types;
}

// ---- Console programs --------------------------------------------------------

// Runs a program on the console and waits for it, ignoring the keyboard's
// interrupt signals meanwhile like system(3); the child gets them back.
void RunAndWait(const std::vector<std::string>& args, const std::string& what) {
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);

  std::cout.flush();
  std::fflush(nullptr);

  struct sigaction ignore, savedInt, savedQuit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &savedInt);
  ::sigaction(SIGQUIT, &ignore, &savedQuit);

  // The child reports a failed exec through this pipe; it closes on exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    report[0] = report[1] = -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);
    // The run ignores a file-size limit's signal to report the failed
    // write itself; an ignored signal outlives exec, and the program
    // started here is to be stopped by the limit as anywhere else.
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGXFSZ, &byDefault, nullptr);
    if (report[0] >= 0)
      ::close(report[0]);
    ::execvp(argv[0], argv.data());
    int err = errno;
    if (report[1] >= 0) {
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
    }
    ::_exit(127);
  }
  int err = 0;
  if (pid < 0) {
    err = errno;
  } else {
    if (report[1] >= 0)
      ::close(report[1]);
    report[1] = -1;
    if (report[0] >= 0) {
      ssize_t n;
      do {
        n = ::read(report[0], &err, sizeof err);
      } while (n < 0 && errno == EINTR);
      if (n != static_cast<ssize_t>(sizeof err))
        err = 0;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (report[0] >= 0)
    ::close(report[0]);
  if (report[1] >= 0)
    ::close(report[1]);
  ::sigaction(SIGINT, &savedInt, nullptr);
  ::sigaction(SIGQUIT, &savedQuit, nullptr);

  if (err != 0) {
    std::string message = "Cannot start the " + what + " '" + args[0] + "': " + std::strerror(err);
    std::cerr << message << std::endl;
    Log(ILogger::eError, message);
  }
}

// A setting's words, split at blanks; no quoting, no expansion.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    words.push_back(word);
  return words;
}

} // namespace

TOSSpecific::TMediaList TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace> ns) {
  (void)ns;
  try {
    std::string root = SettingText(ESetting::eMediaRoot);
    if (!root.empty())
      return MediaOfDirectory(root);
    std::string sysBlock = SettingText(ESetting::eSysfsBlock);
    return MediaOfBlockDevices(sysBlock.empty() ? "/sys/block" : StripTrailingSlashes(sysBlock));
  } catch (const std::exception& e) {
    Log(ILogger::eWarning, std::string("Cannot list the removable media: ") + e.what());
  }
  return TMediaList();
}

std::string TOSSpecific::MountDevice(std::string device) {
  std::string root = SettingText(ESetting::eMediaRoot);
  if (!root.empty()) {
    std::string dir = StripTrailingSlashes(device);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0)
      Fail(TSC::eStatusFileNotFound, "No medium '" + device + "'.");
    if (!S_ISDIR(st.st_mode))
      Fail(TSC::eStatusFileError, "The medium '" + device + "' is not a directory.");
    return dir;
  }

  if (device.compare(0, 5, "/dev/") != 0 || device.find("/../") != std::string::npos ||
      device.find('\0') != std::string::npos)
    Fail(TSC::eStatusFileError, "'" + device + "' is not a device.");
  struct stat st;
  if (::stat(device.c_str(), &st) != 0)
    Fail(TSC::eStatusFileNotFound, "No device '" + device + "'.");
  if (!S_ISBLK(st.st_mode))
    Fail(TSC::eStatusFileError, "'" + device + "' is not a block device.");

  std::string pattern = std::string(kMountPrefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data()))
    Fail(TSC::eStatusFileError, std::string("Cannot create a mount point: ") + std::strerror(errno));
  std::string mountPoint = buffer.data();

  int lastErr = EINVAL;
  for (const std::string& type : FileSystems()) {
    if (::mount(device.c_str(), mountPoint.c_str(), type.c_str(), MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0) {
      Log(ILogger::eStatus, "Mounted " + device + " (" + type + ") on " + mountPoint + ".");
      return mountPoint;
    }
    lastErr = errno;
    // Only a wrong file system is worth another try.
    if (lastErr != EINVAL && lastErr != ENODEV && lastErr != ENOTBLK && lastErr != EIO)
      break;
  }
  ::rmdir(mountPoint.c_str());
  std::string why = "Cannot mount " + device + ": " + std::strerror(lastErr);
  if (lastErr == EPERM || lastErr == EACCES)
    Fail(TSC::eStatusAccessDenied, why);
  Fail(TSC::eStatusFileError, why);
}

void TOSSpecific::UnmountDevice(std::string device, std::string mountPoint) {
  std::string dir = StripTrailingSlashes(mountPoint);
  if (!SettingText(ESetting::eMediaRoot).empty()) {
    if (!IsDirectory(dir))
      Fail(TSC::eStatusFileError, "No medium mounted at '" + mountPoint + "'.");
    return;
  }
  const size_t prefixLength = sizeof kMountPrefix - 1;
  if (dir.compare(0, prefixLength, kMountPrefix) != 0 || dir.size() == prefixLength ||
      dir.find('/', prefixLength) != std::string::npos || dir.find('\0') != std::string::npos)
    Fail(TSC::eStatusFileError, "'" + mountPoint + "' is not a mount point of a medium.");
  ::sync();
  if (::umount2(dir.c_str(), 0) != 0) {
    int err = errno;
    std::string why = "Cannot unmount " + device + " from " + dir + ": " + std::strerror(err);
    if (err == EPERM || err == EACCES)
      Fail(TSC::eStatusAccessDenied, why);
    Fail(TSC::eStatusFileError, why);
  }
  ::rmdir(dir.c_str());
  Log(ILogger::eStatus, "Unmounted " + device + " from " + dir + ".");
}

void TOSSpecific::LaunchCommandShell() {
  std::string shell = StandardVariable("SHELL");
  if (shell.empty())
    shell = "/bin/sh";
  RunAndWait(std::vector<std::string>(1, shell), "command shell");
}

void TOSSpecific::LaunchTextEditor(std::string path) {
  std::vector<std::string> args = Words(SettingText(ESetting::eEditor));
  if (args.empty())
    args = Words(StandardVariable("EDITOR"));
  if (args.empty())
    args.push_back("vi");
  // A file name is never taken for an option of the viewer.
  if (!path.empty() && path[0] == '-')
    path = "./" + path;
  args.push_back(path);
  RunAndWait(args, "viewer");
}

} // namespace NQORVTAVIX20
