// Check 5: the error counters the RAID controllers keep per device. On a
// controller that shares its storage with another system, soft and misc
// errors are expected, and their findings say so.
#include <algorithm>
#include <memory>
#include <new>
#include "ArrayReviewPlugin.h"

using namespace NQORVTAVIX20;
using namespace NArrayReview;

namespace {

// Turns the per-device error records into findings in three passes. The first collects the numbers
// of clustered controllers, the second the disks attached to them, and the third walks the device
// records and looks each one up among those disks. Both lists must be complete before the third
// pass, since a hit there adds the note to soft and misc findings. Sharing only changes the
// wording: no finding is held back because of it.
const char kSoftNote[] =
    ":  This adapter is currently part of a shared storage configuration.  These events are normal.";
const char kMiscNote[] =
    ":  This adapter is currently part of a shared storage configuration. These events are normal.";

// The address that ties a disk to its error record. All three numbers count: channel 0, id 1 on
// controller 1 is a different device from channel 0, id 1 on controller 2.
struct CollectedClusterControllersDevices {
  int32_t controller;
  int32_t channel;
  int32_t scsiId;
};

bool operator==(const CollectedClusterControllersDevices& a, const CollectedClusterControllersDevices& b) {
  return a.controller == b.controller && a.channel == b.channel && a.scsiId == b.scsiId;
}

// One device record in numbers, except for `pfa`, which stays text because it is compared with
// "Yes" as a whole.
struct TDeviceErrors {
  int32_t controller = 0;
  int32_t channel = 0;
  int32_t scsiId = 0;
  int32_t parity = 0;
  int32_t soft = 0;
  int32_t hard = 0;
  std::string pfa;
  int32_t misc = 0;
};

// Reads a number into `field`; false when the value is null.
bool ReadNumber(const boost::shared_ptr<ICIMInstance>& instance, const char* name, int32_t& field) {
  // An undeclared property does not give false: ValueOf throws and the whole check ends. On null,
  // `field` keeps its old value. Text without digits counts as a successful read of 0.
  const TCIMValue value = ValueOf(instance, name);
  if (value.IsNull())
    return false;
  field = TextToInt32(value.ToString(10));
  return true;
}

// The eight counters of one device, read in order up to the first null one;
// false when there is one.
bool ReadDeviceErrors(const boost::shared_ptr<ICIMInstance>& device, TDeviceErrors& e) {
  // The || chain stops at the first null, so later properties are not even looked up. A record
  // with 5 parity errors but a null "Misc" therefore yields no finding.
  if (!ReadNumber(device, "ControllerNum", e.controller) || !ReadNumber(device, "Channel", e.channel) ||
      !ReadNumber(device, "ScsiId", e.scsiId) || !ReadNumber(device, "NumParityErrors", e.parity) ||
      !ReadNumber(device, "NumSoftErrors", e.soft) || !ReadNumber(device, "NumHardErrors", e.hard))
    return false;
  const TCIMValue pfa = ValueOf(device, "PFA");
  if (pfa.IsNull())
    return false;
  e.pfa = pfa.ToString(10);
  return ReadNumber(device, "Misc", e.misc);
}

} // namespace

void TArrayReviewPluginCallbacks::VtrayEventLogAnalysys(boost::shared_ptr<ICIMNamespace> ns) {
  const TInstances controllers = InstancesOf(ns, "QORVEX_vrSCSIProtocolController");
  const TInstances disks = InstancesOf(ns, "QORVEX_vrDiskDrive");

  std::vector<int32_t> sharedControllers;
  for (const boost::shared_ptr<ICIMInstance>& controller : controllers) {
    const TCIMValue cluster = ValueOf(controller, "PartOfCluster");
    // A search inside the text, case-sensitive: "Yes, active" counts as clustered, "yes" does not.
    if (cluster.IsNull() || cluster.ToString(10).find("Yes") == std::string::npos)
      continue;
    int32_t number = 0;
    if (ReadNumber(controller, "ControllerNum", number))
      sharedControllers.push_back(number);
  }

  std::vector<CollectedClusterControllersDevices> sharedDevices;
  // Empties the list from the back, so {1, 2} handles controller 2 first. The order does not
  // matter, as the result is only searched, and a repeated number merely adds repeated entries.
  while (!sharedControllers.empty()) {
    const int32_t cn = sharedControllers.back();
    sharedControllers.pop_back();
    for (const boost::shared_ptr<ICIMInstance>& disk : disks) {
      CollectedClusterControllersDevices d = {0, 0, 0};
      if (!ReadNumber(disk, "ControllerNum", d.controller) || d.controller != cn)
        continue;
      if (!ReadNumber(disk, "Channel", d.channel) || !ReadNumber(disk, "ScsiId", d.scsiId))
        continue;
      sharedDevices.push_back(d);
    }
  }

  for (const boost::shared_ptr<ICIMInstance>& device : InstancesOf(ns, "QORVEX_vrSCSIDeviceData")) {
    std::unique_ptr<TDeviceErrors> e;
    try {
      e.reset(new TDeviceErrors());
    } catch (const std::bad_alloc&) {
      // Only this record is lost; the loop goes on with the next device.
      Log(ILogger::eDebug, "Unabled to allocate space for devErrors");
      continue;
    }
    if (!ReadDeviceErrors(device, *e))
      continue;
    const CollectedClusterControllersDevices self = {e->controller, e->channel, e->scsiId};
    const bool shared = std::find(sharedDevices.begin(), sharedDevices.end(), self) != sharedDevices.end();
    // Points into fMessagePrefix, so that string must not change while this pointer is in use.
    const char* prefix = fMessagePrefix.c_str();

    // The texts are formatted to their full length: the shared-storage note
    // goes behind the formatted part, never into a fixed buffer.
    if (e->pfa == "Yes")
      Finding(Format("%sController %d Channel %d Scsi ID %d reported a PFA error", prefix, e->controller, e->channel,
                     e->scsiId));
    // Counters at zero or below stay silent. Parity, hard and PFA findings carry no note, even on
    // a shared device.
    if (e->parity > 0)
      Finding(Format("%sController %d Channel %d Scsi ID %d reported %d parity errors", prefix, e->controller,
                     e->channel, e->scsiId, e->parity));
    if (e->soft > 0)
      Finding(Format("%sController %d Channel %d Scsi ID %d reported %d soft errors", prefix, e->controller, e->channel,
                     e->scsiId, e->soft) +
              (shared ? kSoftNote : ""));
    if (e->hard > 0)
      Finding(Format("%sController %d Channel %d Scsi ID %d reported %d hard errors", prefix, e->controller, e->channel,
                     e->scsiId, e->hard));
    if (e->misc > 0)
      Finding(Format("%sController %d Channel %d Scsi ID %d reported %d misc errors", prefix, e->controller, e->channel,
                     e->scsiId, e->misc) +
              (shared ? kMiscNote : ""));
  }
}
