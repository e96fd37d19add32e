/*
 * Carries SCSI commands to a generic node using the driver's version 2 header. Opening keeps a
 * descriptor only after the node has been verified, and initialize then asks for its address. Each
 * command is one write of header, command and outgoing data, followed by one read of header and
 * incoming data. Sense bytes and host status are kept from the last whole reply for the getters,
 * so ask them before sending the next command.
 */
#include "ScsiGeneric.h"
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/sysmacros.h>
#include <devseam/DeviceSeam.h>

namespace {

// The header is copied to and from the driver as raw bytes, so its size must match exactly.
static_assert(sizeof(struct sg_header) == 36, "the driver's version 2 header is 36 bytes");

const int kHeaderBytes = static_cast<int>(sizeof(struct sg_header));
// With a 36-byte header, at most 32732 bytes of data fit in a reply.
const int kMaxTransfer = 32768; // request and reply, header included
// The driver encodes 3.0.0 as 30000.
const int kMinSgVersion = 30000;
const unsigned kSgMajor = 21;

} // namespace

genericScsi::genericScsi() { std::memset(fSense, 0, sizeof(fSense)); }

genericScsi::genericScsi(std::string path) : fPath(path) {
  std::memset(fSense, 0, sizeof(fSense));
  Open();
}

// The node is opened for writing, and its name comes from the caller: only
// a SCSI generic node (character major 21, answering the driver's version
// query) is kept open, so no other file is ever written to.
void genericScsi::Open() {
  // Checked before opening, since opening a device node can itself have side effects.
  struct stat before;
  if (devseam::Stat(fPath.c_str(), &before) != 0 || !S_ISCHR(before.st_mode) || major(before.st_rdev) != kSgMajor)
    return;
  fDescriptor = devseam::Open(fPath.c_str(), O_RDWR);
  if (fDescriptor < 0)
    return;
  // The name may point elsewhere by now, so the opened descriptor is checked again and must be the
  // same device.
  struct stat after;
  int version = 0;
  if (devseam::Fstat(fDescriptor, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev ||
      devseam::Ioctl(fDescriptor, SG_GET_VERSION_NUM, &version) != 0 || version < kMinSgVersion) {
    devseam::Close(fDescriptor);
    fDescriptor = -1;
  }
}

genericScsi::~genericScsi() {
  if (fDescriptor >= 0)
    devseam::Close(fDescriptor);
}

// Returns -1 when no node is open; the address fields then keep their zeros.
int genericScsi::initialize() {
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
  if (cmdLen <= 0 || !cmd || outLen < 0 || inLen < 0 || (outLen > 0 && !outData) || (inLen > 0 && !inData) ||
      kHeaderBytes + cmdLen + outLen > kMaxTransfer || kHeaderBytes + inLen > kMaxTransfer)
    return -1;

  struct sg_header header;
  std::memset(&header, 0, sizeof(header));
  header.reply_len = kHeaderBytes + inLen;
  // The driver otherwise derives the command length from the opcode, so twelve bytes must be
  // announced.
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
  // Copies only what arrived; after a short reply the rest of inData keeps its old content.
  if (inLen > 0)
    std::memcpy(inData, reply.data() + kHeaderBytes, static_cast<size_t>(got - kHeaderBytes));
  std::memcpy(fSense, header.sense_buffer, sizeof(fSense));
  fHostStatus = header.host_status;
  return header.target_status;
}

int genericScsi::getSenseKey() { return fSense[2]; }
// In fixed format sense data, bytes 12 and 13 hold the additional code and its qualifier.
int genericScsi::getASC() { return fSense[12]; }
int genericScsi::getASCQ() { return fSense[13]; }
int genericScsi::getHostCode() { return fHostStatus; }
int genericScsi::getHaId() { return fHost; }
int genericScsi::getBusId() { return fChannel; }
int genericScsi::getTargetId() { return fTarget; }
int genericScsi::getLun() { return fLun; }
