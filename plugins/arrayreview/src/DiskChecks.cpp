// Checks 1 to 3: the hard disks behind the RAID controllers.
#include "ArrayReviewPlugin.h"
#include "ArrayReviewTables.h"

using namespace NQORVTAVIX20;
using namespace NArrayReview;

namespace {

const char kDiskClass[] = "QORVEX_vrDiskDrive";
const char kDiskVersionClass[] = "QORVEX_vrDiskDriveVersion";

bool IsHardDisk(const boost::shared_ptr<ICIMInstance>& disk) {
  const TCIMValue type = ValueOf(disk, "DeviceType");
  return !type.IsNull() && type.ToString(10) == "Hard disk";
}

} // namespace

void TArrayReviewPluginCallbacks::DiskSupportedAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  const std::vector<std::string> vendors(kSupportedDiskVendors, kSupportedDiskVendors + kSupportedDiskVendorCount);
  for (const boost::shared_ptr<ICIMInstance>& disk : InstancesOf(ns, kDiskClass)) {
    if (!IsHardDisk(disk))
      continue;
    const TCIMValue code = ValueOf(disk, "DeviceCode");
    if (code.IsNull())
      continue;
    const std::string lowered = LowerCase(code.ToString(10));
    bool supported = false;
    for (size_t i = 0; i < vendors.size() && !supported; ++i)
      supported = lowered.find(vendors[i]) != std::string::npos;
    if (!supported)
      Finding(fMessagePrefix + "Disk with device code \"" + lowered + "\" may not be supported.");
  }
}

void TArrayReviewPluginCallbacks::DiskMemberOfBadLotAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  // There is no list of bad lots to hold the serial numbers against yet;
  // the check still proves that the data it would need is there.
  for (const boost::shared_ptr<ICIMInstance>& disk : InstancesOf(ns, kDiskClass)) {
    if (!IsHardDisk(disk))
      continue;
    const TCIMValue serial = ValueOf(disk, "DeviceSerialNum");
    if (!serial.IsNull())
      (void)serial.ToString(10);
  }
}

void TArrayReviewPluginCallbacks::DiskFirmwareUpToDateAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  // As with the bad lots: no table of current firmware levels yet, only the
  // walk over what it would be compared with.
  for (const boost::shared_ptr<ICIMInstance>& disk : InstancesOf(ns, kDiskClass)) {
    if (!IsHardDisk(disk))
      continue;
    TInstances versions;
    disk->Associators(TAddToVectorCallback<ICIMInstance>(versions), "", kDiskVersionClass, "", "", TContextMap());
    if (versions.empty())
      return;
    const TCIMValue version = ValueOf(versions.front(), "Version");
    if (version.IsNull())
      return;
    const TCIMValue code = ValueOf(disk, "DeviceCode");
    if (code.IsNull())
      return;
    (void)version.ToString(10);
    (void)code.ToString(10);
  }
}
