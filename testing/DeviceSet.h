#pragma once
// Device sets for the fake device target (libdevseam): one subdirectory per
// node (sg0, hda, ...) with its device.conf and ASCII hex byte files, written
// from inline texts. A set goes into a machine profile (Files() under
// "devices/") or stands alone for TAVIX_DEVICES (ScopedDeviceSet).
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "testing/MachineProfile.h"
#include "testing/TempDir.h"

namespace tavixtest {

class DeviceSet {
public:
  // Adds (or replaces) a node: its device.conf text and its byte files by
  // name ("inquiry.hex", "log-00.hex", "identify.hex", ...).
  DeviceSet& Node(const std::string& name, const std::string& conf,
                  const std::map<std::string, std::string>& files = {});
  // Every file of the set by relative path, each under `prefix`.
  std::map<std::string, std::string> Files(const std::string& prefix = "devices/") const;
  // Writes the set into `directory` (created when missing); false on failure.
  bool WriteTo(const std::string& directory) const;
  // Writes the set as the profile's devices/ and has the device seam choose
  // its target again (the profile's, unless TAVIX_DEVICES is set).
  void AddTo(MachineProfile& profile) const;

private:
  std::map<std::string, std::pair<std::string, std::map<std::string, std::string>>> fNodes;
};

// The nodes a request log of the seam (TAVIX_DEVICES_LOG) shows opened, in
// log order: every "open" that did not fail with ENOENT (names the walks
// only ask after open nothing); a sysfs text the fake serves for a node
// (/sys/class/scsi_generic/sgN/...) counts as that node, "/dev/sgN".
std::vector<std::string> OpenedDevices(const std::string& requestLog);

// Bytes as the hex text the device-set files hold, 16 to a line.
std::string HexText(const std::vector<uint8_t>& bytes);

// A set written into a temporary directory and served to this process
// through TAVIX_DEVICES (the seam chooses its target again) until the object
// goes; then the earlier TAVIX_DEVICES comes back and the seam chooses again.
class ScopedDeviceSet {
public:
  explicit ScopedDeviceSet(const DeviceSet& set);
  ~ScopedDeviceSet();
  ScopedDeviceSet(const ScopedDeviceSet&) = delete;
  ScopedDeviceSet& operator=(const ScopedDeviceSet&) = delete;
  const std::string& Dir() const { return fDir.path(); }

private:
  TempDir fDir;
  bool fHadOld = false;
  std::string fOld;
};

} // namespace tavixtest
