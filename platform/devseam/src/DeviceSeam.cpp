// Target choice and the real devices.
#include <devseam/DeviceSeam.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/StandIns.h>
#include "FakeTarget.h"

namespace devseam {

namespace detail {

int RealListDirectory(const char* path, std::vector<std::string>& names) {
  return NQORVTAVIX20::ListDirectory(path, names);
}

} // namespace detail

namespace {

// A device node is this process's own: no program it starts inherits it.
int RealOpen(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int RealClose(int fd) { return ::close(fd); }
int RealIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
ssize_t RealRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t RealWrite(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
int RealStat(const char* path, struct stat* info) { return ::stat(path, info); }
int RealFstat(int fd, struct stat* info) { return ::fstat(fd, info); }

// Each round sleeps for what the last call returned as unslept: a 10 second pause interrupted
// after 4 goes on with 6. The cap of 1000 rounds means constant signals can still end the pause
// early.
void RealSleep(unsigned seconds) {
  // sleep() may end early on a signal; the caller asked for the whole pause.
  unsigned left = seconds;
  for (int rounds = 0; left > 0 && rounds < 1000; ++rounds)
    left = ::sleep(left);
}

// Filled by position, so the order here must match the members of TDeviceSeam.
const TDeviceSeam kRealSeam = {
    RealOpen, RealClose, RealIoctl, RealRead, RealWrite, RealStat, RealFstat, RealSleep, detail::RealListDirectory};

// Guards gChosen only; it is released before a call goes through the chosen table.
std::mutex gChoiceLock;
// Null until the first Seam() or Reset(), then one of two static tables, so a reference Seam()
// gave out stays valid after a later Reset().
const TDeviceSeam* gChosen = nullptr;

// Called with gChoiceLock held. A device set wins over a machine profile, and an empty setting
// counts as unset. The fake is given its directory before its table is returned, but reads the set
// only at the first request that needs it.
const TDeviceSeam* Choose() {
  const char* devices = NQORVTAVIX20::SettingValue(NQORVTAVIX20::ESetting::eDevices);
  const char* profile = NQORVTAVIX20::SettingValue(NQORVTAVIX20::ESetting::eMachineProfile);
  const char* log = NQORVTAVIX20::SettingValue(NQORVTAVIX20::ESetting::eDevicesLog);
  std::string logFile = log ? log : "";
  if (devices && *devices) {
    NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eDeviceSet, devices);
    detail::FakeSelect(devices, logFile);
    return &detail::kFakeSeam;
  }
  if (profile && *profile) {
    NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eMachineProfile, profile);
    std::string dir = std::string(profile) + "/devices";
    struct stat info;
    // A machine without devices/ has no devices: every node is missing. The
    // profile's devices/ is its own directory, never one a link points at.
    const bool found = ::lstat(dir.c_str(), &info) == 0;
    if (found && S_ISLNK(info.st_mode)) {
      NQORVTAVIX20::TRootObject::GetCoreLogger()->WriteLog(NQORVTAVIX20::ILogger::eError,
                                                           "Device set: " + dir + ": a symbolic link, not a directory");
      NQORVTAVIX20::ConsoleWarning("device set " + dir + " is a symbolic link: the machine has no devices");
    }
    // An empty directory gives a set without nodes, so a profile that lacks devices/ still gets
    // the fake and never falls through to the real devices.
    detail::FakeSelect(found && S_ISDIR(info.st_mode) ? dir : "", logFile);
    return &detail::kFakeSeam;
  }
  return &kRealSeam;
}

} // namespace

const TDeviceSeam& Seam() {
  std::lock_guard<std::mutex> lock(gChoiceLock);
  if (!gChosen)
    gChosen = Choose();
  return *gChosen;
}

// Reads the settings again. Choosing the fake, even with the same directory, drops its open
// descriptors, loaded nodes and recorded requests.
void Reset() {
  std::lock_guard<std::mutex> lock(gChoiceLock);
  gChosen = Choose();
}

// Makes the choice itself if nothing has yet.
bool IsFake() { return &Seam() == &detail::kFakeSeam; }

std::string FakeDirectory() { return IsFake() ? detail::FakeSetDirectory() : std::string(); }

// Oldest first. The fake drops the older half of its log when it grows too large, so a long run
// returns only the later requests.
std::vector<std::string> Requests() { return IsFake() ? detail::FakeRequests() : std::vector<std::string>(); }

// These calls look up the target each time, so a descriptor must not be kept across a Reset() that
// changes it.
int Open(const char* path, int flags) { return Seam().open(path, flags); }
int Close(int fd) { return Seam().close(fd); }
int Ioctl(int fd, unsigned long request, void* arg) { return Seam().ioctl(fd, request, arg); }
ssize_t Read(int fd, void* buffer, size_t count) { return Seam().read(fd, buffer, count); }
ssize_t Write(int fd, const void* buffer, size_t count) { return Seam().write(fd, buffer, count); }
int Stat(const char* path, struct stat* info) { return Seam().stat(path, info); }
int Fstat(int fd, struct stat* info) { return Seam().fstat(fd, info); }
void Sleep(unsigned seconds) { Seam().sleep(seconds); }
int ListDirectory(const char* path, std::vector<std::string>& names) { return Seam().listDirectory(path, names); }

} // namespace devseam
