#include "DeviceLayer.h"
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>
#include <devseam/DeviceSeam.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

const unsigned char inquiry_cmd[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};

namespace {

const int32_t kLastAlwaysTried = 31;
const int32_t kOldestSgVersion = 29999;
const int kAttempts = 5;
const unsigned kRetryPauseSeconds = 5;
const unsigned kTimeoutMs = 20000;
const int32_t kInquiryLength = 36;
const int32_t kIdentifyLength = 512;
const size_t kAtaHeader = 4;
const size_t kSector = 512;

// Text of a fixed-width field: only the bytes present, up to the first zero.
std::string FieldText(const unsigned char* bytes, int32_t present, int32_t from, int32_t length) {
  std::string text;
  for (int32_t i = from; i < from + length && i < present; ++i) {
    if (bytes[i] == 0)
      break;
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

// Sense key, ASC and ASCQ, from fixed or descriptor sense, using only the
// bytes the driver wrote.
void SenseCodes(const unsigned char* sense, int32_t written, int& key, int& asc, int& ascq) {
  auto at = [&](int32_t i) { return i < written ? sense[i] : 0; };
  const int code = at(0) & 0x7f;
  if (code == 0x72 || code == 0x73) {
    key = at(1) & 0x0f;
    asc = at(2);
    ascq = at(3);
  } else {
    key = at(2) & 0x0f;
    asc = at(12);
    ascq = at(13);
  }
}

} // namespace

// An IDENTIFY text: the two bytes of each word exchanged, cut at a zero.
std::string SwappedText(const unsigned char* bytes, int32_t from, int32_t length) {
  std::string text;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = bytes[from + (i ^ 1)];
    if (c == 0)
      break;
    text += static_cast<char>(c);
  }
  return text;
}

void DeviceDebug(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, text); }

// ---------------------------------------------------------------------------
// scsiDevice

class scsiDevice::TDescriptor {
public:
  explicit TDescriptor(int fd) : fFd(fd) {}
  ~TDescriptor() {
    if (fFd >= 0)
      devseam::Close(fFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

private:
  int fFd;
};

scsiDevice::scsiDevice() : vendor("null"), product("null"), firmwareLevel("null"), deviceName("null") {}

int32_t scsiDevice::GetDevice(const std::string& base, int32_t number) {
  fDescriptor.reset(); // this object no longer holds the old device
  deviceName = base + std::to_string(static_cast<uint16_t>(number));
  fd = devseam::Open(deviceName.c_str(), O_RDONLY | O_NONBLOCK);
  // The letter form names the first 26 devices (a to z); past z no device
  // has a name of that form, and no such name is asked for.
  if (fd < 0 && number >= 0 && number < 26) {
    deviceName = base + std::string(1, static_cast<char>('a' + number));
    fd = devseam::Open(deviceName.c_str(), O_RDONLY | O_NONBLOCK);
  }
  if (fd < 0)
    return -1;
  fDescriptor = std::make_shared<TDescriptor>(fd);
  return 1;
}

int32_t scsiDevice::GetDevice(int32_t, int32_t, int32_t) { return -1; }

int32_t scsiDevice::getBusType() const { return deviceName.find("/dev/hd") != std::string::npos ? 3 : 1; }

int32_t scsiDevice::initialize(const std::string& base, int32_t number) {
  const int32_t opened = GetDevice(base, number);
  DeviceDebug("Trying device: ");
  DeviceDebug(deviceName);
  // Past the numbers that are always tried, a gap ends the walk.
  const int32_t skip = number <= kLastAlwaysTried ? 0 : -1;
  if (opened < 0)
    return skip;

  if (base == "/dev/hd") {
    unsigned char registers[7] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xec};
    unsigned char reply[kIdentifyLength];
    try {
      ataInterface().executeCommand(fd, registers, reply, kIdentifyLength);
    } catch (const std::exception&) {
      return 0;
    }
    DeviceDebug(SwappedText(reply, 54, 40));
    return 1;
  }

  std::unique_ptr<scsiPassThrough> pass(new scsiPassThrough);
  // A drive that cannot answer INQUIRY hides none behind it.
  if (pass->execSCSICommand(this, inquiry_cmd, sizeof(inquiry_cmd)) != 0)
    return skip;
  const unsigned char* reply = pass->getRawBuffer();
  const int32_t got = pass->getTransferred();
  if (got < 1 || reply[0] > 1)
    return 0;
  vendor = FieldText(reply, got, 8, 8);
  product = FieldText(reply, got, 16, 16);
  firmwareLevel = FieldText(reply, got, 32, 4);
  DeviceDebug("Vendor: " + vendor + "\nProduct: " + product + "\nFirmware Level: " + firmwareLevel + "\n");
  if (vendor.empty() && product.empty())
    return 0;
  deviceType = reply[0] & 0x0f;
  sg_scsi_id id;
  std::memset(&id, 0, sizeof(id));
  if (devseam::Ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
    lun = id.lun;
    channel = id.channel;
    target = id.scsi_id;
    host = id.host_no;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// scsiPassThrough

scsiPassThrough::scsiPassThrough() { std::memset(fSense, 0, sizeof(fSense)); }

int32_t scsiPassThrough::execSCSICommand(scsiDevice* device, const unsigned char* cdb, int32_t cdbLength) {
  fTransferred = 0;
  int version = 0;
  if (devseam::Ioctl(device->fd, SG_GET_VERSION_NUM, &version) < 0 || version <= kOldestSgVersion) {
    DeviceDebug("Device does not support SGIO");
    return -1;
  }
  const bool standardInquiry = cdb[0] == 0x12 && cdb[1] == 0;
  if (!standardInquiry) {
    int emulated = 0;
    if (devseam::Ioctl(device->fd, SG_EMULATED_HOST, &emulated) < 0 || emulated == 1) {
      DeviceDebug("Device is emulated scsi");
      return -1;
    }
  }
  const unsigned length = cdb[0] == 0x12 ? kInquiryLength : kDataSize;
  for (int left = kAttempts; left > 0;) {
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof(h));
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = static_cast<unsigned char>(cdbLength);
    h.mx_sb_len = kSenseSize;
    h.iovec_count = 0;
    h.dxfer_len = length;
    h.dxferp = fData;
    h.cmdp = const_cast<unsigned char*>(cdb);
    h.sbp = fSense;
    h.timeout = kTimeoutMs;
    h.flags = 0;
    // No byte of an earlier reply may pass for data of this one. Only what
    // earlier replies reached is cleared: a log page is a few hundred bytes
    // of the 64 KiB, and a device walk sends thousands of commands.
    const int32_t clear = std::min(static_cast<int32_t>(length), fStale);
    std::memset(fData, 0, static_cast<size_t>(clear));
    if (clear == fStale)
      fStale = 0;
    if (devseam::Ioctl(device->fd, SG_IO, &h) < 0) {
      DeviceDebug("SG IOCTL error");
      fStale = std::max(fStale, static_cast<int32_t>(length));
      return 1;
    }
    fTransferred = std::max(0, std::min(static_cast<int32_t>(length), static_cast<int32_t>(length) - h.resid));
    fStale = std::max(fStale, fTransferred);
    --left;
    const int32_t written = std::min<int32_t>(h.sb_len_wr, kSenseSize);
    bool retry = false;
    if (h.info & SG_INFO_CHECK) {
      int key = 0, asc = 0, ascq = 0;
      SenseCodes(fSense, written, key, asc, ascq);
      if (key == 6 || (asc == 0x04 && ascq == 0x01) || (asc == 0x28 && ascq == 0x00)) {
        DeviceDebug("Retry condition...");
        devseam::Sleep(kRetryPauseSeconds);
        retry = true;
      }
    }
    if (!(h.info & SG_INFO_CHECK))
      return 0;
    // One stream per attempt: once the sense bytes switched it to hex, the
    // status numbers follow in hex too.
    std::ostringstream report;
    auto flush = [&] {
      DeviceDebug(report.str());
      report.str("");
    };
    if (written != 0) {
      report << "SCSI sense data: " << std::hex;
      for (int32_t i = 0; i < written; ++i)
        report << static_cast<int>(fSense[i]);
      flush();
    }
    if (h.masked_status != 0) {
      report << "SG SCSI status=" << static_cast<int>(h.status);
      flush();
    }
    if (h.host_status != 0) {
      report << "SG Host status=" << h.host_status;
      flush();
    }
    if (h.driver_status != 0) {
      report << "SG Driver status=" << h.driver_status;
      flush();
    }
    if (!retry || left <= 0)
      return -1;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// ataInterface

void ataInterface::fail(const unsigned char* registers) {
  std::ostringstream text;
  text << "ATA " << std::hex << static_cast<int>(registers[0]) << "command returned fail: ";
  DeviceDebug(text.str());
  throw scsiException(text.str());
}

void ataInterface::dataForm(int32_t fd, const unsigned char* registers, unsigned char* reply, int32_t length) {
  // The driver returns sector count × 512 bytes behind the header.
  const size_t sectors = std::max<size_t>(1, registers[1]);
  std::vector<unsigned char> block(kAtaHeader + sectors * kSector, 0);
  block[0] = registers[6];
  block[1] = registers[2];
  block[2] = registers[0];
  block[3] = registers[1];
  if (devseam::Ioctl(fd, HDIO_DRIVE_CMD, block.data()) != 0)
    fail(registers);
  std::memcpy(reply, block.data() + kAtaHeader, static_cast<size_t>(std::max(0, std::min(length, kReplyMax))));
}

void ataInterface::executeCommand(int32_t fd, const unsigned char* registers, unsigned char* reply, int32_t length) {
  if (registers[6] == 0xec && devseam::Ioctl(fd, CDROM_GET_CAPABILITY, nullptr) >= 0) {
    DeviceDebug("Aborting inquiry to cdrom...");
    throw scsiException("device is a cdrom");
  }
  if (registers[0] == 0xda) {
    unsigned char task[7] = {registers[6], 0xda, 0, 0, registers[3], registers[4], 0};
    if (devseam::Ioctl(fd, HDIO_DRIVE_TASK, task) != 0)
      fail(registers);
    // The six registers after the status byte; nothing beyond the block.
    const int32_t n = std::max(0, std::min(length, kReplyMax));
    std::memset(reply, 0, static_cast<size_t>(n));
    std::memcpy(reply, task + 1, static_cast<size_t>(std::min(n, 6)));
    return;
  }
  dataForm(fd, registers, reply, length);
}

void ataInterface::executePassThroughCmd(int32_t fd, const unsigned char* registers, unsigned char* reply,
                                         int32_t length) {
  dataForm(fd, registers, reply, length);
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
