/*
 * Finds the machine's tape and optical drives by reading sysfs through the device seam. The class
 * directory is listed, names of the form sgN are kept and sorted by number, and then each node's
 * type, vendor and model attributes are read. A node without a readable, numeric type is skipped,
 * while a missing vendor or model only shortens the caption. Nothing is cached here: each call
 * reads sysfs again.
 */
#include "Listing.h"
#include <algorithm>
#include <cctype>
#include <utility>
#include <devseam/DeviceSeam.h>

namespace scsidevices {

const char kTapeClass[] = "QORVEX_SCSITapeDrive";
const char kOpticalClass[] = "QORVEX_CDVDDevice";

namespace {

const char kSysClass[] = "/sys/class/scsi_generic";
const size_t kMaxNodes = 4096;    // sysfs is outside input too
const size_t kMaxAttribute = 256; // a sysfs attribute is one short line
const int kTypeTape = 1;
const int kTypeOptical = 5;

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One sysfs attribute, trimmed; false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string& value) {
  int fd = devseam::Open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  char buffer[kMaxAttribute];
  ssize_t n = devseam::Read(fd, buffer, sizeof(buffer));
  devseam::Close(fd);
  if (n < 0)
    return false;
  value = Trim(std::string(buffer, static_cast<size_t>(n)));
  return true;
}

// "sg" and up to nine digits.
bool NodeNumber(const std::string& name, unsigned long& number) {
  // Eleven characters are "sg" and nine digits, so the largest number is 999999999, which fits
  // even a 32-bit unsigned long and keeps stoul from throwing.
  if (name.size() < 3 || name.size() > 11 || name.compare(0, 2, "sg") != 0 ||
      name.find_first_not_of("0123456789", 2) != std::string::npos)
    return false;
  number = std::stoul(name.substr(2));
  return true;
}

} // namespace

std::vector<TScsiDevice> ListScsiDevices() {
  std::vector<TScsiDevice> devices;
  std::vector<std::string> names;
  // A directory that cannot be listed gives the same empty result as a machine without drives.
  if (devseam::ListDirectory(kSysClass, names) != 0)
    return devices;
  std::vector<std::pair<unsigned long, std::string>> nodes;
  for (const std::string& name : names) {
    unsigned long number = 0;
    // Only matching names count towards the limit, and it applies in directory order, before the
    // sort.
    if (nodes.size() < kMaxNodes && NodeNumber(name, number))
      nodes.emplace_back(number, name);
  }
  // Pairs compare by number first, so sg2 comes before sg10, which sorting by name would reverse.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    const std::string base = std::string(kSysClass) + "/" + node.second + "/device/";
    std::string type, vendor, model;
    // At most three digits get through, so stoi below can neither throw nor overflow.
    if (!ReadAttribute(base + "type", type) || type.empty() ||
        type.find_first_not_of("0123456789") != std::string::npos || type.size() > 3)
      continue;
    const int kind = std::stoi(type);
    if (kind != kTypeTape && kind != kTypeOptical)
      continue;
    ReadAttribute(base + "vendor", vendor);
    ReadAttribute(base + "model", model);
    TScsiDevice d;
    d.className = kind == kTypeTape ? kTapeClass : kOpticalClass;
    d.name = node.second;
    d.deviceId = "/dev/" + node.second;
    // Trimming again removes the joining blank when one part is empty: "QDRIVE" and "" give
    // "QDRIVE", and two empty parts give "", which selects the fallback text.
    d.caption = Trim(vendor + " " + model);
    if (d.caption.empty())
      d.caption = kind == kTypeTape ? "SCSI tape drive" : "Optical drive";
    devices.push_back(d);
  }
  return devices;
}

} // namespace scsidevices
