#include "ScsiGeneric.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/sysmacros.h>
#include <devseam/DeviceSeam.h>

namespace {

static_assert(sizeof(struct sg_header) == 36, "the driver's version 2 header is 36 bytes");

const int kHeaderBytes = static_cast<int>(sizeof(struct sg_header));
const int kMaxTransfer = 32768;          // request and reply, header included
const int kTimeoutTicks = 60000;         // 600 s in the driver's 1/100 s ticks
const int kMinSgVersion = 30000;
const unsigned kSgMajor = 21;
const int kMaxReadinessWaits = 30;
const unsigned kReadinessPause = 2;
const int kInquiryBytes = 96;
const int kLogBytes = 512;

const unsigned char inquiry_cmd[6] = {0x12, 0x00, 0x00, 0x00, 0x80, 0x00};
const unsigned char test_unit_ready[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char send_diags[6] = {0x1D, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char unload_cmd[6] = {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char tape_alert_cmd[10] = {0x4D, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

// The SEND DIAGNOSTIC form a drive may accept instead; 0 when none.
unsigned char PartnerForm(unsigned char byte1) {
  switch (byte1) {
  case 0x04: return 0x14;
  case 0x14: return 0x04;
  case 0x07: return 0x15;
  case 0x15: return 0x07;
  default: return 0;
  }
}

template <size_t N> int Send(genericScsi* channel, const unsigned char (&block)[N], int inLen, char* inData) {
  char copy[N];
  std::memcpy(copy, block, N);
  return channel->execScsiCommand(static_cast<int>(N), copy, 0, nullptr, inLen, inData);
}

} // namespace

// ---------------------------------------------------------------------------
// genericScsi

genericScsi::genericScsi() { std::memset(fSense, 0, sizeof(fSense)); }

genericScsi::genericScsi(std::string path) : fPath(path) {
  std::memset(fSense, 0, sizeof(fSense));
  Open();
}

// The node is opened for writing, and its name comes from the caller: only
// a SCSI generic node (character major 21, answering the driver's version
// query) is kept open, so no other file is ever written to.
void genericScsi::Open() {
  struct stat before;
  if (devseam::Stat(fPath.c_str(), &before) != 0) {
    std::fprintf(stderr, "Need read/write permissions for dev sgc \n");
    return;
  }
  if (!S_ISCHR(before.st_mode) || major(before.st_rdev) != kSgMajor) {
    std::fprintf(stderr, "Not a SCSI generic device: %s\n", fPath.c_str());
    return;
  }
  fDescriptor = devseam::Open(fPath.c_str(), O_RDWR);
  if (fDescriptor < 0) {
    std::fprintf(stderr, "Need read/write permissions for dev sgc \n");
    return;
  }
  struct stat after;
  int version = 0;
  if (devseam::Fstat(fDescriptor, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev ||
      devseam::Ioctl(fDescriptor, SG_GET_VERSION_NUM, &version) != 0 || version < kMinSgVersion) {
    devseam::Close(fDescriptor);
    fDescriptor = -1;
    std::fprintf(stderr, "Not a SCSI generic device: %s\n", fPath.c_str());
  }
}

genericScsi::~genericScsi() {
  if (fDescriptor >= 0)
    devseam::Close(fDescriptor);
}

int genericScsi::initialize() {
  int timeout = kTimeoutTicks;
  devseam::Ioctl(fDescriptor, SG_SET_TIMEOUT, &timeout);
  sg_scsi_id id;
  std::memset(&id, 0, sizeof(id));
  if (devseam::Ioctl(fDescriptor, SG_GET_SCSI_ID, &id) == 0) {
    fHost = id.host_no;
    fChannel = id.channel;
    fTarget = id.scsi_id;
    fLun = id.lun;
  }
  return fDescriptor;
}

int genericScsi::execScsiCommand(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData) {
  int status = Execute(cmdLen, cmd, outLen, outData, inLen, inData);
  // A drive that refuses one SEND DIAGNOSTIC form is asked once in the other.
  if (status > 0 && fSense[2] == 0x05 && cmdLen >= 2 && static_cast<unsigned char>(cmd[0]) == 0x1D) {
    unsigned char partner = PartnerForm(static_cast<unsigned char>(cmd[1]));
    if (partner) {
      cmd[1] = static_cast<char>(partner);
      status = Execute(cmdLen, cmd, outLen, outData, inLen, inData);
    }
  }
  return status;
}

int genericScsi::Execute(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData) {
  fTransferred = 0;
  if (cmdLen <= 0 || !cmd || outLen < 0 || inLen < 0 || (outLen > 0 && !outData) || (inLen > 0 && !inData) ||
      kHeaderBytes + cmdLen + outLen > kMaxTransfer || kHeaderBytes + inLen > kMaxTransfer)
    return -1;

  struct sg_header header;
  std::memset(&header, 0, sizeof(header));
  header.reply_len = kHeaderBytes + inLen;
  header.twelve_byte = cmdLen == 12;
  std::vector<char> request(static_cast<size_t>(kHeaderBytes + cmdLen + outLen));
  std::memcpy(request.data(), &header, sizeof(header));
  std::memcpy(request.data() + kHeaderBytes, cmd, static_cast<size_t>(cmdLen));
  if (outLen > 0)
    std::memcpy(request.data() + kHeaderBytes + cmdLen, outData, static_cast<size_t>(outLen));

  ssize_t written = devseam::Write(fDescriptor, request.data(), request.size());
  if (written != static_cast<ssize_t>(request.size())) {
    std::fprintf(stderr, "write(generic) result = 0x%x cmd = 0x%x\n", static_cast<unsigned>(header.result),
                 static_cast<unsigned>(static_cast<unsigned char>(cmd[0])));
    return static_cast<int>(written);
  }

  std::vector<char> reply(static_cast<size_t>(kHeaderBytes + inLen), 0);
  std::memcpy(reply.data(), &header, sizeof(header));
  ssize_t got = devseam::Read(fDescriptor, reply.data(), reply.size());
  // Without a whole reply header there is no status or sense to believe.
  if (got < kHeaderBytes)
    return -1;
  std::memcpy(&header, reply.data(), sizeof(header));
  fTransferred = static_cast<int>(got) - kHeaderBytes;
  if (inLen > 0)
    std::memcpy(inData, reply.data() + kHeaderBytes, static_cast<size_t>(fTransferred));
  std::memcpy(fSense, header.sense_buffer, sizeof(fSense));
  fHostStatus = header.host_status;
  return header.target_status;
}

int genericScsi::getSenseKey() { return fSense[2]; }
int genericScsi::getASC() { return fSense[12]; }
int genericScsi::getASCQ() { return fSense[13]; }
int genericScsi::getHostCode() { return fHostStatus; }
int genericScsi::getHaId() { return fHost; }
int genericScsi::getBusId() { return fChannel; }
int genericScsi::getTargetId() { return fTarget; }
int genericScsi::getLun() { return fLun; }

// ---------------------------------------------------------------------------
// result

void result::setCode(std::string name, int value) {
  if (name == "statusCode")
    statusCode = value;
  else if (name == "senseKey")
    senseKey = value;
  else if (name == "tapeAlertFlag")
    tapeAlertFlag = value;
  else if (name == "QORVerrorCode")
    QORVerrorCode = value;
  else if (name == "scsiId")
    scsiId = value;
}

int result::getCode(std::string name) {
  if (name == "statusCode")
    return statusCode;
  if (name == "senseKey")
    return senseKey;
  if (name == "tapeAlertFlag")
    return tapeAlertFlag;
  if (name == "QORVerrorCode")
    return QORVerrorCode;
  if (name == "scsiId")
    return scsiId;
  return -1;
}

// ---------------------------------------------------------------------------
// scsidev

scsidev::scsidev() { std::memset(fInquiry, 0, sizeof(fInquiry)); }

scsidev::~scsidev() { delete fChannel; }

void scsidev::StoreSense() {
  if (fSink)
    fSink->setCode("senseKey", fChannel->getSenseKey() << 16 | fChannel->getASC() << 8 | fChannel->getASCQ());
}

int scsidev::initialize(std::string path, result* sink) {
  fSink = sink;
  fPath = path;
  delete fChannel;
  fChannel = new genericScsi(path);
  fChannel->initialize();
  fScsiId = fChannel->getTargetId();
  fHost = fChannel->getHaId();
  fLun = fChannel->getLun();
  int status = Send(fChannel, inquiry_cmd, kInquiryBytes, reinterpret_cast<char*>(fInquiry));
  if (status == 0) {
    fVendor.assign(reinterpret_cast<const char*>(fInquiry + 8), 8);
    fProduct.assign(reinterpret_cast<const char*>(fInquiry + 16), 16);
    fVersion = fInquiry[2] & 7;
    if (fProduct.find("DAT") != std::string::npos)
      fVersion = 2;
  }
  return status;
}

int scsidev::testUnitReady() {
  int status = Send(fChannel, test_unit_ready, 0, nullptr);
  for (int waits = 0; status == 1 && fChannel->getASC() == 0x04 && waits < kMaxReadinessWaits; ++waits) {
    devseam::Sleep(kReadinessPause);
    status = Send(fChannel, test_unit_ready, 0, nullptr);
  }
  status = Send(fChannel, test_unit_ready, 0, nullptr);
  if (status != 0)
    StoreSense();
  return status;
}

int scsidev::issueInq() { return Send(fChannel, inquiry_cmd, kInquiryBytes, reinterpret_cast<char*>(fInquiry)); }

int scsidev::sendDiagnostics(char byte1) {
  char block[sizeof(send_diags)];
  std::memcpy(block, send_diags, sizeof(block));
  block[1] = byte1;
  int status = fChannel->execScsiCommand(sizeof(block), block, 0, nullptr, 0, nullptr);
  if (status != 0)
    StoreSense();
  return status;
}

int scsidev::getScsiId() { return fScsiId; }
int scsidev::getHaId() { return fHost; }
int scsidev::getVersion() { return fVersion; }
const char* scsidev::getVendor() { return fVendor.c_str(); }
const char* scsidev::getProduct() { return fProduct.c_str(); }

// ---------------------------------------------------------------------------
// scsitape

int scsitape::eject() { return Send(channel(), unload_cmd, 0, nullptr); }

int scsitape::issueDiag() { return sendDiagnostics(getVersion() == 3 ? 0x14 : 0x04); }

int scsitape::issueRWDiag() { return sendDiagnostics(getVersion() == 3 ? 0x15 : 0x07); }

int scsitape::tapeAlert() {
  unsigned char page[kLogBytes];
  std::memset(page, 0, sizeof(page));
  if (Send(channel(), tape_alert_cmd, kLogBytes, reinterpret_cast<char*>(page)) != 0)
    return -1;
  // Only what the page length covers of the bytes that actually came.
  const int got = channel()->getTransferred();
  if (got < 4)
    return -1;
  const int limit = std::min(std::min(got, kLogBytes), 4 + (page[2] << 8 | page[3]));
  int lowest = -1;
  for (int at = 4; at + 4 <= limit;) {
    const int code = page[at] << 8 | page[at + 1];
    const int length = page[at + 3];
    if (at + 4 + length > limit)
      break;
    if (code >= 1 && code <= 64 && length >= 1 && (page[at + 4] & 0x01) && (lowest < 0 || code < lowest))
      lowest = code;
    at += 4 + length;
  }
  return lowest;
}
