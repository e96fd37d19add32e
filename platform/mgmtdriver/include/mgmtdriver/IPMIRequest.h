#pragma once
/*
 * The driver's IPMI request block and the layout of the exchange buffer that
 * SPLibrary::sendIPMICommand takes and overlays with the reply.
 *
 *   request (15 bytes at the head)        reply (same buffer)
 *   0     1                               0-3   as sent
 *   1     responder address, 0x20 (BMC)   4     completion code
 *   2     network function                5-8   response data count, LE32
 *   3     LUN                                   (byte 8 is 0 for any reply
 *   4     command                                that fits a buffer: the
 *   5-8   request data length, LE32              "status byte" callers test)
 *   9-14  request data (more may follow   9...  response data, up to the
 *         when the buffer is larger)             buffer's capacity
 */

#include <mgmtdriver/Export.h>
#include <cstddef>
#include <cstdint>

namespace NQORVTAVIX20 {

#pragma pack(push, 1)
struct MGMTDRIVER_EXPORT s_IPMI_REQUEST {
  unsigned char fFormat; // always 1
  unsigned char fRsAddr; // 0x20
  unsigned char fNetFn;
  unsigned char fLUN;
  unsigned char fCmd;
  unsigned char fDataLength[4]; // little endian
  unsigned char fData[6];
};
#pragma pack(pop)
static_assert(sizeof(s_IPMI_REQUEST) == 15, "the request block is 15 bytes");

namespace mgmtdriver {

enum : int {
  kIPMIRequestSize = 15,
  kIPMIResponderBMC = 0x20,
  kIPMICompletionCodeOffset = 4,
  kIPMIDataCountOffset = 5,
  kIPMIDataOffset = 9
};

// A request block for (netFn, lun, cmd) with up to 6 data bytes; bytes of
// `data` beyond the sixth are not part of the block (dataLength still says
// how many follow, see WriteIPMIRequest). A null `data` sends none.
MGMTDRIVER_EXPORT s_IPMI_REQUEST MakeIPMIRequest(unsigned char netFn, unsigned char lun, unsigned char cmd,
                                                 const unsigned char* data = nullptr, size_t dataLength = 0);

// Clears `buffer` (`capacity` bytes) and writes a request for (netFn, lun,
// cmd) with `dataLength` data bytes from byte 9 on; false, with nothing
// written, when capacity is below 15 or the data does not fit.
MGMTDRIVER_EXPORT bool WriteIPMIRequest(unsigned char* buffer, size_t capacity, unsigned char netFn, unsigned char lun,
                                        unsigned char cmd, const unsigned char* data = nullptr, size_t dataLength = 0);

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
