/*
 * Opens a SCSI generic node and carries single commands to it, each as one write and one read. The
 * constructor opens the node and leaves the descriptor at -1 when it is refused, initialize then
 * optionally sets the timeout and fetches the address, and execScsiCommand sends through Execute.
 * Execute also keeps the sense bytes, the host status and the data count, which the getters report
 * until a later reply replaces them. A command that fails before its reply header arrives leaves
 * the older sense in place, so the sense is meaningful only after a status above zero.
 */
#include <sgchannel/GenericScsi.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/sysmacros.h>

#include <devseam/DeviceSeam.h>

namespace {

static_assert(sizeof(struct sg_header) == 36, "the driver's version 2 header is 36 bytes");

const int kHeaderBytes = static_cast<int>(sizeof(struct sg_header));
const int kMinSgVersion = 30000;
const unsigned kSgMajor = 21;
const unsigned char kSendDiagnostic = 0x1D;
const int kSenseIllegalRequest = 0x05;

// The SEND DIAGNOSTIC form a drive may accept instead; 0 when none.
unsigned char PartnerForm(unsigned char byte1) {
  switch (byte1) {
  case 0x04:
    return 0x14;
  case 0x14:
    return 0x04;
  case 0x07:
    return 0x15;
  case 0x15:
    return 0x07;
  default:
    return 0;
  }
}

} // namespace

TScsiChannelStyle TapeChannelStyle() {
  TScsiChannelStyle style;
  style.setTimeout = true;
  style.sayOpenFailure = true;
  style.retrySendDiagnostic = true;
  return style;
}

genericScsi::genericScsi() { std::memset(fSense, 0, sizeof(fSense)); }

genericScsi::genericScsi(std::string path, const TScsiChannelStyle& style) : fPath(path), fStyle(style) {
  std::memset(fSense, 0, sizeof(fSense));
  Open();
}

// The node is opened for writing, and its name comes from the caller: only
// a SCSI generic node (character major 21, answering the driver's version
// query) is kept open, so no other file is ever written to.
void genericScsi::Open() {
  auto say = [this](const std::string& text) {
    if (fStyle.sayOpenFailure)
      std::fprintf(stderr, "%s", text.c_str());
  };
  const std::string noPermission = "Need read/write permissions for dev sgc \n";
  const std::string notGeneric = "Not a SCSI generic device: " + fPath + "\n";
  struct stat before;
  if (devseam::Stat(fPath.c_str(), &before) != 0) {
    say(noPermission);
    return;
  }
  // The type and major number are checked before the open, because merely opening some other
  // device or file can already have an effect on it.
  if (!S_ISCHR(before.st_mode) || major(before.st_rdev) != kSgMajor) {
    say(notGeneric);
    return;
  }
  fDescriptor = devseam::Open(fPath.c_str(), O_RDWR);
  if (fDescriptor < 0) {
    say(noPermission);
    return;
  }
  struct stat after;
  int version = 0;
  // The path may lead elsewhere by the time it is opened, so the descriptor itself is examined: it
  // must be the same device number as before and must answer the driver's version query.
  if (devseam::Fstat(fDescriptor, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev ||
      devseam::Ioctl(fDescriptor, SG_GET_VERSION_NUM, &version) != 0 || version < kMinSgVersion) {
    devseam::Close(fDescriptor);
    fDescriptor = -1;
    say(notGeneric);
  }
}

genericScsi::~genericScsi() {
  if (fDescriptor >= 0)
    devseam::Close(fDescriptor);
}

int genericScsi::initialize() {
  if (fStyle.setTimeout) {
    int timeout = kScsiCommandTimeoutTicks;
    devseam::Ioctl(fDescriptor, SG_SET_TIMEOUT, &timeout);
  }
  sg_scsi_id id;
  std::memset(&id, 0, sizeof(id));
  // When the query fails, as it does on a descriptor of -1, the address fields keep their earlier
  // values, which are zeros after construction.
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
  // Only a status above zero comes with fresh sense; after a -1 the sense bytes may belong to an
  // earlier command and must not trigger a repeat. There is at most one repeat, for instance 0x14
  // refused and then 0x04 sent.
  if (fStyle.retrySendDiagnostic && status > 0 && fSense[2] == kSenseIllegalRequest && cmdLen >= 2 &&
      static_cast<unsigned char>(cmd[0]) == kSendDiagnostic) {
    unsigned char partner = PartnerForm(static_cast<unsigned char>(cmd[1]));
    if (partner) {
      // The new form is written into the caller's own block, which is why the command is not
      // passed as const.
      cmd[1] = static_cast<char>(partner);
      status = Execute(cmdLen, cmd, outLen, outData, inLen, inData);
    }
  }
  return status;
}

int genericScsi::Execute(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData) {
  // Cleared before the checks, so every early return leaves a count of 0 and not that of the
  // previous command.
  fTransferred = 0;
  // Both directions include the 36-byte header in the limit, so at most 32768 - 36 = 32732 bytes
  // of data can be asked for.
  if (cmdLen <= 0 || !cmd || outLen < 0 || inLen < 0 || (outLen > 0 && !outData) || (inLen > 0 && !inData) ||
      kHeaderBytes + cmdLen + outLen > kScsiMaxTransfer || kHeaderBytes + inLen > kScsiMaxTransfer)
    return -1;

  struct sg_header header;
  std::memset(&header, 0, sizeof(header));
  header.reply_len = kHeaderBytes + inLen;
  header.twelve_byte = cmdLen == 12;
  // The driver expects header, command block and data-out bytes back to back in a single write. A
  // six-byte command without data makes a request of 42 bytes.
  std::vector<char> request(static_cast<size_t>(kHeaderBytes + cmdLen + outLen));
  std::memcpy(request.data(), &header, sizeof(header));
  std::memcpy(request.data() + kHeaderBytes, cmd, static_cast<size_t>(cmdLen));
  if (outLen > 0)
    std::memcpy(request.data() + kHeaderBytes + cmdLen, outData, static_cast<size_t>(outLen));

  ssize_t written = devseam::Write(fDescriptor, request.data(), request.size());
  if (written != static_cast<ssize_t>(request.size())) {
    std::fprintf(stderr, "write(generic) result = 0x%x cmd = 0x%x\n", static_cast<unsigned>(header.result),
                 static_cast<unsigned>(static_cast<unsigned char>(cmd[0])));
    // A request not written whole was not sent: never the 0 of GOOD.
    return -1;
  }

  std::vector<char> reply(static_cast<size_t>(kHeaderBytes + inLen), 0);
  std::memcpy(reply.data(), &header, sizeof(header));
  ssize_t got = devseam::Read(fDescriptor, reply.data(), reply.size());
  // Without a whole reply header there is no status or sense to believe.
  if (got < kHeaderBytes)
    return -1;
  std::memcpy(&header, reply.data(), sizeof(header));
  // A reply of 42 bytes carries 6 bytes of data. Only those are copied below, and the rest of the
  // caller's buffer keeps its old content, so callers have to consult getTransferred.
  fTransferred = static_cast<int>(got) - kHeaderBytes;
  if (inLen > 0)
    std::memcpy(inData, reply.data() + kHeaderBytes, static_cast<size_t>(fTransferred));
  std::memcpy(fSense, header.sense_buffer, sizeof(fSense));
  fHostStatus = header.host_status;
  // GOOD from a command the adapter or the driver says went wrong (no
  // connection, time-out, reset) is no answer of the device.
  if (header.target_status == 0 && (header.host_status != 0 || header.driver_status != 0)) {
    // The data has already been copied to the caller by now; the count of 0 and the -1 tell it not
    // to use those bytes.
    fTransferred = 0;
    return -1;
  }
  return header.target_status;
}

// Offsets 2, 12 and 13 are where fixed-format sense data holds the sense key, ASC and ASCQ.
int genericScsi::getSenseKey() { return fSense[2]; }
int genericScsi::getASC() { return fSense[12]; }
int genericScsi::getASCQ() { return fSense[13]; }
int genericScsi::getHostCode() { return fHostStatus; }
int genericScsi::getHaId() { return fHost; }
int genericScsi::getBusId() { return fChannel; }
int genericScsi::getTargetId() { return fTarget; }
int genericScsi::getLun() { return fLun; }
