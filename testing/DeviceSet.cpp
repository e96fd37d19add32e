/*
 * Turns device nodes described in memory into files, either in a directory or in a machine
 * profile, and points the device seam at them. Files() flattens the nodes into relative paths, and
 * both WriteTo and AddTo build on it. ScopedDeviceSet adds the environment variable and its
 * restoration. After a change of files or environment, devseam::Reset() comes last, so that the
 * seam chooses with the new state in place.
 */
#include "testing/DeviceSet.h"
#include "testing/Text.h"
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <devseam/DeviceSeam.h>

namespace tavixtest {

DeviceSet& DeviceSet::Node(const std::string& name, const std::string& conf,
                           const std::map<std::string, std::string>& files) {
  fNodes[name] = {conf, files};
  return *this;
}

std::map<std::string, std::string> DeviceSet::Files(const std::string& prefix) const {
  std::map<std::string, std::string> all;
  for (const auto& node : fNodes) {
    // Stored before the byte files, so an entry of `files` that is itself named "device.conf"
    // replaces the `conf` text.
    all[prefix + node.first + "/device.conf"] = node.second.first;
    for (const auto& f : node.second.second)
      all[prefix + node.first + "/" + f.first] = f.second;
  }
  return all;
}

bool DeviceSet::WriteTo(const std::string& directory) const {
  ::mkdir(directory.c_str(), 0755);
  // Node directories come first because the loop below writes files only. An existing directory
  // just makes mkdir fail, which is ignored.
  for (const auto& node : fNodes) {
    const std::string dir = directory + "/" + node.first;
    ::mkdir(dir.c_str(), 0755);
  }
  for (const auto& f : Files(""))
    if (!WriteFile(directory + "/" + f.first, f.second))
      return false;
  return true;
}

void DeviceSet::AddTo(MachineProfile& profile) const {
  for (const auto& f : Files("devices/"))
    profile.SetFile(f.first, f.second);
  devseam::Reset();
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof(b), "%02x", bytes[i]);
    text += b;
    // A line ends after 16 bytes or after the last one: 17 bytes give a line of 16 and a line of
    // 1, and an empty vector gives an empty text.
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
  }
  return text;
}

ScopedDeviceSet::ScopedDeviceSet(const DeviceSet& set) {
  if (!set.WriteTo(fDir.path()))
    throw std::runtime_error("cannot write the device set in " + fDir.path());
  // The value is copied because setenv may invalidate the pointer; the flag tells a variable set
  // to nothing from one not set.
  if (const char* old = std::getenv("TAVIX_DEVICES")) {
    fHadOld = true;
    fOld = old;
  }
  ::setenv("TAVIX_DEVICES", fDir.path().c_str(), 1);
  devseam::Reset();
}

ScopedDeviceSet::~ScopedDeviceSet() {
  if (fHadOld)
    ::setenv("TAVIX_DEVICES", fOld.c_str(), 1);
  else
    ::unsetenv("TAVIX_DEVICES");
  devseam::Reset();
}

std::vector<std::string> OpenedDevices(const std::string& requestLog) {
  std::vector<std::string> opened;
  const std::string sysfs = "/sys/class/scsi_generic/";
  for (const std::string& line : Lines(requestLog)) {
    if (line.compare(0, 5, "open ") != 0 || EndsWith(line, " ENOENT"))
      continue;
    std::string path = line.substr(5, line.find(' ', 5) - 5);
    // Keeps the part up to the next slash: "/sys/class/scsi_generic/sg1/device/vendor" becomes
    // "/dev/sg1".
    if (path.compare(0, sysfs.size(), sysfs) == 0)
      path = "/dev/" + path.substr(sysfs.size(), path.find('/', sysfs.size()) - sysfs.size());
    opened.push_back(path);
  }
  return opened;
}

} // namespace tavixtest
