/*
 * Builds LOG SENSE commands from one ten-byte template and runs them through a single pass-through
 * object whose buffer receives each reply, so a caller must copy a page before asking for the next
 * one.
 */
#include "LogSense.h"
#include <algorithm>
#include <cstring>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

const unsigned char driveUsage_cmd[10] = {0x4d, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00};

namespace {
const int32_t kPageHeader = 4;
}

scsiRequest::scsiRequest() {}

std::vector<char> scsiRequest::getSupportedLogSensePages(scsiDevice device) {
  if (fPassThrough.execSCSICommand(&device, driveUsage_cmd, sizeof(driveUsage_cmd)) != 0)
    throw scsiException("");
  data = fPassThrough.getRawBuffer();
  // Only codes the device actually sent count.
  const int32_t sent = std::max(0, fPassThrough.getTransferred() - kPageHeader);
  const int32_t count = std::min<int32_t>(data[3], sent);
  std::vector<char> codes;
  for (int32_t i = 0; i < count; ++i)
    codes.push_back(static_cast<char>(data[kPageHeader + i]));
  return codes;
}

unsigned char* scsiRequest::getLogSensePage(scsiDevice device, char page) {
  unsigned char cdb[sizeof(driveUsage_cmd)];
  std::memcpy(cdb, driveUsage_cmd, sizeof(cdb));
  // The OR keeps the template's cumulative-values bits beside the page code: page 0x2e becomes
  // 0x6e.
  cdb[2] = static_cast<unsigned char>(static_cast<unsigned char>(page) | 0x40);
  if (fPassThrough.execSCSICommand(&device, cdb, sizeof(cdb)) != 0)
    throw scsiException("");
  data = fPassThrough.getRawBuffer();
  return data;
}

int32_t scsiRequest::getLastLogSensePageLength() const {
  const unsigned char* page = data ? data : const_cast<scsiPassThrough&>(fPassThrough).getRawBuffer();
  // The length is big-endian: bytes 01 40 give 320, and the header makes it 324.
  return (page[2] * 256 + page[3]) + kPageHeader;
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
