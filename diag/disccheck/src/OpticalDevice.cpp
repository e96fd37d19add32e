/*
 * Checks an optical drive and reports each outcome as an action and a status number in Results.
 * OpticalTests picks the device class from the path: idecdrom when it contains "/dev/hd",
 * otherwise UsbMass, which builds SCSI command blocks and sends them through its channel. The
 * tests run CheckVerify or SendDiagnostic first and use the return value to decide whether to go
 * on. A later step writes into the same Results, so its codes replace the earlier ones. The
 * idecdrom operations return 0 even on failure, which leaves their outcome in the codes alone.
 */
#include "OpticalDevice.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <devseam/DeviceSeam.h>

namespace {

const unsigned char kTestUnitReady[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// START STOP UNIT: 0x02 in byte 4 sets the load/eject bit with the start bit clear, which means
// eject.
const unsigned char kStartStopEject[6] = {0x1B, 0x00, 0x00, 0x00, 0x02, 0x00};
// SEND DIAGNOSTIC: 0x04 in byte 1 is the self-test bit, so the drive runs its default self-test
// and needs no parameter data.
const unsigned char kSendDiagnostic[6] = {0x1D, 0x04, 0x00, 0x00, 0x00, 0x00};
// Bytes 7 and 8 are the big-endian allocation length: 0x0400 is 1024, which must stay equal to
// kTocBytes.
const unsigned char kReadToc[10] = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
const unsigned char kReadCapacity[10] = {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const int kTocBytes = 1024;
// Counts the attempts after the first one, so up to four commands go out.
const int kReadinessRetries = 3;
const unsigned kReadinessPause = 10;
const int kSelfTestRetries = 3;
const unsigned kSelfTestPause = 12;
const int kReadIterations = 1001;
// The largest block one reply of the channel holds (32768 less its header).
const unsigned long kMaxBlockBytes = 32732;
const int kDiscOk = 4;          // CDS_DISC_OK
const int kFirstDiscKind = 100; // CDS_AUDIO and the data kinds after it

// One READ CAPACITY reply buffer for the process.
unsigned char gCapacity[8];

// Leaves the sense fields alone, so a caller may record them before or after choosing the codes.
void Set(Results* r, int action, int status) {
  r->actionCode = action;
  r->statusCode = status;
}

} // namespace

// ---------------------------------------------------------------------------
// UsbMass

UsbMass::UsbMass(std::string devicePath) : fChannel(new genericScsi(devicePath)) { fChannel->initialize(); }

UsbMass::~UsbMass() { delete fChannel; }

// The channel takes a writable command, hence the copy of the const block. Length must not exceed
// the 16 bytes of the copy; the longest block used here has 10. No data is ever sent to the drive.
int UsbMass::Send(const unsigned char* block, int length, char* inData, int inLength) {
  char copy[16];
  std::memcpy(copy, block, static_cast<size_t>(length));
  return fChannel->execScsiCommand(length, copy, 0, nullptr, inLength, inData);
}

// Call it straight after Send, so that the values belong to that command.
void UsbMass::RecordSense(Results* r) {
  r->senseKey = fChannel->getSenseKey();
  r->asc = fChannel->getASC();
  r->ascq = fChannel->getASCQ();
}

// Returns 0 once the drive accepts the command, even if a leftover sense key makes the codes 2/2.
// The sense values in r stay those of the first attempt, because the retries do not record theirs.
int UsbMass::CheckVerify(Results* r) {
  int status = Send(kTestUnitReady, sizeof(kTestUnitReady), nullptr, 0);
  RecordSense(r);
  // Sense key 2 is NOT READY and 6 is UNIT ATTENTION, both of which may pass with time. The key is
  // asked from the channel, not from r, so it reflects the latest attempt.
  auto notReady = [this] { return fChannel->getSenseKey() == 2 || fChannel->getSenseKey() == 6; };
  if (status != 0 && notReady()) {
    for (int retry = 0; retry < kReadinessRetries; ++retry) {
      status = Send(kTestUnitReady, sizeof(kTestUnitReady), nullptr, 0);
      devseam::Sleep(kReadinessPause);
      if (status == 0)
        break;
    }
  }
  if (status != 0) {
    if (notReady()) {
      std::printf(" Cdrom device not ready , check device and try again \n");
      std::fflush(stdout);
      Set(r, 5, 5);
    } else {
      Set(r, 2, 2);
    }
    return status;
  }
  if (fChannel->getSenseKey() == 0)
    Set(r, 1, 1);
  else
    Set(r, 2, 2);
  return 0;
}

// Additional sense code 0x53 covers a failed eject and prevented medium removal; it becomes 7/8,
// the texts about a disk in use.
int UsbMass::EjectMedia(Results* r) {
  int status = Send(kStartStopEject, sizeof(kStartStopEject), nullptr, 0);
  RecordSense(r);
  if (status == 0) {
    if (r->senseKey == 0)
      Set(r, 1, 1);
    else
      Set(r, 2, 2);
    return 0;
  }
  if (r->asc == 0x53)
    Set(r, 7, 8);
  else
    Set(r, 2, 2);
  return status;
}

// SelfTest depends on a failure giving both a nonzero return and status 2.
int UsbMass::SendDiagnostic(Results* r) {
  int status = Send(kSendDiagnostic, sizeof(kSendDiagnostic), nullptr, 0);
  RecordSense(r);
  if (status == 0)
    Set(r, 1, 1);
  else
    Set(r, 2, 2);
  return status;
}

// Bytes 2 and 3 of the reply are the first and last track numbers. The buffer starts zeroed, so a
// reply without data gives 0 for both.
int UsbMass::CdromReadTOCFunction(Results* r, int* firstTrack, int* lastTrack) {
  *firstTrack = 0;
  *lastTrack = 0;
  std::vector<char> reply(kTocBytes, 0);
  int status = Send(kReadToc, sizeof(kReadToc), reply.data(), kTocBytes);
  RecordSense(r);
  *firstTrack = static_cast<unsigned char>(reply[2]);
  *lastTrack = static_cast<unsigned char>(reply[3]);
  return status;
}

// The reply is the last block address followed by the block length, both big-endian. Length bytes
// 00 00 08 00 give 8 << 8 = 2048.
int UsbMass::CdromReadCapacityFunction(Results* r, unsigned char* lba0, unsigned char* lba1, unsigned char* lba2,
                                       unsigned char* lba3, unsigned long* blockLength) {
  // The buffer is shared by all devices in the process; without clearing, a failed command would
  // hand out the previous capacity.
  std::memset(gCapacity, 0, sizeof(gCapacity));
  int status = Send(kReadCapacity, sizeof(kReadCapacity), reinterpret_cast<char*>(gCapacity), sizeof(gCapacity));
  RecordSense(r);
  // Part of a capacity is no capacity: the block length would be made up.
  if (status == 0 && fChannel->getTransferred() < static_cast<int>(sizeof(gCapacity))) {
    std::memset(gCapacity, 0, sizeof(gCapacity));
    status = -1;
  }
  *lba0 = gCapacity[0];
  *lba1 = gCapacity[1];
  *lba2 = gCapacity[2];
  *lba3 = gCapacity[3];
  *blockLength = static_cast<unsigned long>(gCapacity[4]) << 24 | static_cast<unsigned long>(gCapacity[5]) << 16 |
                 static_cast<unsigned long>(gCapacity[6]) << 8 | gCapacity[7];
  return status;
}

// READ(10) with the address in bytes 2 to 5 and the count in blocks, not bytes, in 7 and 8.
// bufferLength must be that count times the block length, or a complete read would be taken for a
// short one.
int UsbMass::CdromRawReadFunction(unsigned char lba0, unsigned char lba1, unsigned char lba2, unsigned char lba3,
                                  unsigned char len0, unsigned char len1, char* buffer, int bufferLength, Results* r) {
  const unsigned char block[10] = {0x28, 0x00, lba0, lba1, lba2, lba3, 0x00, len0, len1, 0x00};
  int status = Send(block, sizeof(block), buffer, bufferLength);
  RecordSense(r);
  // Two reads that brought nothing would compare equal: a block is read
  // only when all of it came.
  if (status == 0 && fChannel->getTransferred() < bufferLength)
    return -1;
  return status;
}

// The table of contents only has to be readable; its track numbers are not used. The capacity then
// supplies the address range and the buffer size.
int UsbMass::Read(Results* r) {
  int first = 0, last = 0;
  if (CdromReadTOCFunction(r, &first, &last) != 0) {
    Set(r, 4, 6);
    return -1;
  }
  unsigned char c[4] = {0, 0, 0, 0};
  unsigned long blockLength = 0;
  if (CdromReadCapacityFunction(r, &c[0], &c[1], &c[2], &c[3], &blockLength) != 0) {
    Set(r, 4, 6);
    return -1;
  }
  // A block of nothing would compare equal without reading anything, and a
  // larger one than a reply holds cannot be read at all.
  if (blockLength == 0 || blockLength > kMaxBlockBytes) {
    Set(r, 4, 6);
    return -1;
  }
  // Each address byte is drawn below the matching byte of the last address, so the result cannot
  // exceed it. For a last address of 00 05 7E 3F the bytes range over 0, 0 to 4, 0 to 125 and 0 to
  // 62. A zero byte is kept as 0, since a remainder by zero is undefined.
  unsigned char l[4];
  for (int k = 0; k < 4; ++k)
    l[k] = c[k] ? static_cast<unsigned char>(std::rand() % c[k]) : 0;
  const int length = static_cast<int>(blockLength);
  // Every round reads the same block twice, up to 2002 reads in all. A failed read ends the test
  // with 4/6, a difference between two good reads with 4/4.
  for (int iteration = 0; iteration < kReadIterations; ++iteration) {
    std::vector<char> one(blockLength, 0), two(blockLength, 0);
    if (CdromRawReadFunction(l[0], l[1], l[2], l[3], 0x00, 0x01, one.data(), length, r) != 0 ||
        CdromRawReadFunction(l[0], l[1], l[2], l[3], 0x00, 0x01, two.data(), length, r) != 0) {
      Set(r, 4, 6);
      return -1;
    }
    if (std::memcmp(one.data(), two.data(), blockLength) != 0) {
      Set(r, 4, 4);
      return -1;
    }
  }
  Set(r, 1, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// idecdrom

idecdrom::idecdrom(std::string devicePath) : fDescriptor(devseam::Open(devicePath.c_str(), O_RDONLY | O_NONBLOCK)) {}

idecdrom::~idecdrom() {
  if (fDescriptor >= 0)
    devseam::Close(fDescriptor);
}

int idecdrom::EjectMedia(Results* r) {
  if (fDescriptor < 0) {
    Set(r, 2, 2);
    return 0;
  }
  if (devseam::Ioctl(fDescriptor, CDROMEJECT, nullptr) == 0)
    Set(r, 1, 1);
  else if (errno == EIO)
    Set(r, 7, 8);
  else
    Set(r, 2, 2);
  return 0;
}

// The node is opened with O_NONBLOCK, which succeeds without a disc, so the disc has to be asked
// for separately. A failed ioctl (-1) ends as 3/3, like a missing disc.
int idecdrom::CheckVerify(Results* r) {
  if (fDescriptor < 0) {
    Set(r, 2, 2);
    return 0;
  }
  // An open tray (2) or a drive not ready (3) holds no readable disc.
  int status = devseam::Ioctl(fDescriptor, CDROM_DISC_STATUS, nullptr);
  if (status == kDiscOk || status >= kFirstDiscKind)
    Set(r, 1, 1);
  else
    Set(r, 3, 3);
  return 0;
}

// Only the table of contents header is read here; no data blocks are compared.
int idecdrom::Read(Results* r) {
  if (fDescriptor < 0) {
    Set(r, 2, 2);
    return 0;
  }
  cdrom_tochdr header;
  std::memset(&header, 0, sizeof(header));
  if (devseam::Ioctl(fDescriptor, CDROMREADTOCHDR, &header) != 0)
    Set(r, 4, 6);
  else
    Set(r, 1, 1);
  return 0;
}

// No command is sent: an open descriptor counts as success.
int idecdrom::SendDiagnostic(Results* r) {
  Set(r, fDescriptor < 0 ? 2 : 1, fDescriptor < 0 ? 2 : 1);
  return 0;
}

// ---------------------------------------------------------------------------
// OpticalTests

OpticalTests::OpticalTests(std::string devicePath)
    : fDevice(devicePath.find("/dev/hd") != std::string::npos ? static_cast<TOpticalDev*>(new idecdrom(devicePath))
                                                              : static_cast<TOpticalDev*>(new UsbMass(devicePath))) {}

OpticalTests::~OpticalTests() { delete fDevice; }

// When the first check returns 0, the codes of the second are the ones reported.
Results OpticalTests::VerifyMediaInstalled() {
  Results r;
  if (fDevice->CheckVerify(&r) == 0)
    fDevice->CheckVerify(&r);
  return r;
}

Results OpticalTests::ReadErrorTest() {
  Results r;
  if (fDevice->CheckVerify(&r) == 0)
    fDevice->Read(&r);
  return r;
}

Results OpticalTests::EjectTest() {
  Results r;
  if (fDevice->CheckVerify(&r) == 0)
    fDevice->EjectMedia(&r);
  return r;
}

// A failed diagnostic waits for the drive to become ready, in up to three rounds, and is then sent
// once more whether or not it did. That last outcome is the one reported. An idecdrom never gets
// here, as its SendDiagnostic returns 0.
Results OpticalTests::SelfTest() {
  Results r;
  if (fDevice->SendDiagnostic(&r) != 0 && r.statusCode == 2) {
    for (int run = 0; run < kSelfTestRetries; ++run) {
      int status = fDevice->CheckVerify(&r);
      devseam::Sleep(kSelfTestPause);
      if (status == 0)
        break;
    }
    fDevice->SendDiagnostic(&r);
  }
  return r;
}
