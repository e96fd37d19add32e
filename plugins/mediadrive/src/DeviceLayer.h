#pragma once
// The lowest layer of the tape and disk collector: device files opened by
// number, identified by INQUIRY or IDENTIFY DEVICE, SCSI commands through
// the generic driver's SG_IO, ATA commands through the IDE driver. Every
// device request goes through the device seam.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

// The device layer's one error: a text, possibly empty.
class scsiException : public std::exception {
public:
  explicit scsiException(const std::string& text) : fText(text) {}
  const char* what() const noexcept override { return fText.c_str(); }

private:
  std::string fText;
};

struct scsiAddress {
  scsiAddress(int32_t target, int32_t channel, int32_t lun, int32_t host)
      : target(target), channel(channel), lun(lun), host(host) {}
  int32_t target;
  int32_t channel;
  int32_t lun;
  int32_t host;
};

// INQUIRY, standard data, 36 bytes.
extern const unsigned char inquiry_cmd[6];

// One numbered device file with its identification and SCSI address. Copies
// share the descriptor; the last copy to go closes it.
class scsiDevice {
public:
  scsiDevice();

  // Opens base+number, else base+letter; 1 when a descriptor was obtained.
  int32_t GetDevice(const std::string& base, int32_t number);
  // Opens nothing: no device is reached by address.
  int32_t GetDevice(int32_t host, int32_t target, int32_t lun);
  // 1 use the device, 0 skip this number, -1 end the walk.
  int32_t initialize(const std::string& base, int32_t number);
  // 3 for an IDE device, 1 otherwise.
  int32_t getBusType() const;

  std::string vendor;
  std::string product;
  std::string firmwareLevel;
  int32_t deviceType = 0;
  int32_t lun = 0;
  int32_t channel = 0;
  int32_t target = 0;
  int32_t host = 0;
  int32_t fd = -1;
  std::string deviceName;

private:
  class TDescriptor;
  std::shared_ptr<TDescriptor> fDescriptor;
};

// One SCSI command with a data-in transfer through SG_IO.
class scsiPassThrough {
public:
  static constexpr int32_t kDataSize = 65535;
  static constexpr int32_t kSenseSize = 32;

  scsiPassThrough();
  // 0 completed, 1 SG_IO refused by the driver, -1 otherwise.
  int32_t execSCSICommand(scsiDevice* device, const unsigned char* cdb, int32_t cdbLength);
  unsigned char* getRawBuffer() { return fData; }
  unsigned char* getRawSense() { return fSense; }
  int32_t getSensekey() const { return fSense[2]; }
  int32_t getASC() const { return fSense[12]; }
  int32_t getASCQ() const { return fSense[13]; }
  // Bytes the last command put into the data-in buffer.
  int32_t getTransferred() const { return fTransferred; }

private:
  unsigned char fData[kDataSize];
  unsigned char fSense[kSenseSize];
  int32_t fTransferred = 0;
  // How far from the start fData may hold bytes no command of this object
  // cleared: the whole buffer before the first command, then as far as the
  // driver said a reply went (a driver writes no further than its residual
  // count says).
  int32_t fStale = kDataSize;
};

// One ATA command through the IDE driver. The register block is
// {features, sector count, sector number, cylinder low, cylinder high,
// device/head, command}.
class ataInterface {
public:
  static constexpr int32_t kReplyMax = 512;
  // Throws scsiException on failure; copies at most 512 bytes of the result.
  void executeCommand(int32_t fd, const unsigned char* registers, unsigned char* reply, int32_t length);
  // Always the data form, without the CD-ROM test.
  void executePassThroughCmd(int32_t fd, const unsigned char* registers, unsigned char* reply, int32_t length);

private:
  void dataForm(int32_t fd, const unsigned char* registers, unsigned char* reply, int32_t length);
  [[noreturn]] void fail(const unsigned char* registers);
};

// The core logger at Debug, where the device layer writes everything.
void DeviceDebug(const std::string& text);

// An IDENTIFY text: the two bytes of each word exchanged, cut at a zero.
std::string SwappedText(const unsigned char* bytes, int32_t from, int32_t length);

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
