#pragma once
// The fake device target's inner parts, shared by its files: the device
// set as read into memory (DeviceSetParse.cpp), the file calls
// (FakeFiles.cpp), and the SCSI (FakeScsi.cpp) and ATA (FakeAta.cpp)
// targets that answer a node's commands.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <devseam/DeviceSeam.h>

namespace devseam {
namespace detail {

using Bytes = std::vector<uint8_t>;

const int kDefaultSgVersion = 30536;
const size_t kMaxCdbBytes = 16;
const size_t kMaxMediumBytes = size_t(1) << 32; // a dual-layer disc and some

enum class EAction { kOk, kRefuse, kCheck, kShort, kHost, kDriver, kNoReply };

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
  bool hasCapacity = false, hasToc = false;
  Bytes capacity, toc;
  std::string medium; // path of medium.img, "" when the node has none
  unsigned long long mediumBytes = 0;
  std::vector<std::pair<unsigned long long, size_t>> flips; // n-th READ(10), byte offset
  bool hasRdev = false, rdevBlock = false;
  unsigned rdevMajor = 0, rdevMinor = 0;
  enum EIoctlAnswer { kUnset, kAnswer, kFail };
  EIoctlAnswer eject = kUnset, discStatus = kUnset, tocHeader = kUnset;
  int discStatusValue = 0;
  uint8_t tocFirst = 0, tocLast = 0;
};

// The answer to one command, for SG_IO and for the sg version 2 transport.
struct TReply {
  bool refused = false; // the transport fails with EIO
  bool noReply = false; // accepted, but the reply never comes (v2 read: EIO)
  bool hasShort = false;
  unsigned shortCount = 0;
  unsigned short hostStatus = 0, driverStatus = 0;
  uint8_t status = 0; // SCSI status byte
  Bytes sense;
  Bytes data; // data-in, already cut to what the command allows
};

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

// One node directory of the set: its number and what its files say; the
// node is empty when one of its files is wrong (the node exists but does
// not open).
struct TSetNode {
  int index = 0;
  std::shared_ptr<const TNode> node;
};

// The node directories of a set by name, each read once.
typedef std::map<std::string, TSetNode> TSetNodes;

struct TState {
  std::mutex lock;
  std::string directory;
  std::string logFile;
  int logFd = -1; // logFile opened for appending at the first request
  // The in-process log: the latest requests' texts (at most about
  // kMaxRequestLogBytes), each ended by a NUL byte (no path or request text
  // holds one). One string grows where a vector of strings would allocate
  // per request.
  std::string log;
  bool loaded = false; // nodes holds the set in `directory`
  TSetNodes nodes;
  std::map<int, TOpen> open;
  int nextDescriptor = 0;
  std::map<std::string, std::map<std::string, size_t>> cursors; // node -> script -> next attempt
};

TState& State();
void Record(TState& s, const std::string& text);
int Fail(int error);
std::string HexList(const uint8_t* bytes, size_t count);
Bytes FixedSense(uint8_t key, uint8_t asc, uint8_t ascq);

// "sg" or "hd", then digits or one letter a-z. Gives the node name and its number.
bool NodeName(const std::string& tail, bool sgOnly, bool digitsOnly, int& index);

// Every node directory of the set in `directory` ("" = none), read at once.
// A wrong file is said once: at Error in the log with its reason, and on the
// console naming the file, its line and the device left out.
TSetNodes ReadDeviceSet(const std::string& directory);

// The SCSI target: SG_IO, and the sg version 2 transport's write and read.
int SgIo(TState& s, const TOpen& file, sg_io_hdr_t* h);
ssize_t WriteRequest(TState& s, TOpen& file, const uint8_t* bytes, size_t count);
ssize_t ReadReply(TOpen& file, void* buffer, size_t count);

// The ATA target: HDIO_DRIVE_CMD and HDIO_DRIVE_TASK.
int DriveCommand(TState& s, const TOpen& file, uint8_t* args);
int DriveTask(TState& s, const TOpen& file, uint8_t* task);

} // namespace detail
} // namespace devseam
