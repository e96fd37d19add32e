#include "IpmiLinkSeam.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace NIpmiLink {

namespace {

int SystemOpen(const char* path, int flags) { return ::open(path, flags); }
int SystemClose(int descriptor) { return ::close(descriptor); }
int SystemIoctl(int descriptor, unsigned long request, void* argument) {
  return ::ioctl(descriptor, request, argument);
}
int SystemSelect(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout) {
  return ::select(count, readSet, writeSet, exceptSet, timeout);
}

const int kOk = 0;
const int kNullDescriptorPointer = 1;
const int kNoDevice = 4;
const int kNullVersionPointer = 4;
const int kSendFailed = 8;
const unsigned int kInterfaceVersion = 0x00030100;
// Replies to earlier, abandoned requests may still be queued on the
// descriptor; this many are skipped before giving up.
const int kMaxStrayReplies = 64;
// The receive address is a plain buffer: the driver only writes into it.
const unsigned int kReceiveAddressSize = 40;

uint32_t gMessageCounter = 0;

long MonotonicMilliseconds() {
  struct timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

const TIpmiLinkOps kSystemOps = {SystemOpen, SystemClose, SystemIoctl, SystemSelect};
TIpmiLinkOps gIpmiLinkOps = kSystemOps;

void ResetMessageCounter() { gMessageCounter = 0; }

} // namespace NIpmiLink

using namespace NIpmiLink;

int OpenMX6Driver(int* descriptor) {
  if (descriptor == nullptr)
    return kNullDescriptorPointer;
  // Read-write, and never inherited by a program the caller starts.
  int fd = gIpmiLinkOps.open("/dev/ipmi0", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    fd = gIpmiLinkOps.open("/dev/ipmi/0", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return kNoDevice;
  *descriptor = fd;
  return kOk;
}

int CloseMX6Driver(int descriptor) {
  gIpmiLinkOps.close(descriptor);
  return kOk;
}

int GetMX6Version(unsigned int* version) {
  if (version == nullptr)
    return kNullVersionPointer;
  *version = kInterfaceVersion;
  return kOk;
}

int SendMX6Request(int descriptor, unsigned char netfnLun, unsigned char command, unsigned char* requestData,
                   unsigned short requestLength, unsigned int /*unused*/, unsigned char* reply,
                   unsigned short* replyLength, unsigned char* completionCode) {
  if (reply == nullptr || replyLength == nullptr || completionCode == nullptr)
    return kSendFailed;
  if (requestData == nullptr && requestLength != 0)
    return kSendFailed;
  // The select set has room for FD_SETSIZE descriptors only.
  if (descriptor < 0 || descriptor >= FD_SETSIZE)
    return kSendFailed;

  // Always LUN 0 of the controller: the caller's LUN bits are not used.
  struct ipmi_system_interface_addr address = {};
  address.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
  address.channel = IPMI_BMC_CHANNEL;
  address.lun = 0;

  struct ipmi_req request = {};
  request.addr = reinterpret_cast<unsigned char*>(&address);
  request.addr_len = sizeof address;
  const uint32_t messageId = gMessageCounter++;
  request.msgid = messageId;
  request.msg.netfn = static_cast<unsigned char>((netfnLun & 0xFC) >> 2);
  request.msg.cmd = command;
  request.msg.data = requestData;
  request.msg.data_len = requestLength;
  if (gIpmiLinkOps.ioctl(descriptor, IPMICTL_SEND_COMMAND, &request) < 0)
    return kSendFailed;

  const unsigned short capacity = *replyLength;
  const long deadline = MonotonicMilliseconds() + kReplyWaitSeconds * 1000L;
  for (int attempt = 0; attempt <= kMaxStrayReplies; ++attempt) {
    fd_set readSet;
    int ready;
    // A signal ends the wait early: it goes on until the same deadline.
    do {
      const long left = deadline - MonotonicMilliseconds();
      if (left <= 0)
        return kSendFailed;
      FD_ZERO(&readSet);
      FD_SET(descriptor, &readSet);
      struct timeval timeout = {};
      timeout.tv_sec = left / 1000;
      timeout.tv_usec = (left % 1000) * 1000;
      ready = gIpmiLinkOps.select(descriptor + 1, &readSet, nullptr, nullptr, &timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
      return kSendFailed;
    if (!FD_ISSET(descriptor, &readSet))
      return kSendFailed;

    unsigned char receiveAddress[kReceiveAddressSize] = {};
    struct ipmi_recv received = {};
    received.addr = receiveAddress;
    received.addr_len = sizeof receiveAddress;
    received.msg.data = reply;
    received.msg.data_len = capacity;
    // A reply longer than the buffer arrives cut to it, with EMSGSIZE.
    if (gIpmiLinkOps.ioctl(descriptor, IPMICTL_RECEIVE_MSG_TRUNC, &received) < 0 && errno != EMSGSIZE)
      return kSendFailed;
    if (static_cast<uint32_t>(received.msgid) != messageId)
      continue;

    // Never more than the buffer holds, whatever length comes back.
    unsigned int delivered = received.msg.data_len;
    if (delivered > capacity)
      delivered = capacity;
    // Without a byte there is not even a completion code.
    if (delivered == 0)
      return kSendFailed;
    *completionCode = reply[0];
    *replyLength = static_cast<unsigned short>(delivered - 1);
    return kOk;
  }
  return kSendFailed;
}
