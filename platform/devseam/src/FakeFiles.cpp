// The fake device target's file calls: the paths of the set's nodes under
// /dev and /sys/class/scsi_generic, their descriptors, and the request log.
// The set is read once when the target is chosen and every request is
// served from memory.
#include "FakeTarget.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include "FakeTargetImpl.h"

namespace devseam {
namespace detail {
namespace {

const int kFirstDescriptor = 0x10000; // far above real descriptors, so a mix-up fails with EBADF
const int kSgMajor = 21;
const int kIdeMajor = 3;
const char kSysClass[] = "/sys/class/scsi_generic";

// Drops the requests of the first half of the in-process log, so that each
// request is moved a bounded number of times however long the run.
void DropOlderHalf(std::string& log) {
  const size_t end = log.find('\0', log.size() / 2);
  log.erase(0, end == std::string::npos ? log.size() : end + 1);
}

} // namespace

TState& State() {
  static TState* state = [] {
    TState* s = new TState; // used from load-time code and at exit
    s->nextDescriptor = kFirstDescriptor;
    return s;
  }();
  return *state;
}

namespace {

// The request log for appending, only as a regular file of this user or a
// new one: a test's log may be named in a shared directory. A refusal is
// one console line naming it.
int OpenRequestLog(const std::string& path) {
  NQORVTAVIX20::TWriteRefusal refusal;
  const int fd = NQORVTAVIX20::OpenOwnFileForWriting(path, NQORVTAVIX20::EExistingFile::eAppend, 0644, &refusal);
  if (fd < 0)
    NQORVTAVIX20::WarnOncePerProcess("device request log " + refusal.Text() + ": no request is written to it.");
  return fd;
}

} // namespace

void Record(TState& s, const std::string& text) {
  s.log.append(text);
  s.log.push_back('\0');
  if (s.log.size() > kMaxRequestLogBytes)
    DropOlderHalf(s.log);
  if (s.logFile.empty())
    return;
  // Opened once and written a line at a time: a reader of the log sees
  // every request as soon as it was served, without an open and close for
  // each. A path may come from a device set's own names: the line shows
  // it as every log does.
  if (s.logFd < 0)
    s.logFd = OpenRequestLog(s.logFile);
  if (s.logFd < 0) {
    // Said once; the requests are still served and kept in memory.
    s.logFile.clear();
    return;
  }
  (void)NQORVTAVIX20::WriteLogRecord(s.logFd, std::string(), text, NQORVTAVIX20::ELogLines::eOneLine);
}

namespace {

std::string Hex2(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", b);
  return text;
}

} // namespace

std::string HexList(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += (i ? " " : "") + Hex2(bytes[i]);
  return out;
}

int Fail(int error) {
  errno = error;
  return -1;
}

namespace {

// What a path names in the fake's world.
struct TPlace {
  enum EKind { kNone, kDirectory, kNode, kText } kind = kNone;
  std::string node; // node name for kNode and the sysfs places of a node
  int index = 0;
  bool ide = false;
  std::string attribute; // type, vendor or model
};

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The set, read at the first request after the target was chosen.
const TSetNodes& Nodes(TState& s) {
  if (!s.loaded) {
    s.nodes = ReadDeviceSet(s.directory);
    s.loaded = true;
  }
  return s.nodes;
}

const TSetNode* FindNode(TState& s, const std::string& name) {
  const TSetNodes& nodes = Nodes(s);
  auto found = nodes.find(name);
  return found == nodes.end() ? nullptr : &found->second;
}

bool NodeExists(TState& s, const std::string& name) { return FindNode(s, name) != nullptr; }

TPlace Locate(TState& s, const std::string& rawPath) {
  TPlace p;
  const std::string path = Trimmed(rawPath);
  if (path == "/dev" || path == "/sys/class/scsi_generic") {
    p.kind = TPlace::kDirectory;
    return p;
  }
  if (path.compare(0, 5, "/dev/") == 0) {
    std::string tail = path.substr(5);
    if (NodeName(tail, false, false, p.index) && NodeExists(s, tail)) {
      p.kind = TPlace::kNode;
      p.node = tail;
      p.ide = tail.compare(0, 2, "hd") == 0;
    }
    return p;
  }
  const std::string sys = std::string(kSysClass) + "/";
  if (path.compare(0, sys.size(), sys) != 0)
    return p;
  std::vector<std::string> parts;
  std::stringstream split(path.substr(sys.size()));
  for (std::string part; std::getline(split, part, '/') && parts.size() < 4;)
    parts.push_back(part);
  if (parts.empty() || parts.size() > 3 || !NodeName(parts[0], true, true, p.index) || !NodeExists(s, parts[0]))
    return p;
  p.node = parts[0];
  if (parts.size() < 3) {
    if (parts.size() == 1 || parts[1] == "device")
      p.kind = TPlace::kDirectory;
    return p;
  }
  if (parts[1] == "device" && (parts[2] == "type" || parts[2] == "vendor" || parts[2] == "model")) {
    p.kind = TPlace::kText;
    p.attribute = parts[2];
  }
  return p;
}

// A sysfs attribute as the kernel prints it; false when the node has no
// INQUIRY data to print it from.
bool AttributeText(const TNode& node, const std::string& attribute, std::string& text) {
  if (!node.hasInquiry)
    return false;
  const Bytes& q = node.inquiry;
  if (attribute == "type") {
    text = std::to_string(q.empty() ? 0 : (q[0] & 0x1f)) + "\n";
    return true;
  }
  size_t from = attribute == "vendor" ? 8 : 16;
  size_t count = attribute == "vendor" ? 8 : 16;
  text.clear();
  for (size_t i = from; i < from + count; ++i) {
    char c = i < q.size() ? static_cast<char>(q[i]) : ' ';
    if (c == '\0')
      break;
    text += c;
  }
  text += "\n";
  return true;
}

int FakeOpen(const char* path, int /*flags*/) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  const std::string name = path ? path : "";
  TPlace p = Locate(s, name);
  TOpen file;
  file.path = name;
  if (p.kind == TPlace::kNode) {
    file.node = FindNode(s, p.node)->node;
    if (!file.node) {
      Record(s, "open " + name + " EIO");
      return Fail(EIO);
    }
  } else if (p.kind == TPlace::kText) {
    const std::shared_ptr<const TNode>& node = FindNode(s, p.node)->node;
    if (!node || !AttributeText(*node, p.attribute, file.text)) {
      Record(s, "open " + name + " ENOENT");
      return Fail(ENOENT);
    }
  } else {
    Record(s, "open " + name + (p.kind == TPlace::kDirectory ? " EISDIR" : " ENOENT"));
    return Fail(p.kind == TPlace::kDirectory ? EISDIR : ENOENT);
  }
  Record(s, "open " + name);
  int fd = s.nextDescriptor++;
  s.open[fd] = file;
  return fd;
}

int FakeClose(int fd) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  Record(s, "close " + found->second.path);
  s.open.erase(found);
  return 0;
}

void FillStat(const TPlace& p, const TNode* node, struct stat* info) {
  std::memset(info, 0, sizeof(*info));
  if (p.kind == TPlace::kDirectory) {
    info->st_mode = S_IFDIR | 0755;
  } else if (p.kind == TPlace::kText) {
    info->st_mode = S_IFREG | 0444;
    info->st_size = 4096;
  } else if (p.ide) {
    info->st_mode = S_IFBLK | 0660;
    info->st_rdev = makedev(kIdeMajor, static_cast<unsigned>(p.index) * 64);
  } else {
    info->st_mode = S_IFCHR | 0660;
    info->st_rdev = makedev(kSgMajor, static_cast<unsigned>(p.index));
  }
  if (node && node->hasRdev && p.kind == TPlace::kNode) {
    info->st_mode = (node->rdevBlock ? S_IFBLK : S_IFCHR) | 0660;
    info->st_rdev = makedev(node->rdevMajor, node->rdevMinor);
  }
  info->st_nlink = 1;
}

int FakeStat(const char* path, struct stat* info) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  TPlace p = Locate(s, path ? path : "");
  if (p.kind == TPlace::kNone)
    return Fail(ENOENT);
  const TNode* node = p.kind == TPlace::kNode ? FindNode(s, p.node)->node.get() : nullptr;
  FillStat(p, node, info);
  return 0;
}

int FakeFstat(int fd, struct stat* info) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  TPlace p = Locate(s, found->second.path);
  if (p.kind == TPlace::kNone) // the set changed under an open descriptor
    p.kind = found->second.node ? TPlace::kNode : TPlace::kText;
  FillStat(p, found->second.node.get(), info);
  return 0;
}

ssize_t FakeRead(int fd, void* buffer, size_t count) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  TOpen& file = found->second;
  Record(s, "read " + file.path + " " + std::to_string(count));
  if (file.node)
    return ReadReply(file, buffer, count);
  size_t left = file.text.size() - std::min(file.offset, file.text.size());
  size_t n = std::min(left, count);
  std::memcpy(buffer, file.text.data() + file.offset, n);
  file.offset += n;
  return static_cast<ssize_t>(n);
}

ssize_t FakeWrite(int fd, const void* buffer, size_t count) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  TOpen& file = found->second;
  if (!file.node || !buffer) {
    Record(s, "write " + file.path + " " + std::to_string(count));
    return Fail(EINVAL);
  }
  return WriteRequest(s, file, static_cast<const uint8_t*>(buffer), count);
}

void FakeSleep(unsigned seconds) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  Record(s, "sleep " + std::to_string(seconds));
}

int FakeList(const char* rawPath, std::vector<std::string>& names) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  names.clear();
  const std::string path = Trimmed(rawPath ? rawPath : "");
  TPlace p = Locate(s, path);
  if (p.kind != TPlace::kDirectory)
    return Fail(p.kind == TPlace::kNone ? ENOENT : ENOTDIR);
  if (path == "/dev" || path == kSysClass) {
    for (const auto& entry : Nodes(s)) {
      int index = 0;
      if (NodeName(entry.first, path != "/dev", path != "/dev", index))
        names.push_back(entry.first);
    }
  } else if (p.node == path.substr(path.rfind('/') + 1)) {
    names.push_back("device");
  } else {
    const std::shared_ptr<const TNode>& node = FindNode(s, p.node)->node;
    if (node && node->hasInquiry)
      names = {"model", "type", "vendor"};
  }
  return 0;
}

int FakeIoctl(int fd, unsigned long request, void* arg) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  const TOpen& file = found->second;
  if (!file.node) {
    Record(s, "ioctl " + file.path + " " + std::to_string(request));
    return Fail(ENOTTY);
  }
  const TNode& node = *file.node;
  // These take their argument by value (0), not through a pointer.
  if (!arg && request != CDROM_GET_CAPABILITY && request != CDROMEJECT && request != CDROM_DISC_STATUS)
    return Fail(EFAULT);
  switch (request) {
  case SG_SET_TIMEOUT:
    Record(s, "ioctl " + file.path + " SG_SET_TIMEOUT " + std::to_string(*static_cast<int*>(arg)));
    return 0;
  case CDROMEJECT:
    Record(s, "ioctl " + file.path + " CDROMEJECT");
    if (node.eject == TNode::kUnset)
      return Fail(ENOTTY);
    return node.eject == TNode::kAnswer ? 0 : Fail(EIO);
  case CDROM_DISC_STATUS:
    Record(s, "ioctl " + file.path + " CDROM_DISC_STATUS");
    if (node.discStatus == TNode::kUnset)
      return Fail(ENOTTY);
    return node.discStatus == TNode::kAnswer ? node.discStatusValue : Fail(EIO);
  case CDROMREADTOCHDR: {
    Record(s, "ioctl " + file.path + " CDROMREADTOCHDR");
    if (node.tocHeader == TNode::kUnset)
      return Fail(ENOTTY);
    if (node.tocHeader == TNode::kFail)
      return Fail(EIO);
    cdrom_tochdr header;
    header.cdth_trk0 = node.tocFirst;
    header.cdth_trk1 = node.tocLast;
    std::memcpy(arg, &header, sizeof(header));
    return 0;
  }
  case SG_GET_VERSION_NUM:
    Record(s, "ioctl " + file.path + " SG_GET_VERSION_NUM");
    if (node.sgVersionFails)
      return Fail(ENOTTY);
    *static_cast<int*>(arg) = node.sgVersion;
    return 0;
  case SG_EMULATED_HOST:
    Record(s, "ioctl " + file.path + " SG_EMULATED_HOST");
    if (node.emulatedFails)
      return Fail(ENOTTY);
    *static_cast<int*>(arg) = node.emulated;
    return 0;
  case SG_GET_SCSI_ID: {
    Record(s, "ioctl " + file.path + " SG_GET_SCSI_ID");
    if (node.scsiIdFails)
      return Fail(ENOTTY);
    sg_scsi_id id;
    std::memset(&id, 0, sizeof(id));
    id.host_no = node.host;
    id.channel = node.channel;
    id.scsi_id = node.target;
    id.lun = node.lun;
    id.scsi_type = node.inquiry.empty() ? 0 : (node.inquiry[0] & 0x1f);
    std::memcpy(arg, &id, sizeof(id));
    return 0;
  }
  case SG_IO:
    return SgIo(s, file, static_cast<sg_io_hdr_t*>(arg));
  case HDIO_DRIVE_CMD:
    return DriveCommand(s, file, static_cast<uint8_t*>(arg));
  case HDIO_DRIVE_TASK:
    return DriveTask(s, file, static_cast<uint8_t*>(arg));
  case CDROM_GET_CAPABILITY:
    Record(s, "ioctl " + file.path + " CDROM_GET_CAPABILITY");
    if (!node.cdrom)
      return Fail(EINVAL);
    return CDC_OPEN_TRAY | CDC_LOCK | CDC_DRIVE_STATUS | CDC_PLAY_AUDIO;
  default:
    Record(s, "ioctl " + file.path + " " + std::to_string(request));
    return Fail(ENOTTY);
  }
}

} // namespace

const TDeviceSeam kFakeSeam = {FakeOpen, FakeClose, FakeIoctl, FakeRead, FakeWrite,
                               FakeStat, FakeFstat, FakeSleep, FakeList};

void FakeSelect(const std::string& directory, const std::string& logFile) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.directory = Trimmed(directory);
  if (s.logFd >= 0)
    ::close(s.logFd);
  s.logFd = -1;
  s.logFile = logFile;
  s.loaded = false;
  s.nodes.clear();
  s.log.clear();
  s.open.clear();
  s.cursors.clear();
}

const std::string& FakeSetDirectory() { return State().directory; }

std::vector<std::string> FakeRequests() {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  std::vector<std::string> requests;
  for (size_t at = 0; at < s.log.size();) {
    const size_t end = s.log.find('\0', at);
    requests.push_back(s.log.substr(at, end - at));
    at = end + 1;
  }
  return requests;
}

} // namespace detail
} // namespace devseam
