#pragma once
// LOG SENSE requests, and the bundle of one device's pages.
#include <cstdint>
#include <vector>
#include <tavixcore/CIMValue.h>
#include "DeviceLayer.h"

namespace NQORVTAVIX20 {
namespace NMediaDrive {

// LOG SENSE: cumulative values of the supported-pages page, 65535 bytes.
extern const unsigned char driveUsage_cmd[10];

class scsiRequest {
public:
  scsiRequest();
  // The supported page codes in reply order; scsiException ("") on failure.
  std::vector<char> getSupportedLogSensePages(scsiDevice device);
  // One page with cumulative values; scsiException ("") on failure.
  unsigned char* getLogSensePage(scsiDevice device, char page);
  // Header plus page length of the page in `data`: 4 to 65539.
  int32_t getLastLogSensePageLength() const;
  // Bytes the last command transferred.
  int32_t getLastTransferLength() const { return fPassThrough.getTransferred(); }

  // The reply of the last successful request (the pass-through's buffer);
  // valid until the next request.
  unsigned char* data = nullptr;

private:
  scsiPassThrough fPassThrough;
};

// One device's pages. The page buffers belong to the tape pass; copies of a
// bundle point at the same buffers.
class deviceLogs {
public:
  deviceLogs(const scsiDevice& device, const std::vector<std::vector<TCIMValue>>& rawPages,
             const std::vector<unsigned char*>& logPages)
      : logPages(logPages), rawPages(rawPages), device(device) {}
  std::vector<unsigned char*> getLogPages() const { return logPages; }
  std::vector<std::vector<TCIMValue>> getRawPages() const { return rawPages; }
  scsiDevice getSCSIDevice() const { return device; }

private:
  std::vector<unsigned char*> logPages;
  std::vector<std::vector<TCIMValue>> rawPages;
  scsiDevice device;
};

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
