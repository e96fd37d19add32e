// The fake device target's ATA target: HDIO_DRIVE_CMD and HDIO_DRIVE_TASK
// answered from a node's sector files and failure settings.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include "FakeTargetImpl.h"

namespace devseam {
namespace detail {
namespace {

const size_t kSectorBytes = 512;
const uint8_t kAtaStatusReady = 0x50;

bool AtaFails(const TNode& node, uint8_t command, uint8_t feature) {
  return std::find(node.ataFailures.begin(), node.ataFailures.end(), std::make_pair(command, feature)) !=
         node.ataFailures.end();
}

} // namespace

int DriveCommand(TState& s, const TOpen& file, uint8_t* args) {
  const TNode& node = *file.node;
  Record(s, "ioctl " + file.path + " HDIO_DRIVE_CMD " + HexList(args, 4));
  const uint8_t command = args[0], sector = args[1], feature = args[2], count = args[3];
  std::string source;
  if (command == 0xec)
    source = "identify";
  else if (command == 0xb0 && feature == 0xd0)
    source = "smart-data";
  else if (command == 0xb0 && feature == 0xd1)
    source = "smart-thresholds";
  else if (command == 0xb0 && feature == 0xd5 && sector == 0x01)
    source = "smart-log-01";
  auto found = node.sectors.find(source);
  if (AtaFails(node, command, feature) || found == node.sectors.end())
    return Fail(EIO);
  if (count > 0) {
    std::memset(args + 4, 0, kSectorBytes);
    // A file that holds no bytes (only comments) answers a sector of zeros.
    if (!found->second.empty())
      std::memcpy(args + 4, found->second.data(), std::min(found->second.size(), kSectorBytes));
  }
  args[0] = kAtaStatusReady;
  args[1] = 0;
  args[2] = count;
  return 0;
}

int DriveTask(TState& s, const TOpen& file, uint8_t* task) {
  const TNode& node = *file.node;
  Record(s, "ioctl " + file.path + " HDIO_DRIVE_TASK " + HexList(task, 7));
  if (AtaFails(node, task[0], task[1]))
    return Fail(EIO);
  task[0] = kAtaStatusReady;
  task[1] = 0;
  // Without a status line the drive leaves the signature as sent: healthy.
  if (node.hasStatus) {
    task[4] = node.statusMid;
    task[5] = node.statusHigh;
  }
  return 0;
}

} // namespace detail
} // namespace devseam
