/*
 * Tells whether the SMBIOS tables hold an IPMI device structure by reading the first one and
 * judging the lookup's two statuses; each outcome passes one text to the caller's function.
 */
#include <pluginsupport/BMCRecord.h>

#include <smbios/SMBios.h>

namespace NQORVTAVIX20 {
namespace pluginsupport {

namespace {
const int32_t kRecordSize = 1024;
} // namespace

bool HasBMCRecord(const std::function<void(const std::string&)>& debug) {
  const TSMBiosLookup record = smBiosReadFirst(nullptr, kSMBiosTypeIPMIDevice, kRecordSize);
  if (record.fLoadStatus != kSMBiosSuccess) {
    debug("Unable to read BMC type from SMBIOS. Invalid Handle was encountered.");
    return false;
  }
  if (record.fStatus == kSMBiosOutOfMemory) {
    debug("Unable to allocate memory to hold SMBIOS BMC record.");
    return false;
  }
  // Success with an empty structure still counts as no record, so true means that bytes were read.
  if (record.fStatus != kSMBiosSuccess || record.fStructure.empty()) {
    debug("Did NOT find a Type 38 SMBIOS BMC record.");
    return false;
  }
  debug("Found a Type 38 SMBIOS BMC record.");
  return true;
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
