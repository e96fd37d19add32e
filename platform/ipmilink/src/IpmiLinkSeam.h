#pragma once
// The seam under the four exports of libipmilink. The library
// reaches the kernel only through gIpmiLinkOps, so a test can stand in for
// the device without a management controller on the machine.
#include <ipmilink/IpmiLink.h>

#include <sys/select.h>

namespace NIpmiLink {

struct TIpmiLinkOps {
  int (*open)(const char* path, int flags);
  int (*close)(int descriptor);
  int (*ioctl)(int descriptor, unsigned long request, void* argument);
  int (*select)(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout);
};

// The system calls themselves.
extern const TIpmiLinkOps kSystemOps;
// What the library calls; kSystemOps unless a test has replaced members.
extern TIpmiLinkOps gIpmiLinkOps;

// Longest wait for one reply: a controller that never answers must not hang
// the caller.
const int kReplyWaitSeconds = 30;

// Tests only: the next request carries message id 0 again, as after loading.
void ResetMessageCounter();

} // namespace NIpmiLink
