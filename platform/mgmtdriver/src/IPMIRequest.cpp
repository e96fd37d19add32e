/*
 * Builds IPMI requests, either as a struct or laid out in a caller's buffer. The buffer form
 * checks the capacity, clears the whole buffer, copies in the struct made by the other function,
 * then writes the data again in full from kIPMIDataOffset. Data past the sixth byte therefore
 * reaches just the buffer form.
 */
#include <mgmtdriver/IPMIRequest.h>

#include <pluginsupport/ByteOrder.h>

#include <cstring>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

using pluginsupport::WriteLE32;

s_IPMI_REQUEST MakeIPMIRequest(unsigned char netFn, unsigned char lun, unsigned char cmd, const unsigned char* data,
                               size_t dataLength) {
  s_IPMI_REQUEST request;
  std::memset(&request, 0, sizeof request);
  request.fFormat = 1;
  request.fRsAddr = kIPMIResponderBMC;
  request.fNetFn = netFn;
  request.fLUN = lun;
  request.fCmd = cmd;
  if (!data)
    dataLength = 0;
  // The length field holds the full dataLength although fData takes at most six bytes: 20 bytes
  // give length 20.
  WriteLE32(request.fDataLength, sizeof request.fDataLength, 0, static_cast<uint32_t>(dataLength));
  if (dataLength > 0)
    std::memcpy(request.fData, data, dataLength < 6 ? dataLength : 6);
  return request;
}

bool WriteIPMIRequest(unsigned char* buffer, size_t capacity, unsigned char netFn, unsigned char lun, unsigned char cmd,
                      const unsigned char* data, size_t dataLength) {
  if (!data)
    dataLength = 0;
  if (!buffer || capacity < static_cast<size_t>(kIPMIRequestSize) ||
      dataLength > capacity - static_cast<size_t>(kIPMIDataOffset) || dataLength > 0xFFFFFFFFu) {
    return false;
  }
  std::memset(buffer, 0, capacity);
  const s_IPMI_REQUEST request = MakeIPMIRequest(netFn, lun, cmd, data, dataLength);
  std::memcpy(buffer, &request, sizeof request);
  if (dataLength > 0)
    std::memcpy(buffer + kIPMIDataOffset, data, dataLength);
  return true;
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
