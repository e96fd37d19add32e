#pragma once
// The tape and optical drives of the machine, as the SCSI generic driver
// lists them in sysfs (read through the device seam).
#include <string>
#include <vector>

namespace scsidevices {

extern const char kTapeClass[];    // QORVEX_SCSITapeDrive
extern const char kOpticalClass[]; // QORVEX_CDVDDevice

struct TScsiDevice {
  std::string className;
  std::string deviceId; // "/dev/sgN"
  std::string name;     // "sgN"
  std::string caption;  // vendor and model, or the kind of drive
};

// Every sgN of type 1 (tape) or 5 (optical), in numeric order of N.
std::vector<TScsiDevice> ListScsiDevices();

} // namespace scsidevices
