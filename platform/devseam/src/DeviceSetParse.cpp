// The device set read into memory: the node directories, their
// device.conf lines and their ASCII hex byte files. A set is read once per
// choice of target, strictly: an error names the file and line and that
// node does not open.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tavixcore/Console.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "FakeTarget.h"
#include "FakeTargetImpl.h"
#include "HexText.h"

namespace devseam {
namespace detail {
namespace {

const size_t kMaxFileBytes = 70000;   // a whole log page (65539) and some
const size_t kMaxConfBytes = 1 << 20; // far beyond any hand-written setting file
const size_t kMaxSenseBytes = 64;     // more than any fixed or descriptor sense the drivers read
const size_t kMaxNodes =
    1 << 16; // far above the thousands of a scaled test machine; the rest of a larger set is left out

// A wrong file of a node: its path, the 1-based line (0 for the whole file)
// and why.
struct TFault {
  std::string file;
  int line = 0;
  std::string reason;
};

// Reads a whole text file, `name` in the directory `dirFd`; 0 read, 1
// missing, -1 unreadable or too large, with the reason in `why`.
int ReadText(int dirFd, const std::string& name, size_t limit, std::string& text, std::string& why) {
  NQORVTAVIX20::TFileReadError error;
  NQORVTAVIX20::TReadableFile file;
  if (file.OpenAt(dirFd, name, limit, &error) && file.ReadAll(text, &error))
    return 0;
  why = "cannot be read: " + error.Reason();
  return error.fKind == NQORVTAVIX20::TFileReadError::eNotFound ? 1 : -1;
}

} // namespace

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

Bytes FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  Bytes s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 0x0a;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

namespace {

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
  } else if (what == "flip") {
    long long offset = 0;
    if (w.size() != 3 || !ParseNumber(w[1], 1, 1000000000, n) || !ParseNumber(w[2], 0, 0xffff, offset))
      return reason = "flip takes the number of a READ(10) (from 1) and a byte offset", false;
    node.flips.emplace_back(static_cast<unsigned long long>(n), static_cast<size_t>(offset));
  } else if (what == "rdev") {
    long long major = 0, minor = 0;
    if (w.size() != 4 || (w[1] != "c" && w[1] != "b") || !ParseNumber(w[2], 0, 4095, major) ||
        !ParseNumber(w[3], 0, 1048575, minor))
      return reason = "rdev takes c or b, a major and a minor number", false;
    node.hasRdev = true;
    node.rdevBlock = w[1] == "b";
    node.rdevMajor = static_cast<unsigned>(major);
    node.rdevMinor = static_cast<unsigned>(minor);
  } else if (what == "eject") {
    if (w.size() != 2 || (w[1] != "ok" && w[1] != "fail"))
      return reason = "eject takes ok or fail", false;
    node.eject = w[1] == "ok" ? TNode::kAnswer : TNode::kFail;
  } else if (what == "disc-status") {
    if (fails(2))
      node.discStatus = TNode::kFail;
    else if (w.size() == 2 && ParseNumber(w[1], 0, 0xffff, n)) {
      node.discStatus = TNode::kAnswer;
      node.discStatusValue = static_cast<int>(n);
    } else
      return reason = "disc-status takes a number or fail", false;
  } else if (what == "toc-header") {
    long long first = 0, last = 0;
    if (fails(2))
      node.tocHeader = TNode::kFail;
    else if (w.size() == 3 && ParseNumber(w[1], 0, 255, first) && ParseNumber(w[2], 0, 255, last)) {
      node.tocHeader = TNode::kAnswer;
      node.tocFirst = static_cast<uint8_t>(first);
      node.tocLast = static_cast<uint8_t>(last);
    } else
      return reason = "toc-header takes the first and last track or fail", false;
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
    } else if (kind == "noreply" && w.size() == 3) {
      a.kind = EAction::kNoReply;
    } else if (kind == "check" && w.size() == 7 && w[3] == "70") {
      // "check 70 KK AA QQ": fixed-format sense written as its response code,
      // sense key, ASC and ASCQ.
      a.kind = EAction::kCheck;
      uint8_t key, asc, ascq;
      if (!ParseByte(w[4], key) || !ParseByte(w[5], asc) || !ParseByte(w[6], ascq))
        return reason = "check 70 takes a sense key, an ASC and an ASCQ in hex", false;
      a.sense = FixedSense(key, asc, ascq);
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
      return reason = "sgio answers ok, refuse, noreply, check <sense> [host N], short N, host N or driver N", false;
    }
    const std::string key = NQORVTAVIX20::LowerCase(w[1]);
    auto found = std::find_if(node.scripts.begin(), node.scripts.end(), [&](const TScript& s) { return s.key == key; });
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

// Reads node `name` of the set; empty, with the first wrong file in `fault`,
// when a file is wrong.
std::shared_ptr<TNode> LoadNode(int setFd, const std::string& directory, const std::string& name, int index,
                                TFault& fault) {
  auto ReportError = [&fault](const std::string& file, int line, const std::string& reason) {
    fault = TFault{file, line, reason};
  };
  auto node = std::make_shared<TNode>();
  node->name = name;
  node->index = index;
  node->target = index;
  const std::string base = directory + "/" + name + "/";
  std::string text;
  // The node's directory is opened once, from the set's own descriptor and
  // never through a link at its name: one listing says which files the node
  // has (a set of thousands of nodes is not asked for each file a node may
  // lack), and each file is read from the directory the set holds, not
  // walked to from the root again.
  const NQORVTAVIX20::TFileDescriptor nodeDir(
      ::openat(setFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> files;
  if (nodeDir.get() < 0 || ListDirectoryAt(nodeDir.get(), files) != 0) {
    ReportError(directory + "/" + name, 0, std::string("cannot be opened: ") + std::strerror(errno));
    return nullptr;
  }
  auto has = [&files](const std::string& file) { return std::binary_search(files.begin(), files.end(), file); };

  const std::string conf = base + "device.conf";
  std::string why;
  int got = ReadText(nodeDir.get(), "device.conf", kMaxConfBytes, text, why);
  if (got < 0) {
    ReportError(conf, 0, why);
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
    if (!has(file))
      return 1;
    int r = ReadText(nodeDir.get(), file, kMaxConfBytes, text, why);
    if (r < 0) {
      ReportError(path, 0, why);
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
  r = readHex("capacity.hex", node->capacity);
  if (r < 0)
    return nullptr;
  node->hasCapacity = r == 0;
  r = readHex("toc.hex", node->toc);
  if (r < 0)
    return nullptr;
  node->hasToc = r == 0;
  // The disc's content, the one binary file: read a block at a time when asked.
  const std::string medium = base + "medium.img";
  if (has("medium.img")) {
    NQORVTAVIX20::TReadableFile image;
    NQORVTAVIX20::TFileReadError error;
    if (image.Open(medium, kMaxMediumBytes, &error)) {
      node->medium = medium;
      node->mediumBytes = image.Size();
    } else if (error.fKind != NQORVTAVIX20::TFileReadError::eNotFound) {
      ReportError(medium, 0, "cannot be read: " + error.Reason());
      return nullptr;
    }
  }
  for (const char* sector : {"identify", "smart-data", "smart-thresholds", "smart-log-01"}) {
    Bytes bytes;
    r = readHex(std::string(sector) + ".hex", bytes);
    if (r < 0)
      return nullptr;
    if (r == 0)
      node->sectors[sector] = bytes;
  }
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

// Says a wrong node once: the detail in the log, and one console line, since
// the device is left out of every walk and nothing else would show it.
void ReportFault(const std::string& name, const TFault& fault) {
  std::string place = fault.file;
  if (fault.line > 0)
    place += ":" + std::to_string(fault.line);
  NQORVTAVIX20::TRootObject::GetCoreLogger()->WriteLog(NQORVTAVIX20::ILogger::eError,
                                                       "Device set: " + place + ": " + fault.reason);
  NQORVTAVIX20::ConsoleWarning("device /dev/" + name + " is left out: " + fault.file +
                               (fault.line > 0 ? " line " + std::to_string(fault.line) : std::string()) +
                               " is wrong (see the log)");
}

} // namespace

TSetNodes ReadDeviceSet(const std::string& directory) {
  TSetNodes nodes;
  if (directory.empty())
    return nodes;
  const int setFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (setFd < 0)
    return nodes;
  std::vector<std::string> names;
  ListDirectoryAt(setFd, names);
  for (const std::string& name : names) {
    int index = 0;
    if (nodes.size() >= kMaxNodes)
      break;
    struct stat info;
    if (!NodeName(name, false, false, index) || ::fstatat(setFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
      continue;
    TFault fault;
    TSetNode& entry = nodes[name];
    entry.index = index;
    // A node is a directory of the set, never one a link points at.
    if (S_ISLNK(info.st_mode))
      fault = TFault{directory + "/" + name, 0, "a symbolic link, not a directory"};
    else
      entry.node = LoadNode(setFd, directory, name, index, fault);
    if (!entry.node)
      ReportFault(name, fault);
  }
  ::close(setFd);
  return nodes;
}

} // namespace detail
} // namespace devseam
