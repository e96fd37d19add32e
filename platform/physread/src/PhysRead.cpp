#include <physread/PhysRead.h>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/StandIns.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PhysSource.h"

using NQORVTAVIX20::ESetting;
using NQORVTAVIX20::ILogger;
using NQORVTAVIX20::SettingValue;
using NQORVTAVIX20::TPhysDevice;
using NQORVTAVIX20::TPhysImage;
using NQORVTAVIX20::TRootObject;

namespace {

const char* const kDevice = "/dev/mem";

enum class ESource { eNone, eImage, eDevice };

// Which source the settings name right now; `path` is the image's file.
ESource Choose(std::string& path) {
  const char* image = SettingValue(ESetting::ePhysMemImage);
  if (image && *image) {
    NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eMemoryImage, image);
    path = image;
    return ESource::eImage;
  }
  const char* profile = SettingValue(ESetting::eMachineProfile);
  if (profile && *profile) {
    NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eMachineProfile, profile);
    // A profile stands for another machine: without its own image that
    // machine has no readable memory, and this machine's must not leak in.
    path = std::string(profile) + "/physmem.image";
    return ESource::eImage;
  }
  path = kDevice;
  return ESource::eDevice;
}

void LogQuietly(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

struct TState {
  std::mutex lock;
  // The image last parsed, kept while the settings still name it so that a
  // bad image is reported once, not on every call.
  std::string imagePath;
  bool imageTried = false;
  bool imageGood = false;
  TPhysImage image;
  std::unique_ptr<TPhysDevice> device;
  ESource open = ESource::eNone;
};

TState& State() {
  static TState* state = new TState; // outlives every caller at exit
  return *state;
}

bool ImageReady(TState& s, const std::string& path) {
  if (s.imageTried && s.imagePath == path)
    return s.imageGood;
  s.imagePath = path;
  s.imageTried = true;
  std::string error;
  s.imageGood = s.image.Load(path, error);
  if (!s.imageGood) {
    // The run goes on without the memory it names: the user is told once,
    // and the log has it.
    LogQuietly(ILogger::eError, error);
    NQORVTAVIX20::ConsoleWarning(error);
  }
  return s.imageGood;
}

bool Usable(TState& s, ESource source, const std::string& path) {
  if (source == ESource::eDevice)
    return TPhysDevice(path).IsCharacterDevice();
  const char* image = SettingValue(ESetting::ePhysMemImage);
  if (!image || !*image) {
    // The profile's image is optional: no file, no memory, nothing to
    // report. Only looked at, never opened here: a FIFO or a link, dangling
    // or not, is refused by the image reader instead.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
      return false;
  }
  return ImageReady(s, path);
}

} // namespace

extern "C" int PhysReadIsInitialized(void) {
  try {
    TState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open != ESource::eNone)
      return 1;
    std::string path;
    const ESource source = Choose(path);
    return Usable(s, source, path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int PhysReadOpen(void) {
  try {
    TState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open != ESource::eNone)
      return 1;
    std::string path;
    const ESource source = Choose(path);
    if (!Usable(s, source, path))
      return 0;
    if (source == ESource::eDevice) {
      std::unique_ptr<TPhysDevice> device(new TPhysDevice(path));
      if (!device->Open())
        return 0;
      s.device = std::move(device);
    }
    s.open = source;
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int PhysReadClose(void) {
  try {
    TState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open == ESource::eNone)
      return 0;
    s.device.reset();
    s.open = ESource::eNone;
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int PhysReadRead(void* dest, uint32_t addr, uint32_t len) {
  if (!dest || len == 0)
    return 0;
  // A refused read leaves zeros, never what dest held before.
  std::memset(dest, 0, len);
  if (len > 4096)
    return 0;
  try {
    TState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    bool read = false;
    if (s.open == ESource::eImage)
      read = s.imageGood && s.image.Read(dest, addr, len);
    else if (s.open == ESource::eDevice && s.device)
      read = s.device->Read(dest, addr, len);
    if (!read)
      std::memset(dest, 0, len);
    return read ? 1 : 0;
  } catch (...) {
    std::memset(dest, 0, len);
    return 0;
  }
}

extern "C" int PhysReadSearch(const void* /*pattern*/, uint32_t /*patternLength*/, uint32_t /*start*/,
                              uint32_t /*length*/, uint32_t* /*found*/) {
  return 0;
}
