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
// What SG_GET_VERSION_NUM reports for a node without an sg-version line.
const int kDefaultSgVersion = 30536;
// Limits the decoded bytes of a hex file. The text it is written in is limited by kMaxConfBytes,
// since each byte takes at least two characters there and comments come on top.
const size_t kMaxFileBytes = 70000;   // a whole log page (65539) and some
const size_t kMaxConfBytes = 1 << 20;
const size_t kMaxSenseBytes = 64;
const size_t kMaxCdbBytes = 16;
const size_t kSectorBytes = 512;
const uint8_t kStatusCheckCondition = 0x02;
const uint8_t kDriverSense = 0x08;   // the kernel's DRIVER_SENSE
// ATA status register with the error bit, 0x01, clear: the command went through.
const uint8_t kAtaStatusReady = 0x50;
const int kSgMajor = 21;
const int kIdeMajor = 3;
const char kSysClass[] = "/sys/class/scsi_generic";

const size_t kSgHeaderBytes = sizeof(struct sg_header);
const size_t kMaxReplyBytes = 1 << 20;   // far above what the sg driver takes in one reply
// 4 GiB. The shift is done in size_t because 1 << 32 does not fit an int.
const size_t kMaxMediumBytes = size_t(1) << 32;
const size_t kDefaultBlockBytes = 2048;

// What a scripted answer does to a command. kOk and kShort still run the built-in answer, and
// kShort then cuts the transfer; the others replace it.
enum class EAction { kOk, kRefuse, kCheck, kShort, kHost, kDriver, kNoReply };

// One answer of an sgio line. The default is kOk with no sense, which is also what Answer uses for
// a command without a script.
struct TAction {
  EAction kind = EAction::kOk;
  Bytes sense;
  // Its meaning follows the kind: bytes let through for kShort, the host status for kHost and for
  // a kCheck with host N, the driver status for kDriver.
  unsigned number = 0;
};

// The answers for commands that start with one prefix, given out in the order of their lines. A
// script has at least one action, because ParseConfLine adds one right after making it, and
// NextAction depends on that.
struct TScript {
  Bytes prefix;
  // Also names the script's cursor in TState, so progress is found again after the node has been
  // read anew.
  std::string key; // the prefix as written, lower case
  std::vector<TAction> actions;
};

// What one node directory says, filled by LoadNode and then shared as const by an open descriptor.
// The defaults are the answers of a node that has no device.conf. The has... flags tell a missing
// file or setting from an empty one.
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
  // Pairs that must match exactly to make HDIO_DRIVE_CMD or HDIO_DRIVE_TASK fail with EIO.
  std::vector<std::pair<uint8_t, uint8_t>> ataFailures; // command, feature
  std::vector<TScript> scripts;
  bool hasInquiry = false;
  Bytes inquiry;
  // By page code, the two hex digits in the name log-XX.hex.
  std::map<uint8_t, Bytes> logPages;
  std::map<std::string, Bytes> sectors; // identify, smart-data, smart-thresholds, smart-log-01
  bool hasCapacity = false, hasToc = false;
  Bytes capacity, toc;
  std::string medium;                   // path of medium.img, "" when the node has none
  unsigned long long mediumBytes = 0;
  std::vector<std::pair<unsigned long long, size_t>> flips; // n-th READ(10), byte offset
  bool hasRdev = false, rdevBlock = false;
  unsigned rdevMajor = 0, rdevMinor = 0;
  // kUnset is the state without a line in device.conf: the ioctl then fails with ENOTTY, as on a
  // device that does not know it. kFail gives EIO.
  enum EIoctlAnswer { kUnset, kAnswer, kFail };
  EIoctlAnswer eject = kUnset, discStatus = kUnset, tocHeader = kUnset;
  int discStatusValue = 0;
  uint8_t tocFirst = 0, tocLast = 0;
};

// The answer to one command, for SG_IO and for the sg version 2 transport.
struct TReply {
  bool refused = false;   // the transport fails with EIO
  bool noReply = false;   // accepted, but the reply never comes (v2 read: EIO)
  bool hasShort = false;
  unsigned shortCount = 0;
  unsigned short hostStatus = 0, driverStatus = 0;
  uint8_t status = 0;     // SCSI status byte
  Bytes sense;
  Bytes data;             // data-in, already cut to what the command allows
};

// One open descriptor. With a node set, reads and writes go through the sg version 2 transport;
// without one, text is read in sequence and offset marks how far.
struct TOpen {
  std::string path;
  std::shared_ptr<const TNode> node; // empty for a sysfs text file
  std::string text;
  size_t offset = 0;
  // sg version 2: the reply of the last write, waiting for its read.
  bool pending = false;
  TReply answer;
  Bytes reply;
};

// The one state behind the Fake... calls. The entry points take the lock and the helpers they call
// expect it to be held; it is not recursive, so a helper that locked again would hang.
struct TState {
  std::mutex lock;
  std::string directory;
  std::string logFile;
  std::vector<std::string> log;
  std::map<int, TOpen> open;
  // Counts up and is not reset by FakeSelect, so a descriptor left over from an earlier set fails
  // with EBADF instead of reaching a new file.
  int nextDescriptor = kFirstDescriptor;
  std::map<std::string, std::map<std::string, size_t>> cursors; // node -> script -> next attempt
};

TState& State() {
  // Made at the first call, whatever the order in which static objects are set up, and not
  // deleted, so that a late call during exit still finds it.
  static TState* state = new TState; // used from load-time code and at exit
  return *state;
}

// Adds one entry to the request log, in memory and, when a log file is set, on disk. The caller
// holds the lock.
void Record(TState& s, const std::string& text) {
  s.log.push_back(text);
  if (!s.logFile.empty()) {
    // Opened and closed for each entry, so the file holds what was asked so far even when the
    // process dies. A file that cannot be opened is passed over; the entry is still in memory.
    if (FILE* f = std::fopen(s.logFile.c_str(), "a")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
}

std::string Hex2(uint8_t b) {
  // Two digits and the closing zero.
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", b);
  return text;
}

// Bytes as they appear in the request log: an INQUIRY for 36 bytes gives "12 00 00 00 24 00".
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

// Entries of a real directory. One that cannot be opened gives an empty list, the same as an empty
// one.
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
  // readdir gives no particular order; sorting makes lists and error reports the same from run to
  // run.
  std::sort(names.begin(), names.end());
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads a whole file; 0 read, 1 missing, -1 unreadable or too large.
int ReadWhole(const std::string& path, size_t limit, std::string& text) {
  struct stat info;
  // Nothing but ENOENT counts as missing, because callers carry on without a missing file. A
  // failure for another reason, such as no permission, must stop the node from loading.
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? 1 : -1;
  // Tested before the file is opened, as opening a FIFO could block. The text argument stays as it
  // was on this and the other failing returns.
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
  // Nine digits at most keep std::stoi within an int, so it cannot throw here.
  if (rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
    return false;
  index = std::stoi(rest);
  return true;
}

bool ParseByte(const std::string& token, uint8_t& value) {
  Bytes b;
  // A single digit is allowed and gets a leading zero: "a" is read as 0a.
  std::string t = token.size() == 1 ? "0" + token : token;
  if (!ParseHexRun(t, 1, b))
    return false;
  value = b[0];
  return true;
}

// Decimal number within low and high, both included. The value may have been overwritten even when
// the result is false, so callers use it after success alone.
bool ParseNumber(const std::string& token, long long low, long long high, long long& value) {
  // Keeps out what std::stoll would let through: leading blanks, a plus sign or text after the
  // number. A lone "-" passes here and is caught as an exception below.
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
  // Fixed-format sense of 18 bytes: 0x70 is the response code for a current error, and byte 7 says
  // that 10 bytes follow the first 8.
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
  // The count is compared first, so w[1] is not touched on a line that has a single word.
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
      // Stored after the four numbers have passed, replacing the defaults of 0 and the target that
      // LoadNode took from the node's number.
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
    // The two bytes DriveTask puts in the cylinder registers. For SMART RETURN STATUS, 4f c2 means
    // healthy and f4 2c means a threshold was exceeded.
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
    // Numbers start at 1 because ReadBlocks counts a read before it compares. The offset counts
    // from the start of that read's reply, not of the image.
    if (w.size() != 3 || !ParseNumber(w[1], 1, 1000000000, n) || !ParseNumber(w[2], 0, 0xffff, offset))
      return reason = "flip takes the number of a READ(10) (from 1) and a byte offset", false;
    node.flips.emplace_back(static_cast<unsigned long long>(n), static_cast<size_t>(offset));
  } else if (what == "rdev") {
    long long major = 0, minor = 0;
    // The ranges are those of a Linux device number, 12 bits for the major and 20 for the minor.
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
      // The ioctl hands this number back as its return value, and the range leaves out negatives,
      // which would look like a failure.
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
    // The prefix may be as long as the longest block SG_IO takes here, so a script can match one
    // exact command.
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
      // Two spellings share this branch. "3/11/0" splits into three parts and becomes fixed sense
      // with key 03, ASC 11 and ASCQ 00; anything else is taken as the raw sense bytes.
      uint8_t key, asc, ascq;
      std::vector<std::string> parts;
      std::stringstream split(w[3]);
      // A fourth part is still collected, so that text with too many slashes is not mistaken for a
      // valid triple.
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
    std::string key;
    // Lower case makes A8 and a8 the same script, with one list of answers and one cursor.
    for (char c : w[1])
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = std::find_if(node.scripts.begin(), node.scripts.end(),
                              [&](const TScript& s) { return s.key == key; });
    if (found == node.scripts.end()) {
      node.scripts.push_back(TScript{prefix, key, {}});
      // push_back may move the vector, which makes the iterator from the search invalid, so it is
      // taken anew.
      found = node.scripts.end() - 1;
    }
    // Lines with the same prefix build a sequence: "sgio 00 check 2/4/1" followed by "sgio 00 ok"
    // answers the first attempt with sense and the later ones with GOOD.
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
  // Gives nodes with different numbers different SCSI ids unless a scsi-id line says otherwise.
  node->target = index;
  const std::string base = directory + "/" + name + "/";
  std::string text;

  const std::string conf = base + "device.conf";
  int got = ReadWhole(conf, kMaxConfBytes, text);
  if (got < 0) {
    ReportError(conf, 0, "cannot be read");
    return nullptr;
  }
  // A missing device.conf is no error; the node then keeps its defaults.
  if (got == 0) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      // Blank and comment lines are counted too, so the number in an error is the one an editor
      // shows.
      ++number;
      std::string::size_type hash = line.find('#');
      if (hash != std::string::npos)
        line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      // The longest valid line, sgio with "check 70 KK AA QQ", has seven words. Taking up to eight
      // lets a line with too many be seen and refused.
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

  // Returns 0 when the bytes were read, 1 when the file is missing and -1 after reporting an
  // error. A file of comments alone can count as present with no bytes, so users of the data must
  // allow for an empty vector.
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
  r = readHex("capacity.hex", node->capacity);
  if (r < 0)
    return nullptr;
  node->hasCapacity = r == 0;
  r = readHex("toc.hex", node->toc);
  if (r < 0)
    return nullptr;
  node->hasToc = r == 0;
  // The disc's content, the one binary file: read a block at a time when asked.
  struct stat image;
  const std::string medium = base + "medium.img";
  // The path and the size are all that is kept. The size is fixed here for the life of the open
  // node, and an image that shrinks later makes ReadAt fail, which the caller sees as an
  // unrecovered read error.
  if (::stat(medium.c_str(), &image) == 0) {
    if (!S_ISREG(image.st_mode) || static_cast<unsigned long long>(image.st_size) > kMaxMediumBytes) {
      ReportError(medium, 0, "cannot be read");
      return nullptr;
    }
    node->medium = medium;
    node->mediumBytes = static_cast<unsigned long long>(image.st_size);
  }
  for (const char* sector : {"identify", "smart-data", "smart-thresholds", "smart-log-01"}) {
    Bytes bytes;
    r = readHex(std::string(sector) + ".hex", bytes);
    if (r < 0)
      return nullptr;
    // A missing file leaves no entry, and DriveCommand then fails that command with EIO.
    if (r == 0)
      node->sectors[sector] = bytes;
  }
  // Log pages have no fixed list of names, so the directory is searched for them.
  std::vector<std::string> files;
  RealList(base, files);
  for (const std::string& f : files) {
    int page = 0;
    // Four characters, two digits and four more make ten, as in log-2f.hex. Other names are passed
    // over without an error.
    if (f.size() == 10 && f.compare(0, 4, "log-") == 0 && f.compare(6, 4, ".hex") == 0 &&
        std::isxdigit(static_cast<unsigned char>(f[4])) && std::isxdigit(static_cast<unsigned char>(f[5]))) {
      // Refused rather than skipped, because a page that was silently left out would look like one
      // the device does not have.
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
  // A lone "/" stays, since the loop stops at one character.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// A node exists when its directory does; the files in it are not looked at, so a node with errors
// is still found and then fails to open.
bool NodeExists(const TState& s, const std::string& name) {
  return !s.directory.empty() && IsDirectory(s.directory + "/" + name);
}

// Maps a path to its place in the fake /dev and sysfs. Paths outside them, and nodes the set has
// no directory for, give kNone. The comparisons are on text, so links and ".." are not resolved.
TPlace Locate(const TState& s, const std::string& rawPath) {
  TPlace p;
  const std::string path = Trimmed(rawPath);
  // These two exist even when no set is selected; they are then empty directories.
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
  // Three parts is the deepest known place, as in sg0/device/type. A fourth is collected so that
  // deeper paths are refused instead of cut short.
  for (std::string part; std::getline(split, part, '/') && parts.size() < 4;)
    parts.push_back(part);
  if (parts.empty() || parts.size() > 3 || !NodeName(parts[0], true, true, p.index) || !NodeExists(s, parts[0]))
    return p;
  p.node = parts[0];
  if (parts.size() < 3) {
    // Both sg0 and sg0/device are directories; FakeList tells them apart by the last part of the
    // path.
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
    // The low five bits of the first INQUIRY byte are the device type, so 0x05 prints as 5, a
    // CD-ROM.
    text = std::to_string(q.empty() ? 0 : (q[0] & 0x1f)) + "\n";
    return true;
  }
  // Standard INQUIRY data has the vendor in bytes 8 to 15 and the model in 16 to 31, which is why
  // start and length are the same number in both cases.
  size_t from = attribute == "vendor" ? 8 : 16;
  size_t count = attribute == "vendor" ? 8 : 16;
  text.clear();
  for (size_t i = from; i < from + count; ++i) {
    // Short data is filled up with spaces: 20 bytes of INQUIRY give a model of four characters and
    // twelve spaces. A zero byte ends the text early.
    char c = i < q.size() ? static_cast<char>(q[i]) : ' ';
    if (c == '\0')
      break;
    text += c;
  }
  text += "\n";
  return true;
}

// Lets a caller set errno and return -1 in one statement, the way the system calls do.
int Fail(int error) {
  errno = error;
  return -1;
}

// Opens a place of the fake world. The node is loaded here and stays with the descriptor, so later
// edits to its conf and hex files show up at the next open. The outcome is recorded either way.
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
    // For a sysfs file a faulty node looks the same as one without INQUIRY data: the attribute is
    // not there.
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
  // Recorded before the erase, which destroys the path.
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
    // sysfs reports one page as the size of an attribute, whatever its text; readers go by the end
    // of file.
    info->st_size = 4096;
  } else if (p.ide) {
    info->st_mode = S_IFBLK | 0660;
    // An IDE drive takes 64 minors for its partitions, so hdb, with index 1, gets minor 64.
    info->st_rdev = makedev(kIdeMajor, static_cast<unsigned>(p.index) * 64);
  } else {
    info->st_mode = S_IFCHR | 0660;
    info->st_rdev = makedev(kSgMajor, static_cast<unsigned>(p.index));
  }
  // An rdev line replaces the type and number chosen above. It comes last for that reason, and a
  // node that failed to load has none to apply.
  if (node && node->hasRdev && p.kind == TPlace::kNode) {
    info->st_mode = (node->rdevBlock ? S_IFBLK : S_IFCHR) | 0660;
    info->st_rdev = makedev(node->rdevMajor, node->rdevMinor);
  }
  info->st_nlink = 1;
}

// A stat is not recorded in the request log. A node with faulty files still succeeds, with the
// default device number, after LoadNode has reported the error.
int FakeStat(const char* path, struct stat* info) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  TPlace p = Locate(s, path ? path : "");
  if (p.kind == TPlace::kNone)
    return Fail(ENOENT);
  std::shared_ptr<TNode> node;
  if (p.kind == TPlace::kNode)
    node = LoadNode(s.directory, p.node, p.index);
  FillStat(p, node.get(), info);
  return 0;
}

int FakeFstat(int fd, struct stat* info) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto found = s.open.find(fd);
  if (found == s.open.end())
    return Fail(EBADF);
  // The path is located again for its kind and index, but the node is the one loaded at open, so
  // an rdev line changed since then has no effect here.
  TPlace p = Locate(s, found->second.path);
  if (p.kind == TPlace::kNone) // the set changed under an open descriptor
    p.kind = found->second.node ? TPlace::kNode : TPlace::kText;
  FillStat(p, found->second.node.get(), info);
  return 0;
}

TReply Answer(TState& s, const TNode& node, const uint8_t* cdb, size_t length, size_t dataIn);
ssize_t ReadReply(TOpen& file, void* buffer, size_t count);
ssize_t WriteRequest(TState& s, TOpen& file, const uint8_t* bytes, size_t count);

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
  // Text is handed out in sequence. At the end left is 0 and the read returns 0, which the caller
  // takes as end of file.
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
    // Recorded here because WriteRequest, which makes its own entry with the command block, is not
    // reached.
    Record(s, "write " + file.path + " " + std::to_string(count));
    return Fail(EINVAL);
  }
  return WriteRequest(s, file, static_cast<const uint8_t*>(buffer), count);
}

// Records the wait and returns at once, so retries and delays cost no time.
void FakeSleep(unsigned seconds) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  Record(s, "sleep " + std::to_string(seconds));
}

int FakeList(const char* rawPath, std::vector<std::string>& names) {
  TState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  // Cleared first, so the list is empty on the failing returns too.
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
      // In /dev both sg and hd names count, with digits or a letter; in sysfs it is sg with
      // digits. NodeExists drops plain files that happen to have such a name.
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
  // Stops one past the end, where the min above keeps choosing the last action.
  if (cursor < best->actions.size())
    ++cursor;
  return a;
}

// Bytes of a file at an offset; false when they cannot be read.
bool ReadAt(const std::string& path, unsigned long long offset, uint8_t* out, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
  // A failed seek or a file that ends early leaves fewer bytes than asked, so the count alone
  // tells success.
  return in.gcount() == static_cast<std::streamsize>(count);
}

unsigned long long Big(const uint8_t* b, size_t count) {
  unsigned long long v = 0;
  for (size_t i = 0; i < count; ++i)
    v = v << 8 | b[i];
  return v;
}

// READ(10) from medium.img, in blocks of the length capacity.hex gives.
void ReadBlocks(TState& s, const TNode& node, const uint8_t* cdb, size_t dataIn, TReply& r) {
  // The leading # keeps this counter apart from script keys, which are hex text. A command that a
  // script answers with sense, a status or no reply does not get here and is not counted.
  size_t& count = s.cursors[node.name]["#read10"];
  ++count;
  if (node.medium.empty()) {
    r.sense = FixedSense(0x02, 0x3a, 0x00);
    return;
  }
  unsigned long long block = kDefaultBlockBytes;
  if (node.hasCapacity && node.capacity.size() >= 8) {
    // Bytes 4 to 7 of READ CAPACITY data are the block length. Zero or more than 65536 is ignored,
    // and 2048, the usual CD-ROM length, is used.
    unsigned long long b = Big(&node.capacity[4], 4);
    if (b > 0 && b <= 65536)
      block = b;
  }
  const unsigned long long address = Big(cdb + 2, 4), blocks = Big(cdb + 7, 2);
  const unsigned long long start = address * block;
  // An image without bytes fails this for address 0 too, so a read from it is out of range and not
  // an empty success.
  if (start >= node.mediumBytes) {
    r.sense = FixedSense(0x05, 0x21, 0x00); // logical block address out of range
    return;
  }
  // The smallest of what the command asks for, what the caller has room for and the reply limit. A
  // count of 0 blocks gives an empty reply with GOOD.
  const size_t wanted = static_cast<size_t>(std::min<unsigned long long>({blocks * block, dataIn, kMaxReplyBytes}));
  r.data.assign(wanted, 0);
  const size_t present = static_cast<size_t>(std::min<unsigned long long>(wanted, node.mediumBytes - start));
  if (present && !ReadAt(node.medium, start, r.data.data(), present)) {
    r.data.clear();
    r.sense = FixedSense(0x03, 0x11, 0x00); // unrecovered read error
    return;
  }
  // Inverts chosen bytes of this one read, 0x0f to 0xf0, so that reading the same block again
  // gives other content. Offsets past the reply are ignored.
  for (const auto& flip : node.flips)
    if (flip.first == count && flip.second < r.data.size())
      r.data[flip.second] = static_cast<uint8_t>(~r.data[flip.second]);
}

// The target's answer to one command block with room for `dataIn` bytes.
TReply Answer(TState& s, const TNode& node, const uint8_t* cdb, size_t length, size_t dataIn) {
  TReply r;
  TAction answer;
  if (const TAction* scripted = NextAction(s, node, cdb, length))
    answer = *scripted;
  if (answer.kind == EAction::kRefuse) {
    r.refused = true;
    return r;
  }
  if (answer.kind == EAction::kNoReply) {
    r.noReply = true;
    return r;
  }
  if (answer.kind == EAction::kHost || answer.kind == EAction::kDriver) {
    (answer.kind == EAction::kHost ? r.hostStatus : r.driverStatus) = static_cast<unsigned short>(answer.number);
    return r;
  }
  const Bytes* data = nullptr;
  size_t allowed = 0;
  // The allocation length of a 10-byte block, bytes 7 and 8.
  const size_t allocation10 = length >= 9 ? (static_cast<size_t>(cdb[7]) << 8 | cdb[8]) : 0;
  if (answer.kind == EAction::kCheck) {
    r.sense = answer.sense;
  } else if (cdb[0] == 0x12) {
    // Answered with the standard data alone: the bit in byte 1 asks for a vital product data page,
    // which gets ILLEGAL REQUEST, invalid field in CDB. The data pointer is set even then, but the
    // sense return below comes first.
    if (!node.hasInquiry || length < 6 || (cdb[1] & 0x01))
      r.sense = FixedSense(0x05, 0x24, 0x00);
    data = &node.inquiry;
    allowed = length >= 5 ? (static_cast<size_t>(cdb[3]) << 8 | cdb[4]) : 0;
  } else if (cdb[0] == 0x4d) {
    static const uint8_t kShape[10] = {0x4d, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00};
    bool shaped = length == 10 && (cdb[2] & 0xc0) == 0x40;
    for (size_t i = 0; shaped && i < 10; ++i)
      shaped = i == 2 || i == 7 || i == 8 || cdb[i] == kShape[i];
    auto page = node.logPages.find(static_cast<uint8_t>(cdb[2] & 0x3f));
    if (!shaped || page == node.logPages.end())
      r.sense = FixedSense(0x05, 0x24, 0x00);
    else
      data = &page->second;
    allowed = allocation10;
  } else if (cdb[0] == 0x00 || cdb[0] == 0x1b || cdb[0] == 0x1d) {
    // TEST UNIT READY, START STOP UNIT, SEND DIAGNOSTIC: GOOD, no data.
  } else if (cdb[0] == 0x25 && length == 10) {
    if (!node.hasCapacity)
      r.sense = FixedSense(0x02, 0x3a, 0x00);
    data = &node.capacity;
    // The fixed length of READ CAPACITY(10) data: last block address and block length, four bytes
    // each.
    allowed = 8;
  } else if (cdb[0] == 0x43 && length == 10) {
    if (!node.hasToc)
      r.sense = FixedSense(0x02, 0x3a, 0x00);
    data = &node.toc;
    allowed = allocation10;
  } else if (cdb[0] == 0x28 && length == 10) {
    ReadBlocks(s, node, cdb, dataIn, r);
  } else {
    // ILLEGAL REQUEST, invalid command operation code. Known opcodes with an unexpected block
    // length end here as well.
    r.sense = FixedSense(0x05, 0x20, 0x00);
  }
  if (!r.sense.empty()) {
    r.data.clear();
    r.status = kStatusCheckCondition;
    r.driverStatus = kDriverSense;
    r.hostStatus = static_cast<unsigned short>(answer.kind == EAction::kCheck ? answer.number : 0);
    return r;
  }
  if (data)
    r.data.assign(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(std::min({data->size(), allowed, dataIn})));
  if (r.data.size() > dataIn)
    r.data.resize(dataIn);
  if (answer.kind == EAction::kShort) {
    r.hasShort = true;
    // The count is passed on and not applied to the data here, because the two transports count
    // different things.
    r.shortCount = answer.number;
  }
  return r;
}

// Answers SG_IO in the caller's header. Results that the device gives, sense included, return 0
// and are read from the status fields; -1 is kept for a request that was malformed, refused or
// left without a reply.
int SgIo(TState& s, const TOpen& file, sg_io_hdr_t* h) {
  const TNode& node = *file.node;
  if (h->interface_id != 'S')
    return Fail(ENOSYS);
  if (h->cmd_len == 0 || h->cmd_len > kMaxCdbBytes || !h->cmdp)
    return Fail(EINVAL);
  const uint8_t* cdb = h->cmdp;
  const size_t length = h->cmd_len;
  // Recorded after the checks, since HexList reads as many bytes as cmd_len says.
  Record(s, "ioctl " + file.path + " SG_IO " + HexList(cdb, length));

  h->status = h->masked_status = h->msg_status = 0;
  h->sb_len_wr = 0;
  h->host_status = h->driver_status = 0;
  h->resid = static_cast<int>(h->dxfer_len);
  h->duration = 0;
  h->info = SG_INFO_OK;

  // Without this direction or without a buffer the target has no room for data, and nothing is
  // copied.
  const bool fromDevice = h->dxfer_direction == SG_DXFER_FROM_DEV && h->dxferp;
  TReply r = Answer(s, node, cdb, length, fromDevice ? h->dxfer_len : 0);
  // SG_IO sends and waits in one call, so a lost reply cannot be told from a refusal here. In
  // version 2 the first fails at the read and the second at the write.
  if (r.refused || r.noReply)
    return Fail(EIO);
  h->host_status = r.hostStatus;
  h->driver_status = r.driverStatus;
  if (r.hostStatus || r.driverStatus)
    h->info |= SG_INFO_CHECK;
  if (!r.sense.empty()) {
    h->status = r.status;
    // The masked form leaves out the lowest bit: CHECK CONDITION, 0x02, becomes 1.
    h->masked_status = static_cast<unsigned char>(r.status >> 1);
    size_t n = std::min<size_t>({r.sense.size(), h->mx_sb_len, 255});
    if (h->sbp && n)
      std::memcpy(h->sbp, r.sense.data(), n);
    h->sb_len_wr = static_cast<unsigned char>(h->sbp ? n : 0);
    h->info |= SG_INFO_CHECK;
    return 0;
  }
  size_t n = std::min<size_t>(r.data.size(), h->dxfer_len);
  if (r.hasShort)
    n = std::min<size_t>(n, r.shortCount);
  if (!fromDevice)
    n = 0;
  if (n)
    std::memcpy(h->dxferp, r.data.data(), n);
  // What was asked for less what came: 96 wanted and 36 copied leaves 60. With "short 4" it is 92.
  h->resid = static_cast<int>(h->dxfer_len - n);
  return 0;
}

// The length of a command block by its group, as the sg driver counts it.
size_t CommandSize(uint8_t opcode, bool twelveByte) {
  static const size_t kSizes[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  // Groups 6 and 7 are vendor commands whose length the opcode does not tell, so the header's flag
  // chooses 12 bytes instead of 10.
  if (opcode >= 0xc0 && twelveByte)
    return 12;
  return kSizes[opcode >> 5];
}

// sg version 2: the header and the command block in, the reply made at
// once and handed out by the next read.
ssize_t WriteRequest(TState& s, TOpen& file, const uint8_t* bytes, size_t count) {
  const TNode& node = *file.node;
  struct sg_header header;
  if (count < kSgHeaderBytes + 1) {
    Record(s, "write " + file.path + " " + std::to_string(count));
    return Fail(EIO);
  }
  // Copied out, because the caller's buffer need not be aligned for the struct.
  std::memcpy(&header, bytes, kSgHeaderBytes);
  const uint8_t* cdb = bytes + kSgHeaderBytes;
  const size_t length = CommandSize(cdb[0], header.twelve_byte);
  if (count < kSgHeaderBytes + length) {
    Record(s, "write " + file.path + " " + std::to_string(count));
    return Fail(EIO);
  }
  Record(s, "write " + file.path + " " + std::to_string(count) + " " + HexList(cdb, length));
  if (header.reply_len < 0 || static_cast<size_t>(header.reply_len) > kMaxReplyBytes)
    return Fail(ENOMEM);
  const size_t dataIn =
      static_cast<size_t>(header.reply_len) > kSgHeaderBytes ? static_cast<size_t>(header.reply_len) - kSgHeaderBytes : 0;
  TReply r = Answer(s, node, cdb, length, dataIn);
  // A refused write leaves the file's earlier reply untouched. With noReply the write succeeds,
  // and the failure shows at the read.
  if (r.refused)
    return Fail(EIO);

  struct sg_header out;
  std::memset(&out, 0, sizeof(out));
  out.pack_len = static_cast<int>(kSgHeaderBytes + dataIn);
  out.reply_len = out.pack_len;
  // Handed back unchanged so that the caller can match the reply to its request.
  out.pack_id = header.pack_id;
  out.twelve_byte = header.twelve_byte;
  out.target_status = (r.status >> 1) & 0x1f;
  out.host_status = r.hostStatus & 0xff;
  out.driver_status = r.driverStatus & 0xff;
  out.result = (r.status || r.hostStatus || r.driverStatus) ? EIO : 0;
  if (!r.sense.empty())
    std::memcpy(out.sense_buffer, r.sense.data(), std::min(r.sense.size(), sizeof(out.sense_buffer)));
  file.reply.assign(kSgHeaderBytes + dataIn, 0);
  std::memcpy(file.reply.data(), &out, kSgHeaderBytes);
  if (!r.data.empty())
    std::memcpy(file.reply.data() + kSgHeaderBytes, r.data.data(), std::min(r.data.size(), dataIn));
  file.answer = r;
  file.pending = true;
  return static_cast<ssize_t>(count);
}

// Hands out the reply that the last write prepared. Nothing waiting gives EINVAL, where a real
// read could block. What does not fit the buffer is lost.
ssize_t ReadReply(TOpen& file, void* buffer, size_t count) {
  if (!file.pending)
    return Fail(EINVAL);
  file.pending = false;
  if (file.answer.noReply)
    return Fail(EIO);
  size_t n = std::min(count, file.reply.size());
  if (file.answer.hasShort)
    n = std::min<size_t>(n, file.answer.shortCount);
  if (n)
    std::memcpy(buffer, file.reply.data(), n);
  return static_cast<ssize_t>(n);
}

bool AtaFails(const TNode& node, uint8_t command, uint8_t feature) {
  return std::find(node.ataFailures.begin(), node.ataFailures.end(), std::make_pair(command, feature)) !=
         node.ataFailures.end();
}

// Answers the drive commands that have a sector file: IDENTIFY DEVICE, and SMART read data, read
// thresholds and read log 1. Others match no entry and fail with EIO.
int DriveCommand(TState& s, const TOpen& file, uint8_t* args) {
  const TNode& node = *file.node;
  Record(s, "ioctl " + file.path + " HDIO_DRIVE_CMD " + HexList(args, 4));
  // Copied before the answer is written, because the results go into the same four bytes.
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
  // With a count of 0 the caller may have passed just the four argument bytes, so nothing is
  // written past them. Otherwise one sector is written, whatever the count.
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

// Accepts a command that has no ata line against it. The seven bytes are command, feature, sector
// count, sector, cylinder low, cylinder high and drive select.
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

// Finds the descriptor and answers by request number. The lock is held throughout, so requests
// from several threads are answered and recorded one after another.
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
    // The timeout is recorded but has no effect, as answers are made at once.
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
    // The status is the return value itself; nothing is written through arg.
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
    // Cleared first, so that fields not set below reach the caller as zeros.
    std::memset(&id, 0, sizeof(id));
    id.host_no = node.host;
    id.channel = node.channel;
    id.scsi_id = node.target;
    id.lun = node.lun;
    // The same device type that the sysfs attribute prints; 0 when there is no INQUIRY data.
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
    // Recorded by its decimal number, since there is no name for it here.
    return Fail(ENOTTY);
  }
}

} // namespace

// The entries are matched by position, so their order must follow the members of TDeviceSeam.
const TDeviceSeam kFakeSeam = {FakeOpen, FakeClose, FakeIoctl, FakeRead, FakeWrite,
                               FakeStat, FakeFstat, FakeSleep, FakeList};

// Starts over with another device set: open descriptors become invalid, scripts begin at their
// first answer and READ(10) counts at 1. The log in memory is emptied, while an existing log file
// is added to.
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
  // A copy made under the lock, so it stays as it is while more requests are recorded.
  return s.log;
}

} // namespace detail
} // namespace devseam
