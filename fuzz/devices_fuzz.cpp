// The device fixture files of a device set (TAVIX_DEVICES, a machine
// profile's devices/): one node's device.conf and hex files, opened through
// the device seam and asked what the device layers ask.
//
// Input: the node's device.conf, then any number of files, each starting at
// a line "--- <name>" (make_device_seeds.cmake writes the seeds so).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <devseam/DeviceSeam.h>

#include "FuzzInput.h"

namespace {

const char kSeparator[] = "\n--- ";
const size_t kMaxFiles = 32;

// File names of the node directory: plain names only. The disc image is
// left out, since it is not parsed, only read a block at a time.
bool Acceptable(const std::string& name) {
  if (name.empty() || name.size() > 32 || name[0] == '.' || name == "medium.img")
    return false;
  for (char c : name)
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-' &&
        c != '.')
      return false;
  return true;
}

void WriteNode(const std::string& node, const std::vector<std::string>& parts) {
  tavixfuzz::WriteFile(node + "/device.conf", parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t eol = parts[i].find('\n');
    const std::string name = parts[i].substr(0, eol);
    if (!Acceptable(name) || name == "device.conf")
      continue;
    tavixfuzz::WriteFile(node + "/" + name, eol == std::string::npos ? "" : parts[i].substr(eol + 1));
  }
}

void Scsi(int fd, const std::vector<uint8_t>& cdb, size_t want) {
  std::vector<uint8_t> reply(want);
  uint8_t sense[64];
  sg_io_hdr_t h;
  std::memset(&h, 0, sizeof(h));
  h.interface_id = 'S';
  h.dxfer_direction = want ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
  h.cmd_len = static_cast<unsigned char>(cdb.size());
  h.cmdp = const_cast<uint8_t*>(cdb.data());
  h.dxferp = want ? reply.data() : nullptr;
  h.dxfer_len = static_cast<unsigned>(want);
  h.sbp = sense;
  h.mx_sb_len = sizeof(sense);
  h.timeout = 60000;
  (void)devseam::Ioctl(fd, SG_IO, &h);
}

void AskScsi(const std::string& name) {
  struct stat info;
  (void)devseam::Stat(("/dev/" + name).c_str(), &info);
  std::vector<std::string> names;
  (void)devseam::ListDirectory(("/sys/class/scsi_generic/" + name + "/device").c_str(), names);
  int fd = devseam::Open(("/dev/" + name).c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0)
    return;
  int value = 0;
  (void)devseam::Ioctl(fd, SG_GET_VERSION_NUM, &value);
  (void)devseam::Ioctl(fd, SG_EMULATED_HOST, &value);
  sg_scsi_id id;
  (void)devseam::Ioctl(fd, SG_GET_SCSI_ID, &id);
  (void)devseam::Fstat(fd, &info);
  Scsi(fd, {0x12, 0, 0, 0, 0x60, 0}, 0x60);                  // INQUIRY
  Scsi(fd, {0x00, 0, 0, 0, 0, 0}, 0);                        // TEST UNIT READY
  Scsi(fd, {0x4d, 0, 0x40, 0, 0, 0, 0, 0x10, 0, 0}, 0x1000); // LOG SENSE: supported pages
  for (uint8_t page : {0x02, 0x03, 0x06, 0x07, 0x0c, 0x0d, 0x2e})
    Scsi(fd, {0x4d, 0, static_cast<uint8_t>(0x40 | page), 0, 0, 0, 0, 0xff, 0xff, 0}, 0xffff);
  Scsi(fd, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);           // READ CAPACITY
  Scsi(fd, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 0x324); // READ TOC
  Scsi(fd, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048);        // READ(10), one block
  (void)devseam::Ioctl(fd, CDROM_GET_CAPABILITY, nullptr);
  (void)devseam::Ioctl(fd, CDROM_DISC_STATUS, nullptr);
  cdrom_tochdr header;
  (void)devseam::Ioctl(fd, CDROMREADTOCHDR, &header);
  // The sg version 2 interface: a header and command block written, the reply read.
  uint8_t request[sizeof(struct sg_header) + 6] = {};
  struct sg_header* head = reinterpret_cast<struct sg_header*>(request);
  head->pack_len = sizeof(request);
  head->reply_len = sizeof(struct sg_header) + 36;
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  std::memcpy(request + sizeof(struct sg_header), inquiry, sizeof(inquiry));
  if (devseam::Write(fd, request, sizeof(request)) > 0) {
    uint8_t reply[sizeof(struct sg_header) + 36];
    (void)devseam::Read(fd, reply, sizeof(reply));
  }
  devseam::Close(fd);
}

void AskIde(const std::string& name) {
  int fd = devseam::Open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return;
  const uint8_t commands[][4] = {{0xec, 0, 0, 1}, {0xb0, 0, 0xd0, 1}, {0xb0, 0, 0xd1, 1}, {0xb0, 1, 0xd5, 1}};
  for (const auto& command : commands) {
    uint8_t args[4 + 512] = {};
    std::memcpy(args, command, 4);
    (void)devseam::Ioctl(fd, HDIO_DRIVE_CMD, args);
  }
  uint8_t task[7] = {0xb0, 0xda, 0, 0, 0x4f, 0xc2, 0};
  (void)devseam::Ioctl(fd, HDIO_DRIVE_TASK, task);
  devseam::Close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  const std::vector<std::string> parts = tavixfuzz::Split(data, size, kSeparator, kMaxFiles + 1);
  // The same node as a SCSI and as an IDE device.
  const std::string set = tavixfuzz::TFuzzDir::Fresh("devices");
  for (const char* name : {"sg0", "hda"}) {
    const std::string node = set + "/" + name;
    ::mkdir(node.c_str(), 0700);
    WriteNode(node, parts);
  }
  ::setenv("TAVIX_DEVICES", set.c_str(), 1);
  devseam::Reset();
  std::vector<std::string> names;
  (void)devseam::ListDirectory("/dev", names);
  AskScsi("sg0");
  AskIde("hda");
  (void)devseam::Requests();
  return 0;
}
