// The driver's front: argument checks, every copy into caller memory, the
// request log. The answers come from the object's backend (Backend.h).

#include <mgmtdriver/SPLibrary.h>

#include <pluginsupport/ByteOrder.h>
#include <mgmtdriver/IPMIRequest.h>
#include <mgmtdriver/RequestLog.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Backend.h"

namespace NQORVTAVIX20 {

using namespace mgmtdriver;
using namespace pluginsupport;

namespace {

// Copies `length` bytes when the length is sound; false when the command
// cannot be sent as given.
bool CopyBytes(const unsigned char* from, int length, int maximum, std::vector<unsigned char>& to) {
  // The upper limit is checked first, so an oversized length is refused before the pointer
  // matters.
  if (length > maximum)
    return false;
  // Zero or a negative length counts as "no bytes" and succeeds, even with a null pointer; `to` is
  // left as it was.
  if (length <= 0)
    return true;
  if (!from)
    return false;
  to.assign(from, from + length);
  return true;
}

// Writes a passed reply into the caller's buffer; the bytes written.
int Deliver(const TSendReply& reply, unsigned char* buffer, int capacity) {
  // A claim, when there is one, sets the length, cut to the capacity; bytes the reply lacks are
  // filled with zeros. With 4 bytes, claim 10 and capacity 8, 4 bytes are copied, 4 zeroed and 8
  // returned. The callers make sure that the capacity is positive and the buffer is not null.
  long long total = reply.claim >= 0 ? reply.claim : static_cast<long long>(reply.bytes.size());
  total = std::min<long long>(total, capacity);
  const size_t given = std::min(reply.bytes.size(), static_cast<size_t>(total));
  if (given > 0)
    std::memcpy(buffer, reply.bytes.data(), given);
  if (static_cast<size_t>(total) > given)
    std::memset(buffer + given, 0, static_cast<size_t>(total) - given);
  return static_cast<int>(total);
}

// Keeps a logging failure from changing the result of an exchange that has already taken place.
void Record(const TRequestRecord& record) {
  try {
    AppendRequestLog(record);
  } catch (...) {
    // Out of memory: the exchange itself still counts.
  }
}

} // namespace

dotCmd::dotCmd(unsigned char DotCmdType, int DotCmdLength, int DotCmdDataLength, const unsigned char* DotCmd,
               const unsigned char* DotCmdData)
    : fType(DotCmdType), fSendable(true) {
  // The bytes are copied, so the caller's arrays may go away once the constructor returns. A bad
  // length is only remembered here; it shows when sendDotCommand refuses the command.
  fSendable = CopyBytes(DotCmd, DotCmdLength, kDotPathMax, fPath) &&
              CopyBytes(DotCmdData, DotCmdDataLength, kDotPathMax, fData);
  if (!fSendable) {
    // The path may already be copied when the data is refused; clearing both leaves no half-built
    // command for the log.
    fPath.clear();
    fData.clear();
  }
}

dotCmd::~dotCmd() = default;

SkarnCmd::SkarnCmd(unsigned char Length, unsigned char cmd, unsigned char expectedcmd, unsigned char checksum,
                   unsigned char* data, int cmddataLen, bool ack, bool isreadflag)
    : fLength(Length), fCmd(cmd), fExpectedCmd(expectedcmd), fChecksum(checksum), fAck(ack), fIsReadFlag(isreadflag),
      fSendable(true) {
  // Only cmddataLen decides how many bytes are copied. Length is kept as given and passed on as
  // the frame's own field, without being compared with it.
  fSendable = CopyBytes(data, cmddataLen, kSkarnDataMax, fData);
  if (!fSendable)
    fData.clear();
}

SkarnCmd::~SkarnCmd() = default;

// Lets no exception out. If the chosen backend cannot be made or asked, the absent one takes its
// place, and if that fails too fBackend stays null, which is why the methods that use it test it
// first.
SPLibrary::SPLibrary() : fIPMIDriverPresent(0) {
  try {
    fBackend = MakeBackend();
    fIPMIDriverPresent = fBackend && fBackend->IPMIDriverPresent() ? 1 : 0;
  } catch (...) {
    fIPMIDriverPresent = 0;
    try {
      fBackend = MakeAbsentBackend();
    } catch (...) {
      fBackend.reset();
    }
  }
}

SPLibrary::~SPLibrary() {
  try {
    // When the backend is a recorder, this is the moment its sp.profile is written.
    fBackend.reset();
  } catch (...) {
    // A backend's last words (a recording) must not end the caller.
  }
}

namespace {

// Probes go into the probe log, so a caller's order of probing can be seen.
void LogProbe(EProbeKind probe, bool result, int count = 0) {
  // Only discoverSPs passes a count; for the yes-or-no probes it stays 0.
  TProbeRecord record;
  record.probe = probe;
  record.result = result;
  record.count = count;
  AppendProbeLog(record);
}

// Maps the backend's probe names to those of the public log, so the two enums need not share
// values. A new EProbe needs a case here, or it is logged as eDotcommand.
EProbeKind Kind(EProbe probe) {
  switch (probe) {
  case EProbe::eDotcommand:
    return EProbeKind::eDotcommand;
  case EProbe::eSpComm:
    return EProbeKind::eSpComm;
  case EProbe::eSkarn:
    return EProbeKind::eSkarn;
  case EProbe::eWdnStop:
    return EProbeKind::eWdnStop;
  case EProbe::eZdkLibrary:
    return EProbeKind::eZdkLibrary;
  }
  return EProbeKind::eDotcommand;
}

// A missing backend or an exception reads as "no", and that answer is logged like any other.
bool AskProbe(TBackend* backend, EProbe probe) {
  bool result = false;
  try {
    result = backend && backend->Probe(probe);
  } catch (...) {
    result = false;
  }
  LogProbe(Kind(probe), result);
  return result;
}

} // namespace

// Nothing is cached in these five: each call asks the backend again and adds one entry to the
// probe log.
bool SPLibrary::isDotcommand() { return AskProbe(fBackend.get(), EProbe::eDotcommand); }
bool SPLibrary::checkSPComm() { return AskProbe(fBackend.get(), EProbe::eSpComm); }
bool SPLibrary::isSkarn() { return AskProbe(fBackend.get(), EProbe::eSkarn); }
bool SPLibrary::isWdnStop() { return AskProbe(fBackend.get(), EProbe::eWdnStop); }
bool SPLibrary::isZdklibrary() { return AskProbe(fBackend.get(), EProbe::eZdkLibrary); }

// Must not throw, since the noexcept constructor of TIPMIRequestsNotSentNotice calls it. That
// class takes one reading at its start and one at its end and works with the difference.
TIPMIRequestsNotSent SPLibrary::ipmiRequestsNotSent() {
  try {
    return IPMIRequestsNotSent();
  } catch (...) {
    return TIPMIRequestsNotSent();
  }
}

int SPLibrary::discoverSPs() {
  int count = 0;
  try {
    if (fBackend) {
      const int n = fBackend->DiscoverSPs();
      // Holds the count within 0 to 255: -1 gives 0 and 300 gives 255.
      count = n < 0 ? 0 : std::min(n, 255);
    }
  } catch (...) {
    count = 0;
  }
  LogProbe(EProbeKind::eDiscoverSPs, count > 0, count);
  return count;
}

// 0xFF stands for "no answer" when there is no backend or it throws. This question is not logged.
unsigned char SPLibrary::getskarnBoxID() {
  try {
    return fBackend ? fBackend->BoxID() : 0xFF;
  } catch (...) {
    return 0xFF;
  }
}

namespace {

// The end all three sends share: `exchange` fills the record's request
// fields, sends when the request can be sent and gives the bytes it wrote
// into the caller's buffer, nothing when the exchange did not pass. *length
// and the request log get those bytes on every path, 0 when anything throws.
template <class TExchange> bool SendAndRecord(TRequestRecord& record, int* length, TExchange exchange) {
  // Cleared before the exchange, so a caller that ignores the result does not read an old length.
  if (length)
    *length = 0;
  // Empty means failed, while 0 means passed with no bytes; a plain int could not tell the two
  // apart.
  std::optional<int> written;
  try {
    written = exchange();
  } catch (...) {
    written.reset();
  }
  const int count = written.value_or(0);
  if (length)
    *length = count;
  record.result = written.has_value();
  record.length = count;
  // Logged last, when result and length are final, so refused and failed requests are recorded
  // too.
  Record(record);
  return written.has_value();
}

} // namespace

bool SPLibrary::sendDotCommand(dotCmd* command, unsigned char* reply, int* length, int spInstance, int capacity) {
  TRequestRecord record;
  record.kind = ERequestKind::eDot;
  record.instance = spInstance;
  record.capacity = capacity;
  return SendAndRecord(record, length, [&]() -> std::optional<int> {
    // Filled in before any check, so that the log shows what was asked even when nothing is sent.
    if (command) {
      record.type = command->Type();
      record.path = command->Path();
      record.data = command->Data();
    }
    // A missing length pointer is refused as well: without it the caller could not learn how much
    // of the buffer is valid.
    if (!fBackend || !command || !command->Sendable() || !reply || !length || capacity <= 0 || spInstance < 0 ||
        spInstance > 255)
      return std::nullopt;
    TDotRequest request;
    request.instance = spInstance;
    request.type = command->Type();
    request.path = command->Path();
    request.data = command->Data();
    const TSendReply answer = fBackend->SendDot(request, capacity);
    if (!answer.passed)
      return std::nullopt;
    return Deliver(answer, reply, capacity);
  });
}

// There is no capacity argument: h8Data must have room for kSkarnReplyMax bytes, as up to that
// many may be written.
bool SPLibrary::sendSkarnCommand(SkarnCmd* command, int* length, unsigned char* h8Data) {
  TRequestRecord record;
  record.kind = ERequestKind::eSkarn;
  record.capacity = kSkarnReplyMax;
  return SendAndRecord(record, length, [&]() -> std::optional<int> {
    if (command) {
      record.type = command->Cmd();
      record.data = command->Data();
      record.frameLength = command->Length();
      record.expectedCmd = command->ExpectedCmd();
      record.checksum = command->Checksum();
      record.ack = command->Ack();
      record.readFlag = command->IsReadFlag();
    }
    if (!fBackend || !command || !command->Sendable() || !length || !h8Data)
      return std::nullopt;
    TSkarnRequest request;
    request.length = command->Length();
    request.cmd = command->Cmd();
    request.expectedCmd = command->ExpectedCmd();
    request.checksum = command->Checksum();
    request.data = command->Data();
    request.ack = command->Ack();
    request.readFlag = command->IsReadFlag();
    const TSendReply answer = fBackend->SendSkarn(request, kSkarnReplyMax);
    if (!answer.passed)
      return std::nullopt;
    return Deliver(answer, h8Data, kSkarnReplyMax);
  });
}

// The block carries the request in and the reply out, and capacity is the size of the whole block.
// On success *length counts the data bytes only, not the header in front of them. When the request
// is refused or unanswered, the block keeps the request as it was.
bool SPLibrary::sendIPMICommand(unsigned char* block, int* length, int capacity, bool flag) {
  TRequestRecord record;
  record.kind = ERequestKind::eIPMI;
  record.capacity = capacity;
  record.ack = flag;
  return SendAndRecord(record, length, [&]() -> std::optional<int> {
    // A null block or a capacity that is not positive becomes size 0, which tells the reader that
    // there are no bytes to take.
    const size_t size = block && capacity > 0 ? static_cast<size_t>(capacity) : 0;
    const uint32_t dataLength = ReadLE32(block, size, kIPMIDataCountOffset);
    // The size is tested before the header bytes are touched. The data count comes from the caller
    // and is compared as unsigned, so a huge value cannot turn negative and slip through.
    if (block && capacity >= kIPMIRequestSize) {
      record.netFn = block[2];
      record.lun = block[3];
      record.type = block[4];
      if (dataLength <= static_cast<uint32_t>(capacity - kIPMIDataOffset)) {
        record.data.assign(block + kIPMIDataOffset, block + kIPMIDataOffset + dataLength);
      }
    }
    // The order matters: the null and size tests must come before block[1] is read and before the
    // offset is subtracted from the capacity.
    if (!fBackend || !length || !block || capacity < kIPMIRequestSize || block[1] != kIPMIResponderBMC ||
        dataLength > static_cast<uint32_t>(capacity - kIPMIDataOffset))
      return std::nullopt;
    TIPMIRequest request;
    request.netFn = block[2];
    request.lun = block[3];
    request.cmd = block[4];
    // Already holds the data: the checks just passed include those under which it was copied from
    // the block.
    request.data = record.data;
    request.flag = flag;
    const int dataCapacity = capacity - kIPMIDataOffset;
    const TIPMIReply answer = fBackend->SendIPMI(request, dataCapacity);
    // Taken before the answered test, because the log line prints this reason in place of "no
    // answer".
    record.notSent = answer.notSent;
    if (!answer.answered)
      return std::nullopt;
    const int count = static_cast<int>(std::min(answer.data.size(), static_cast<size_t>(dataCapacity)));
    // The reply overwrites the request from here on. The request data was copied earlier, so
    // nothing still needs the old bytes.
    block[kIPMICompletionCodeOffset] = answer.completionCode;
    WriteLE32(block, size, kIPMIDataCountOffset, static_cast<uint32_t>(count));
    if (count > 0)
      std::memcpy(block + kIPMIDataOffset, answer.data.data(), static_cast<size_t>(count));
    return count;
  });
}

namespace {

// The lists' layout, all in list 1: a mark, the entry count (LE16), then per
// component its path bytes 0-2 and its count (LE16, two's complement).
const unsigned char kListMark[4] = {'T', 'V', 'L', '1'};
// Four mark bytes and two for the count.
const size_t kListHead = 6;
// Three path bytes and two for the count; path {1, 2, 3} with count 4 is stored as 01 02 03 04 00.
const size_t kListEntry = 5;
// Whole entries only: a list of 100 bytes would hold (100 - 6) / 5 = 18.
const size_t kListMaxEntries = (kDotCommandListSize - kListHead) / kListEntry;

} // namespace

// Each list that is given must have kDotCommandListSize bytes. All three are required for success,
// though only the first receives entries.
bool SPLibrary::buildDotCommandList(unsigned char* list1, unsigned char* list2, unsigned char* list3) {
  TRequestRecord record;
  record.kind = ERequestKind::eDotList;
  record.capacity = kDotCommandListSize;
  bool built = false;
  try {
    // Zeroing comes first, so a build that fails leaves no mark from an earlier one and a later
    // lookup does not take the old list for valid.
    for (unsigned char* list : {list1, list2, list3}) {
      if (list)
        std::memset(list, 0, kDotCommandListSize);
    }
    std::vector<TComponentCount> components;
    // A list with too many components is refused whole, not cut short.
    if (fBackend && list1 && list2 && list3 && fBackend->DotList(components) && components.size() <= kListMaxEntries) {
      std::memcpy(list1, kListMark, sizeof kListMark);
      WriteLE(list1, kDotCommandListSize, 4, 2, components.size());
      size_t at = kListHead;
      for (const TComponentCount& c : components) {
        std::memcpy(list1 + at, c.path, 3);
        WriteLE(list1, kDotCommandListSize, static_cast<long long>(at) + 3, 2, static_cast<uint16_t>(c.count));
        at += kListEntry;
      }
      built = true;
    }
  } catch (...) {
    built = false;
    // Entries may be half written when something throws; the other two lists still hold only
    // zeros.
    if (list1)
      std::memset(list1, 0, kDotCommandListSize);
  }
  record.result = built;
  Record(record);
  return built;
}

// Works from list1 alone and does not ask the backend, so buildDotCommandList has to succeed on
// that buffer first.
short SPLibrary::getComponentdotCmdList(const unsigned char* path, int pathLength, unsigned char* list1,
                                        unsigned char* /*list2*/, unsigned char* /*list3*/) {
  TRequestRecord record;
  record.kind = ERequestKind::eComponent;
  // -1 says that the path or the list is unusable; 0 says that the list is good but does not name
  // this component.
  short count = -1;
  if (path && pathLength > 0)
    record.path.assign(path, path + std::min(pathLength, 3));
  if (path && pathLength >= 3 && list1 && std::memcmp(list1, kListMark, sizeof kListMark) == 0) {
    const size_t entries = ReadLE16(list1, kDotCommandListSize, 4);
    // The count is read from caller memory, so it is checked before the loop relies on it to stay
    // inside the list.
    if (entries <= kListMaxEntries) {
      count = 0;
      for (size_t i = 0; i < entries; ++i) {
        const unsigned char* entry = list1 + kListHead + i * kListEntry;
        // Only the first three path bytes are compared, so a longer path finds its component; the
        // first match wins.
        if (std::memcmp(entry, path, 3) == 0) {
          // Undoes the two's complement form used when the list was built: FF FF reads back as -1.
          count = static_cast<short>(ReadLE16(entry, kListEntry, 3));
          break;
        }
      }
    }
  }
  record.result = count != -1;
  record.length = count;
  Record(record);
  return count;
}

} // namespace NQORVTAVIX20
