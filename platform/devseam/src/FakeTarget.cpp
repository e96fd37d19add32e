// The fake device target. A device set is a directory with one subdirectory
// per node (sg0, sga, hd0, hda); each holds device.conf and ASCII hex byte
// files. A node is read afresh at every open, strictly: an error names the
// file and line at Error and the node does not open.
#include "FakeTarget.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Logger.h>
#include "HexText.h"

namespace devseam {
namespace detail {
namespace {

using Bytes = std::vector<uint8_t>;

const int kFirstDescriptor = 0x10000; // far above real descriptors, so a mix-up fails with EBADF
const int kDefaultSgVersion = 30536;
const size_t kMaxFileBytes = 70000;   // a whole log page (65539) and some
const size_t kMaxConfBytes = 1 << 20;
const size_t kMaxSenseBytes = 64;
const size_t kMaxCdbBytes = 16;
const size_t kSectorBytes = 512;
const uint8_t kStatusCheckCondition = 0x02;
const uint8_t kDriverSense = 0x08;   // the kernel's DRIVER_SENSE
const uint8_t kAtaStatusReady = 0x50;
const int kSgMajor = 21;
const int kIdeMajor = 3;
const char kSysClass[] = "/sys/class/scsi_generic";

enum class EAction { kOk, kRefuse, kCheck, kShort, kHost, kDriver };

struct TAction {
  EAction kind = EAction::kOk;
  Bytes sense;
  unsigned number = 0;
};

struct TScript {
  Bytes prefix;
  std::string key; // the prefix as written, lower case
  std::vector<TAction> actions;
};

struct TNode {
  std::string name;
  int index = 0;
  bool sgVersionFails = false;
  int sgVersion = kDefaultSgVersion;
  bool emulatedFails = false;
  int emulated = 0;
  bool scsiIdFails = false;
  int host = 0, channel = 0, target = 0, lun = 0;
  bool cdrom = false;
  bool hasStatus = false;
  uint8_t statusMid = 0, statusHigh = 0;
  std::vector<std::pair<uint8_t, uint8_t>> ataFailures; // command, feature
  std::vector<TScript> scripts;
  bool hasInquiry = false;
  Bytes inquiry;
  std::map<uint8_t, Bytes> logPages;
  std::map<std::string, Bytes> sectors; // identify, smart-data, smart-thresholds, smart-log-01
};

struct TOpen {
  std::string path;
  std::shared_ptr<const TNode> node; // empty for a sysfs text file
  std::string text;
  size_t offset = 0;
};

struct TState {
  std::mutex lock;
  std::string directory;
  std::string logFile;
  std::vector<std::string> log;
  std::map<int, TOpen> open;
  int nextDescriptor = kFirstDescriptor;
  std::map<std::string, std::map<std::string, size_t>> cursors; // node -> script -> next attempt
};

TState& State() {
  static TState* state = new TState; // used from load-time code and at exit
  return *state;
}

void Record(TState& s, const std::string& text) {
  s.log.push_back(text);
  if (!s.logFile.empty()) {
    if (FILE* f = std::fopen(s.logFile.c_str(), "a")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
}

std::string Hex2(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", b);
  return text;
}

std::string HexList(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += (i ? " " : "") + Hex2(bytes[i]);
  return out;
}

void ReportError(const std::string& file, int line, const std::string& reason) {
  std::string text = "Device set: " + file;
  if (line > 0)
    text += ":" + std::to_string(line);
  NQORVTAVIX20::TRootObject::GetCoreLogger()->WriteLog(NQORVTAVIX20::ILogger::eError, text + ": " + reason);
}

void RealList(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (DIR* dir = ::opendir(path.c_str())) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads a whole file; 0 read, 1 missing, -1 unreadable or too large.
int ReadWhole(const std::string& path, size_t limit, std::string& text) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? 1 : -1;
  if (!S_ISREG(info.st_mode) || static_cast<unsigned long long>(info.st_size) > limit)
    return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return -1;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return 0;
}

// "sg" or "hd", then digits or one letter a-z. Gives the node name and its number.
bool NodeName(const std::string& tail, bool sgOnly, bool digitsOnly, int& index) {
  if (tail.size() < 3 || (tail.compare(0, 2, "sg") != 0 && (sgOnly || tail.compare(0, 2, "hd") != 0)))
    return false;
  std::string rest = tail.substr(2);
  if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z' && !digitsOnly) {
    index = rest[0] - 'a';
    return true;
  }
  if (rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
    return false;
  index = std::stoi(rest);
  return true;
}

bool ParseByte(const std::string& token, uint8_t& value) {
  Bytes b;
  std::string t = token.size() == 1 ? "0" + token : token;
  if (!ParseHexRun(t, 1, b))
    return false;
  value = b[0];
  return true;
}

bool ParseNumber(const std::string& token, long long low, long long high, long long& value) {
  if (token.empty() || token.size() > 12 || token.find_first_not_of("-0123456789") != std::string::npos)
    return false;
  try {
    value = std::stoll(token);
  } catch (const std::exception&) {
    return false;
  }
  return value >= low && value <= high;
}

Bytes FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  Bytes s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 0x0a;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

// One device.conf line; false with a reason.
bool ParseConfLine(const std::vector<std::string>& w, TNode& node, std::string& reason) {
  const std::string& what = w[0];
  long long n = 0;
  auto fails = [&](size_t count) { return w.size() == count && w[1] == "fail"; };
  if (what == "sg-version") {
    if (fails(2))
      node.sgVersionFails = true;
    else if (w.size() == 2 && ParseNumber(w[1], 0, 0x7fffffff, n))
      node.sgVersion = static_cast<int>(n);
    else
      return reason = "sg-version takes a number or fail", false;
  } else if (what == "emulated") {
    if (fails(2))
      node.emulatedFails = true;
    else if (w.size() == 2 && (w[1] == "0" || w[1] == "1"))
      node.emulated = w[1] == "1";
    else
      return reason = "emulated takes 0, 1 or fail", false;
  } else if (what == "scsi-id") {
    if (fails(2)) {
      node.scsiIdFails = true;
    } else {
      long long v[4];
      if (w.size() != 5)
        return reason = "scsi-id takes four numbers or fail", false;
      for (int i = 0; i < 4; ++i)
        if (!ParseNumber(w[i + 1], 0, 0x7fffffff, v[i]))
          return reason = "scsi-id takes four numbers or fail", false;
      node.host = static_cast<int>(v[0]);
      node.channel = static_cast<int>(v[1]);
      node.target = static_cast<int>(v[2]);
      node.lun = static_cast<int>(v[3]);
    }
  } else if (what == "cdrom") {
    if (w.size() != 2 || w[1] != "yes")
      return reason = "cdrom takes yes", false;
    node.cdrom = true;
  } else if (what == "status") {
    if (w.size() != 3 || !ParseByte(w[1], node.statusMid) || !ParseByte(w[2], node.statusHigh))
      return reason = "status takes two hex bytes", false;
    node.hasStatus = true;
  } else if (what == "ata") {
    uint8_t command, feature;
    if (w.size() != 4 || !ParseByte(w[1], command) || !ParseByte(w[2], feature) || w[3] != "fail")
      return reason = "ata takes a command, a feature (hex) and fail", false;
    node.ataFailures.emplace_back(command, feature);
  } else if (what == "sgio") {
    Bytes prefix;
    if (w.size() < 3 || !ParseHexRun(w[1], kMaxCdbBytes, prefix))
      return reason = "sgio takes a hex CDB prefix and an answer", false;
    TAction a;
    const std::string& kind = w[2];
    if (kind == "ok" && w.size() == 3) {
      a.kind = EAction::kOk;
    } else if (kind == "refuse" && w.size() == 3) {
      a.kind = EAction::kRefuse;
    } else if (kind == "check" && (w.size() == 4 || (w.size() == 6 && w[4] == "host"))) {
      a.kind = EAction::kCheck;
      if (w.size() == 6) {
        if (!ParseNumber(w[5], 0, 0xffff, n))
          return reason = "check ... host takes a number", false;
        a.number = static_cast<unsigned>(n);
      }
      uint8_t key, asc, ascq;
      std::vector<std::string> parts;
      std::stringstream split(w[3]);
      for (std::string p; std::getline(split, p, '/') && parts.size() < 4;)
        parts.push_back(p);
      if (parts.size() == 3 && ParseByte(parts[0], key) && ParseByte(parts[1], asc) && ParseByte(parts[2], ascq))
        a.sense = FixedSense(key, asc, ascq);
      else if (!ParseHexRun(w[3], kMaxSenseBytes, a.sense))
        return reason = "check takes key/asc/ascq or the sense bytes in hex", false;
    } else if ((kind == "short" || kind == "host" || kind == "driver") && w.size() == 4 &&
               ParseNumber(w[3], 0, kind == "short" ? 0x7fffffff : 0xffff, n)) {
      a.kind = kind == "short" ? EAction::kShort : kind == "host" ? EAction::kHost : EAction::kDriver;
      a.number = static_cast<unsigned>(n);
    } else {
      return reason = "sgio answers ok, refuse, check <sense> [host N], short N, host N or driver N", false;
    }
    std::string key;
    for (char c : w[1])
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = std::find_if(node.scripts.begin(), node.scripts.end(),
                              [&](const TScript& s) { return s.key == key; });
    if (found == node.scripts.end()) {
      node.scripts.push_back(TScript{prefix, key, {}});
      found = node.scripts.end() - 1;
    }
    found->actions.push_back(a);
  } else {
    return reason = "unknown setting \"" + what.substr(0, 32) + "\"", false;
  }
  return true;
}

// Reads node `name` of the set; empty (after an Error entry) when a file is wrong.
std::shared_ptr<TNode> LoadNode(const std::string& directory, const std::string& name, int index) {
  auto node = std::make_shared<TNode>();
  node->name = name;
  node->index = index;
  node->target = index;
  const std::string base = directory + "/" + name + "/";
  std::string text;

  const std::string conf = base + "device.conf";
  int got = ReadWhole(conf, kMaxConfBytes, text);
  if (got < 0) {
    ReportError(conf, 0, "cannot be read");
    return nullptr;
  }
  if (got == 0) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      std::string::size_type hash = line.find('#');
      if (hash != std::string::npos)
        line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word && w.size() < 8;)
        w.push_back(word);
      if (w.empty())
        continue;
      std::string reason;
      if (!ParseConfLine(w, *node, reason)) {
        ReportError(conf, number, reason);
        return nullptr;
      }
    }
  }

  auto readHex = [&](const std::string& file, Bytes& bytes) -> int {
    const std::string path = base + file;
    int r = ReadWhole(path, kMaxConfBytes, text);
    if (r < 0) {
      ReportError(path, 0, "cannot be read");
      return -1;
    }
    if (r > 0)
      return 1;
    int line = 0;
    std::string reason;
    if (!ParseHexText(text, kMaxFileBytes, bytes, line, reason)) {
      ReportError(path, line, reason);
      return -1;
    }
    return 0;
  };

  int r = readHex("inquiry.hex", node->inquiry);
  if (r < 0)
    return nullptr;
  node->hasInquiry = r == 0;
  for (const char* sector : {"identify", "smart-data", "smart-thresholds", "smart-log-01"}) {
    Bytes bytes;
    r = readHex(std::string(sector) + ".hex", bytes);
    if (r < 0)
      return nullptr;
    if (r == 0)
      node->sectors[sector] = bytes;
  }
  std::vector<std::string> files;
  RealList(base, files);
  for (const std::string& f : files) {
    int page = 0;
    if (f.size() == 10 && f.compare(0, 4, "log-") == 0 && f.compare(6, 4, ".hex") == 0 &&
        std::isxdigit(static_cast<unsigned char>(f[4])) && std::isxdigit(static_cast<unsigned char>(f[5]))) {
      if (std::isupper(static_cast<unsigned char>(f[4])) || std::isupper(static_cast<unsigned char>(f[5]))) {
        ReportError(base + f, 0, "page codes are written in lower-case hex");
        return nullptr;
      }
      page = std::stoi(f.substr(4, 2), nullptr, 16);
      Bytes bytes;
      if (readHex(f, bytes) < 0)
        return nullptr;
      node->logPages[static_cast<uint8_t>(page)] = bytes;
    }
  }
  return node;
}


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

bool NodeExists(const TState& s, const std::string& name) {
  return !s.directory.empty() && IsDirectory(s.directory + "/" + name);
}

TPlace Locate(const TState& s, const std::string& rawPath) {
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

int Fail(int error) {
  errno = error;
  return -1;
}

int FakeOpen(const char* path, int /*flags*/) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  const std::string name = path ? path : "";
  TPlace p = Locate(s, name);
  TOpen file;
  file.path = name;
  if (p.kind == TPlace::kNode) {
    file.node = LoadNode(s.directory, p.node, p.index);
    if (!file.node) {
      Record(s, "open " + name + " EIO");
      return Fail(EIO);
    }
  } else if (p.kind == TPlace::kText) {
    std::shared_ptr<TNode> node = LoadNode(s.directory, p.node, p.index);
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

void FillStat(const TPlace& p, struct stat* info) {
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
  info->st_nlink = 1;
}

int FakeStat(const char* path, struct stat* info) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  TPlace p = Locate(s, path ? path : "");
  if (p.kind == TPlace::kNone)
    return Fail(ENOENT);
  FillStat(p, info);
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
  FillStat(p, info);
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
    return Fail(EINVAL); // nodes answer through ioctl only
  size_t left = file.text.size() - std::min(file.offset, file.text.size());
  size_t n = std::min(left, count);
  std::memcpy(buffer, file.text.data() + file.offset, n);
  file.offset += n;
  return static_cast<ssize_t>(n);
}

ssize_t FakeWrite(int fd, const void* /*buffer*/, size_t count) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  Record(s, "write " + found->second.path + " " + std::to_string(count));
  return Fail(EINVAL);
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
    std::vector<std::string> all;
    if (!s.directory.empty())
      RealList(s.directory, all);
    for (const std::string& n : all) {
      int index = 0;
      if (NodeName(n, path != "/dev", path != "/dev", index) && NodeExists(s, n))
        names.push_back(n);
    }
  } else if (p.node == path.substr(path.rfind('/') + 1)) {
    names.push_back("device");
  } else {
    std::shared_ptr<TNode> node = LoadNode(s.directory, p.node, p.index);
    if (node && node->hasInquiry)
      names = {"model", "type", "vendor"};
  }
  return 0;
}

// ---------------------------------------------------------------------------
// ioctl

const TAction* NextAction(TState& s, const TNode& node, const uint8_t* cdb, size_t length) {
  const TScript* best = nullptr;
  for (const TScript& script : node.scripts) {
    if (script.prefix.size() <= length && std::equal(script.prefix.begin(), script.prefix.end(), cdb) &&
        (!best || script.prefix.size() > best->prefix.size()))
      best = &script;
  }
  if (!best)
    return nullptr;
  size_t& cursor = s.cursors[node.name][best->key];
  const TAction* a = &best->actions[std::min(cursor, best->actions.size() - 1)];
  if (cursor < best->actions.size())
    ++cursor;
  return a;
}

int SgIo(TState& s, const TOpen& file, sg_io_hdr_t* h) {
  const TNode& node = *file.node;
  if (h->interface_id != 'S')
    return Fail(ENOSYS);
  if (h->cmd_len == 0 || h->cmd_len > kMaxCdbBytes || !h->cmdp)
    return Fail(EINVAL);
  const uint8_t* cdb = h->cmdp;
  const size_t length = h->cmd_len;
  Record(s, "ioctl " + file.path + " SG_IO " + HexList(cdb, length));

  h->status = h->masked_status = h->msg_status = 0;
  h->sb_len_wr = 0;
  h->host_status = h->driver_status = 0;
  h->resid = static_cast<int>(h->dxfer_len);
  h->duration = 0;
  h->info = SG_INFO_OK;

  TAction answer;
  if (const TAction* scripted = NextAction(s, node, cdb, length))
    answer = *scripted;
  if (answer.kind == EAction::kRefuse)
    return Fail(EIO);
  if (answer.kind == EAction::kHost || answer.kind == EAction::kDriver) {
    (answer.kind == EAction::kHost ? h->host_status : h->driver_status) = static_cast<unsigned short>(answer.number);
    h->info |= SG_INFO_CHECK;
    return 0;
  }

  Bytes sense;
  const Bytes* data = nullptr;
  size_t allowed = 0;
  if (answer.kind == EAction::kCheck) {
    sense = answer.sense;
  } else if (cdb[0] == 0x12) {
    if (!node.hasInquiry || length < 6 || (cdb[1] & 0x01))
      sense = FixedSense(0x05, 0x24, 0x00);
    data = &node.inquiry;
    allowed = length >= 5 ? (static_cast<size_t>(cdb[3]) << 8 | cdb[4]) : 0;
  } else if (cdb[0] == 0x4d) {
    static const uint8_t kShape[10] = {0x4d, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00};
    bool shaped = length == 10 && (cdb[2] & 0xc0) == 0x40;
    for (size_t i = 0; shaped && i < 10; ++i)
      shaped = i == 2 || cdb[i] == kShape[i];
    auto page = node.logPages.find(static_cast<uint8_t>(cdb[2] & 0x3f));
    if (!shaped || page == node.logPages.end())
      sense = FixedSense(0x05, 0x24, 0x00);
    else
      data = &page->second;
    allowed = 0xffff;
  } else {
    sense = FixedSense(0x05, 0x20, 0x00);
  }

  if (!sense.empty()) {
    h->status = kStatusCheckCondition;
    h->masked_status = kStatusCheckCondition >> 1;
    h->driver_status = kDriverSense;
    h->host_status = static_cast<unsigned short>(answer.kind == EAction::kCheck ? answer.number : 0);
    size_t n = std::min<size_t>({sense.size(), h->mx_sb_len, 255});
    if (h->sbp && n)
      std::memcpy(h->sbp, sense.data(), n);
    h->sb_len_wr = static_cast<unsigned char>(h->sbp ? n : 0);
    h->info |= SG_INFO_CHECK;
    return 0;
  }
  size_t n = std::min<size_t>({data->size(), allowed, h->dxfer_len});
  if (answer.kind == EAction::kShort)
    n = std::min<size_t>(n, answer.number);
  if (h->dxfer_direction != SG_DXFER_FROM_DEV || !h->dxferp)
    n = 0;
  if (n)
    std::memcpy(h->dxferp, data->data(), n);
  h->resid = static_cast<int>(h->dxfer_len - n);
  return 0;
}

bool AtaFails(const TNode& node, uint8_t command, uint8_t feature) {
  return std::find(node.ataFailures.begin(), node.ataFailures.end(), std::make_pair(command, feature)) !=
         node.ataFailures.end();
}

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
  if (!arg && request != CDROM_GET_CAPABILITY)
    return Fail(EFAULT);
  switch (request) {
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
  s.logFile = logFile;
  s.log.clear();
  s.open.clear();
  s.cursors.clear();
}

const std::string& FakeSetDirectory() { return State().directory; }

std::vector<std::string> FakeRequests() {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.log;
}

} // namespace detail
} // namespace devseam
