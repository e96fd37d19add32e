#pragma once
// The four functions of libipmilink, for a caller outside the system: open
// the kernel's IPMI device, send one request and wait for its reply, close
// it again, and the version of this interface.
#include <ipmilink/Export.h>

extern "C" {
IPMILINK_EXPORT int OpenMX6Driver(int* descriptor);
IPMILINK_EXPORT int CloseMX6Driver(int descriptor);
IPMILINK_EXPORT int GetMX6Version(unsigned int* version);
IPMILINK_EXPORT int SendMX6Request(int descriptor, unsigned char netfnLun, unsigned char command,
                                   unsigned char* requestData, unsigned short requestLength, unsigned int unused,
                                   unsigned char* reply, unsigned short* replyLength, unsigned char* completionCode);
}
