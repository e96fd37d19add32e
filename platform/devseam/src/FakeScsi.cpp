// The fake device target's SCSI target: a node's commands answered from its
// byte files and scripted answers, through SG_IO and the sg version 2
// transport.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <tavixcore/FileIO.h>
#include "FakeTargetImpl.h"

namespace devseam {
namespace detail {
namespace {

// The command block of a version 2 write and the data of its reply both start right after this
// header, 36 bytes on Linux.
const size_t kSgHeaderBytes = sizeof(struct sg_header);
const size_t kMaxReplyBytes = 1 << 20; // far above what the sg driver takes in one reply
const size_t kDefaultBlockBytes = 2048;
const uint8_t kStatusCheckCondition = 0x02;
const uint8_t kDriverSense = 0x08; // the kernel's DRIVER_SENSE

// Picks the scripted answer for a command, or null when no prefix matches and the built-in answer
// applies. The longest match wins, so a script for 12 01 goes before one for 12. The cursor is
// kept in TState, not in the node, because a node is read again at open and a retry after
// reopening must still get the next answer.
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
  // The last action repeats once the list is used up. With check then ok, the cursor goes 0, 1, 2
  // and stays there, which gives actions 0, 1, 1.
  const TAction* a = &best->actions[std::min(cursor, best->actions.size() - 1)];
  if (cursor < best->actions.size())
    ++cursor;
  return a;
}

// Bytes of a file at an offset; false when they cannot be read. The image
// is opened the checked way on every read: what was a regular file when the
// set was read may since have been replaced by something else.
bool ReadAt(const std::string& path, unsigned long long offset, uint8_t* out, size_t count) {
  NQORVTAVIX20::TReadableFile image;
  // The offset is tested first, so that the unsigned subtraction cannot wrap when it lies past the
  // end of the image.
  if (!image.Open(path, kMaxMediumBytes) || offset > image.Size() || count > image.Size() - offset)
    return false;
  size_t got = 0;
  while (got < count) {
    // pread may return fewer bytes than asked, so the loop goes on from got. An interrupted call
    // is tried again; 0 means the file ended early and counts as a failure.
    const ssize_t n = ::pread(image.Fd(), out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Reads a big-endian field, the byte order of SCSI blocks: 00 00 08 00 gives 2048.
unsigned long long Big(const uint8_t* b, size_t count) {
  unsigned long long v = 0;
  for (size_t i = 0; i < count; ++i)
    v = v << 8 | b[i];
  return v;
}

// READ(10) from medium.img, in blocks of the length capacity.hex gives.
void ReadBlocks(TState& s, const TNode& node, const uint8_t* cdb, size_t dataIn, TReply& r) {
  // Counted before the checks below, so a READ(10) that ends in an error still uses up a number
  // that flip lines refer to.
  size_t& count = s.cursors[node.name]["#read10"];
  ++count;
  if (node.medium.empty()) {
    r.sense = FixedSense(0x02, 0x3a, 0x00);
    return;
  }
  unsigned long long block = kDefaultBlockBytes;
  if (node.hasCapacity && node.capacity.size() >= 8) {
    unsigned long long b = Big(&node.capacity[4], 4);
    if (b > 0 && b <= 65536)
      block = b;
  }
  const unsigned long long address = Big(cdb + 2, 4), blocks = Big(cdb + 7, 2);
  // The product fits easily: a 32-bit address times at most 65536 stays below 2^48.
  const unsigned long long start = address * block;
  if (start >= node.mediumBytes) {
    r.sense = FixedSense(0x05, 0x21, 0x00); // logical block address out of range
    return;
  }
  const size_t wanted = static_cast<size_t>(std::min<unsigned long long>({blocks * block, dataIn, kMaxReplyBytes}));
  r.data.assign(wanted, 0);
  // The part of the reply that the image can fill. With 5000 bytes and 2048-byte blocks, a read of
  // block 2 starts at 4096, so 904 bytes come from the file and the other 1144 stay zero.
  const size_t present = static_cast<size_t>(std::min<unsigned long long>(wanted, node.mediumBytes - start));
  if (present && !ReadAt(node.medium, start, r.data.data(), present)) {
    r.data.clear();
    r.sense = FixedSense(0x03, 0x11, 0x00); // unrecovered read error
    return;
  }
  for (const auto& flip : node.flips)
    if (flip.first == count && flip.second < r.data.size())
      r.data[flip.second] = static_cast<uint8_t>(~r.data[flip.second]);
}

// The target's answer to one command block with room for `dataIn` bytes.
TReply Answer(TState& s, const TNode& node, const uint8_t* cdb, size_t length, size_t dataIn) {
  TReply r;
  // A default action is kOk, so a command without a script takes the same path as one scripted ok.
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
  // A scripted check comes before the opcode tests, so it replaces the built-in answer for
  // whatever command its prefix matches.
  if (answer.kind == EAction::kCheck) {
    r.sense = answer.sense;
  } else if (cdb[0] == 0x12) {
    if (!node.hasInquiry || length < 6 || (cdb[1] & 0x01))
      r.sense = FixedSense(0x05, 0x24, 0x00);
    data = &node.inquiry;
    allowed = length >= 5 ? (static_cast<size_t>(cdb[3]) << 8 | cdb[4]) : 0;
  } else if (cdb[0] == 0x4d) {
    static const uint8_t kShape[10] = {0x4d, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00};
    // LOG SENSE must ask for cumulative values, 01 in the top two bits of byte 2. The page code
    // and the allocation length, bytes 7 and 8, are free; the other bytes must equal kShape.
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
    allowed = 8;
  } else if (cdb[0] == 0x43 && length == 10) {
    if (!node.hasToc)
      r.sense = FixedSense(0x02, 0x3a, 0x00);
    data = &node.toc;
    allowed = allocation10;
  } else if (cdb[0] == 0x28 && length == 10) {
    ReadBlocks(s, node, cdb, dataIn, r);
  } else {
    r.sense = FixedSense(0x05, 0x20, 0x00);
  }
  // Sense wins over data: a branch above may have set both, and a CHECK CONDITION goes out without
  // data-in. The host status stays 0 unless the script gave one with its check.
  if (!r.sense.empty()) {
    r.data.clear();
    r.status = kStatusCheckCondition;
    r.driverStatus = kDriverSense;
    r.hostStatus = static_cast<unsigned short>(answer.kind == EAction::kCheck ? answer.number : 0);
    return r;
  }
  if (data)
    r.data.assign(data->begin(),
                  data->begin() + static_cast<std::ptrdiff_t>(std::min({data->size(), allowed, dataIn})));
  if (r.data.size() > dataIn)
    r.data.resize(dataIn);
  if (answer.kind == EAction::kShort) {
    r.hasShort = true;
    r.shortCount = answer.number;
  }
  return r;
}

// The length of a command block by its group, as the sg driver counts it.
size_t CommandSize(uint8_t opcode, bool twelveByte) {
  // Indexed by the top three bits of the opcode: 0x12 is group 0 with 6 bytes, 0x28 group 1 with
  // 10, 0xa8 group 5 with 12.
  static const size_t kSizes[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  if (opcode >= 0xc0 && twelveByte)
    return 12;
  return kSizes[opcode >> 5];
}

} // namespace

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
  // Until data is copied, the whole buffer counts as not transferred. The refused and sense
  // returns below rely on this value.
  h->resid = static_cast<int>(h->dxfer_len);
  h->duration = 0;
  h->info = SG_INFO_OK;

  const bool fromDevice = h->dxfer_direction == SG_DXFER_FROM_DEV && h->dxferp;
  TReply r = Answer(s, node, cdb, length, fromDevice ? h->dxfer_len : 0);
  if (r.refused || r.noReply)
    return Fail(EIO);
  h->host_status = r.hostStatus;
  h->driver_status = r.driverStatus;
  if (r.hostStatus || r.driverStatus)
    h->info |= SG_INFO_CHECK;
  if (!r.sense.empty()) {
    h->status = r.status;
    h->masked_status = static_cast<unsigned char>(r.status >> 1);
    // The sense is cut to the caller's buffer, and to 255 because sb_len_wr is one byte.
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
  h->resid = static_cast<int>(h->dxfer_len - n);
  return 0;
}

// sg version 2: the header and the command block in, the reply made at
// once and handed out by the next read.
ssize_t WriteRequest(TState& s, TOpen& file, const uint8_t* bytes, size_t count) {
  const TNode& node = *file.node;
  struct sg_header header;
  // One byte past the header is needed here, as the opcode decides how long the command block must
  // be.
  if (count < kSgHeaderBytes + 1) {
    Record(s, "write " + file.path + " " + std::to_string(count));
    return Fail(EIO);
  }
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
  // reply_len counts the header too: 132 leaves room for 96 data bytes, and a value of 36 or less
  // leaves none.
  const size_t dataIn = static_cast<size_t>(header.reply_len) > kSgHeaderBytes
                            ? static_cast<size_t>(header.reply_len) - kSgHeaderBytes
                            : 0;
  TReply r = Answer(s, node, cdb, length, dataIn);
  if (r.refused)
    return Fail(EIO);

  struct sg_header out;
  std::memset(&out, 0, sizeof(out));
  out.pack_len = static_cast<int>(kSgHeaderBytes + dataIn);
  out.reply_len = out.pack_len;
  out.pack_id = header.pack_id;
  out.twelve_byte = header.twelve_byte;
  out.target_status = (r.status >> 1) & 0x1f;
  out.host_status = r.hostStatus & 0xff;
  out.driver_status = r.driverStatus & 0xff;
  out.result = (r.status || r.hostStatus || r.driverStatus) ? EIO : 0;
  if (!r.sense.empty())
    std::memcpy(out.sense_buffer, r.sense.data(), std::min(r.sense.size(), sizeof(out.sense_buffer)));
  // The reply has its full length even when the target gave less data; the rest is zeros.
  file.reply.assign(kSgHeaderBytes + dataIn, 0);
  std::memcpy(file.reply.data(), &out, kSgHeaderBytes);
  if (!r.data.empty())
    std::memcpy(file.reply.data() + kSgHeaderBytes, r.data.data(), std::min(r.data.size(), dataIn));
  // The answer is kept beside the reply because ReadReply needs its noReply and short count. A
  // second write before the read replaces both.
  file.answer = r;
  file.pending = true;
  return static_cast<ssize_t>(count);
}

ssize_t ReadReply(TOpen& file, void* buffer, size_t count) {
  if (!file.pending)
    return Fail(EINVAL);
  // Cleared before the outcome is known, so one write serves one read: a failed or partial read
  // cannot be repeated, and the next one gets EINVAL.
  file.pending = false;
  if (file.answer.noReply)
    return Fail(EIO);
  size_t n = std::min(count, file.reply.size());
  // Here the short count covers header and data together, while in SgIo it limits the data alone.
  if (file.answer.hasShort)
    n = std::min<size_t>(n, file.answer.shortCount);
  if (n)
    std::memcpy(buffer, file.reply.data(), n);
  return static_cast<ssize_t>(n);
}

} // namespace detail
} // namespace devseam
