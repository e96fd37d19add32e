// Tests of the code the service-processor plug-ins share. All bytes here are
// synthetic.

#include <pluginsupport/ByteOrder.h>
#include <pluginsupport/CompletionCodes.h>
#include <pluginsupport/DotReply.h>
#include <pluginsupport/Dump.h>
#include <pluginsupport/LogFacade.h>
#include <pluginsupport/ValueText.h>

#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "testing/MachineProfile.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::pluginsupport;
using tavixtest::ItemReply;
using tavixtest::StringItemData;

namespace {

// The offsets run over both ends of the four bytes: a byte outside counts as zero while those
// inside keep their place in the value.
TEST(ByteOrder, ReadsOutsideTheBufferGiveZero) {
  const unsigned char b[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(0x0201u, ReadLE16(b, 4, 0));
  EXPECT_EQ(0x04030201u, ReadLE32(b, 4, 0));
  EXPECT_EQ(0x01020304u, ReadBE32(b, 4, 0));
  // Byte 3 is the low byte in little-endian order and the high one in big-endian order, so the
  // same 04 gives 0x0004 here and 0x0400 below.
  EXPECT_EQ(0x0004u, ReadLE16(b, 4, 3)); // half outside
  EXPECT_EQ(0x0400u, ReadBE16(b, 4, 3));
  EXPECT_EQ(0x0100u, ReadLE16(b, 4, -1)); // half before the start
  EXPECT_EQ(0u, ReadLE32(b, 4, 100));
  EXPECT_EQ(0u, ReadLE32(nullptr, 4, 0));
  // Four of the eight bytes are missing; they are the upper half in little-endian order and the
  // lower half in big-endian order.
  EXPECT_EQ(0x0000000004030201ull, ReadLE64(b, 4, 0));
  EXPECT_EQ(0x0102030400000000ull, ReadBE64(b, 4, 0));
  unsigned char w[3] = {0, 0, 0};
  // From offset 1 in a buffer of 3 there is room for the two low bytes, DD and CC; BB and AA would
  // land at 3 and 4.
  WriteLE32(w, 3, 1, 0xAABBCCDD);
  EXPECT_EQ(0xDD, w[1]);
  EXPECT_EQ(0xCC, w[2]);
}

// Each value gives the text a default-formatted stream gives it.
TEST(StreamText, WritesWhatAStreamWrites) {
  // The reference the results are compared with: a fresh stream with default settings for each
  // value.
  auto stream = [](const auto& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  };
  EXPECT_EQ(StreamText(true), "1");
  EXPECT_EQ(StreamText(false), "0");
  EXPECT_EQ(StreamText(-42), stream(-42));
  EXPECT_EQ(StreamText(static_cast<unsigned short>(65535)), stream(static_cast<unsigned short>(65535)));
  // The ends of the 64-bit ranges check the path without a stream for the sign and the full width.
  EXPECT_EQ(StreamText(std::numeric_limits<long long>::min()), stream(std::numeric_limits<long long>::min()));
  EXPECT_EQ(StreamText(std::numeric_limits<unsigned long long>::max()),
            stream(std::numeric_limits<unsigned long long>::max()));
  // Character types must stay out of the integer branch, which would write 'A' as "65" and 'z' as
  // "122".
  EXPECT_EQ(StreamText('A'), "A");
  EXPECT_EQ(StreamText(static_cast<unsigned char>('z')), "z");
  // A floating-point value has to take the stream branch too: std::to_string would give
  // "2.500000".
  EXPECT_EQ(StreamText(2.5), stream(2.5));
  EXPECT_EQ(StreamText(std::string("text")), "text");
}

TEST(Dump, Forms) {
  unsigned char b[16];
  // Multiples of 17 make both hexadecimal digits equal the index, so b[8] is 88 and b[10] is aa;
  // the last, 15 * 17 = 255, still fits a byte.
  for (int i = 0; i < 16; ++i)
    b[i] = static_cast<unsigned char>(i * 17);
  // Breaks follow the buffer index and not the count of bytes written: from 8 with breakEvery 10
  // the break stands before aa, the third byte. In the path cases the smaller of size and length
  // decides, so size 2 with length 5 gives two numbers.
  struct TCase {
    std::string got, want;
  } cases[] = {
      {HexDump(b, 16, 0, 3), "00 11 22 "},
      {HexDump(b, 16, 8, 12, 10), "88 99 \n\taa bb "},
      {HexDump(b, 16, 0, 2, 10), "\n\t00 11 "},
      {HexDump(b, 16, 14, 40), "ee ff "}, // stops at the buffer's end
      {HexDump(nullptr, 16, 0, 4), ""},
      {DecimalDump(b, 16, 0, 3), "0 17 34 "},
      {DecimalDump(b, 16, 0, 0), ""},
      {DecimalDump(b, 16, 4, 7, 5), "68 \n\t85 102 "},
      {PathText(b + 4, 3, 3), "68.85.102."},
      {PathText(b + 15, 1, 1, EPathRadix::eHex), "ff."},
      {PathText(b, 16, 0), ""},
      {PathText(b, 16, -3), ""},
      {PathText(b, 2, 5), "0.17."},
      {HexByte(10), "0a"},
      {HexByte(0x100), "100"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.want, c.got);
  // Values below 16 show the difference from HexDump: 15 is "f" in a path and would be "0f" in a
  // dump.
  const unsigned char path[] = {255, 15, 5};
  EXPECT_EQ("ff.f.5.", PathText(path, 3, 3, EPathRadix::eHex));
  EXPECT_EQ("255.15.5.", PathText(path, 3, 3));
}

// The codes sit on both edges of the table, 0xC0 and 0xD5, and just outside them, 0xBF and 0xD6.
// 0x81 is tried in both forms, and 0x80 shows that the event log form adds no other text next to
// it.
TEST(CompletionCodes, Texts) {
  struct TCase {
    unsigned code;
    ECompletionTextForm form;
    const char* text;
  } cases[] = {
      {0xC0, ECompletionTextForm::ePlain, "Node Busy."},
      {0xC1, ECompletionTextForm::ePlain, "Invalid Command."},
      {0xD5, ECompletionTextForm::ePlain,
       "Cannot execute command. Command, or request parameter(s), not supported in present state."},
      {0x81, ECompletionTextForm::ePlain, "Unknown error\n"},
      {0x81, ECompletionTextForm::eWithEventLog, "Cannot execute command, SEL erase in progress.\n"},
      {0x80, ECompletionTextForm::eWithEventLog, "Unknown error\n"},
      {0xBF, ECompletionTextForm::ePlain, "Unknown error\n"},
      {0xD6, ECompletionTextForm::ePlain, "Unknown error\n"},
  };
  // The code is printed with a failure, in decimal, so 0xC0 shows as 192.
  for (const TCase& c : cases)
    EXPECT_EQ(c.text, CompletionCodeText(c.code, c.form)) << c.code;
}

// The walk with int positions from an item's first byte.
TEST(DotItemReply, Walk) {
  // The zeros behind the items let the walk go on past the last one and still stay inside the
  // buffer.
  std::vector<unsigned char> reply(256, 0);
  const std::vector<unsigned char> items =
      ItemReply({{1, 2, {}},                             // empty flag
                 {3, 4, StringItemData(5, "AB")},        // string
                 {5, 6, {10, 1}},                        // short address
                 {7, 8, {192, 168, 0, 1, 9, 9}},         // long address
                 {9, 9, StringItemData(3, "ABCDEFG")}}); // text longer than M: not cut
  // The items start at 0, 3, 9, 14 and 23, and the walk ends at 34: each step is 3 plus the item's
  // data length, and a string's length is its characters plus one for M.
  std::copy(items.begin(), items.end(), reply.begin());
  TDotItemReply walk(reply.data(), reply.size());
  long long p = 0;
  EXPECT_EQ("Disabled", walk.Text(p, EDotItemForm::eFlag));
  EXPECT_EQ(1, walk.Header(p).vectorId1);
  p = walk.Next(p);
  EXPECT_EQ(3, p);
  EXPECT_EQ(5, walk.Header(p).maxLength);
  EXPECT_EQ("AB", walk.Text(p, EDotItemForm::eString));
  p = walk.Next(p);
  EXPECT_EQ("10.1.0.0", walk.Text(p, EDotItemForm::eAddress));
  p = walk.Next(p);
  EXPECT_EQ("192.168.0.1", walk.Text(p, EDotItemForm::eAddress));
  p = walk.Next(p);
  EXPECT_EQ("ABCDEFG", walk.Text(p, EDotItemForm::eString));
  p = walk.Next(p);
  // Past the reply: missing items read as zeros.
  EXPECT_EQ("", walk.Text(p, EDotItemForm::eString));
  EXPECT_EQ("0.0.0.0", walk.Text(p, EDotItemForm::eAddress));
  // A zero length still moves on by the three bytes of ids and length, so a walk over zeros does
  // not stand still.
  EXPECT_EQ(p + 3, walk.Next(p));
  // An item reaching past the buffer reads zeros there, never outside.
  std::vector<unsigned char> tail{0, 0, 200, 7, 'X'};
  TDotItemReply cut(tail.data(), tail.size());
  // The data is 7, 'X' and 198 zeros; the string form skips the 7 as M and stops at the first
  // zero.
  EXPECT_EQ("X", cut.Text(0, EDotItemForm::eString));
  EXPECT_EQ(200u, cut.Data(0).size());
}

// The walk with positions at the data-length byte (synthetic replies).
TEST(DotItemReply8, Walk) {
  std::vector<unsigned char> reply(350, 0);
  const std::vector<unsigned char> items = ItemReply({{7, 3, {1}},
                                                      {2, 5, StringItemData(10, "ABCDE")},
                                                      {2, 5, StringItemData(3, "ABCDE")},
                                                      {0, 0, {}},
                                                      {1, 1, StringItemData(20, "ABCDE")},
                                                      {9, 9, {}}});
  std::copy(items.begin(), items.end(), reply.begin());
  TDotItemReply8 walk(reply.data(), reply.size());
  // The first length byte stands behind the two ids, at 2. The later positions are 6, 15, 24 and
  // 27, each the last one plus its data length plus 3.
  long long p = TDotItemReply8::kFirst;
  EXPECT_EQ(7, walk.Header(p).vectorId1);
  EXPECT_EQ(3, walk.Header(p).vectorId2);
  EXPECT_EQ(std::vector<unsigned char>{1}, walk.Data(p));
  p = walk.Next(p);
  EXPECT_EQ(6, p);
  EXPECT_EQ("ABCDE", walk.Text(p));
  p = walk.Next(p);
  EXPECT_EQ("ABC", walk.Text(p)); // cut by M
  p = walk.Next(p);
  EXPECT_EQ("", walk.Text(p)); // D = 0
  const long long afterEmpty = walk.Next(p);
  EXPECT_EQ(p + 3, afterEmpty);
  p = afterEmpty;
  EXPECT_EQ("ABCDE", walk.Text(p)); // the next vector id is not part of it
  // Positions grow past 255 (no wrap back to the reply's start); bytes
  // before the start and past the end read as zeros.
  std::vector<unsigned char> wide(350, 0);
  // An item with its length byte at 250 and 10 data bytes puts the next ids at 261 and 262 and the
  // next length at 263; a position kept in 8 bits would come out as 7.
  wide[0] = 0xAA;
  wide[250] = 10;
  wide[261] = 0x11;
  wide[262] = 0x22;
  wide[263] = 4;
  TDotItemReply8 w(wide.data(), wide.size());
  EXPECT_EQ(263, w.Next(250));
  EXPECT_EQ(0x11, w.Header(263).vectorId1);
  EXPECT_EQ(0x22, w.Header(263).vectorId2);
  EXPECT_EQ(4, w.Header(263).dataLength);
  EXPECT_EQ(0, w.Header(1).vectorId1);    // byte -1
  EXPECT_EQ(0xAA, w.Header(1).vectorId2); // byte 0
  EXPECT_EQ(0, w.Header(350).dataLength); // past the end
  EXPECT_EQ(353, w.Next(350));
  // Data past the end of a short buffer reads as zeros.
  std::vector<unsigned char> shortBuffer{0, 0, 255, 1};
  TDotItemReply8 s(shortBuffer.data(), shortBuffer.size());
  const std::vector<unsigned char> data = s.Data(2);
  // ASSERT leaves the test on a wrong size, before the elements below are read.
  ASSERT_EQ(255u, data.size());
  EXPECT_EQ(1, data[0]);
  EXPECT_EQ(0, data[1]);
  // Copies into a caller's buffer: cleared first, cut at its end.
  unsigned char out[8];
  // A fill other than zero makes it visible that the copy clears the bytes behind the text.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(3u, walk.CopyText(15, out, sizeof out)); // "ABC", cut by M
  // The explicit length 8 keeps the zeros in both strings; without it they would end at the first
  // zero and the cleared tail would go unchecked.
  EXPECT_EQ(std::string("ABC\0\0\0\0\0", 8), std::string(reinterpret_cast<char*>(out), 8));
  // CopyData ignores M, which is 3 here, and copies the whole data, so 'E' arrives at index 5,
  // where CopyText above stopped after "ABC".
  EXPECT_EQ(6u, walk.CopyData(15, out, sizeof out)); // M and the five characters
  EXPECT_EQ(3, out[0]);
  EXPECT_EQ('E', out[5]);
  EXPECT_EQ(0, out[6]);
  EXPECT_EQ(8u, s.CopyData(2, out, sizeof out)); // L = 255, cut at the buffer
  EXPECT_EQ(1, out[0]);
  // out[0] still holds 1 from the copy before, so the zero expected next proves that the buffer is
  // cleared even when nothing is copied.
  EXPECT_EQ(0u, walk.CopyText(24, out, sizeof out)); // D = 0
  EXPECT_EQ(0, out[0]);
  // A null target returns 0 before the clearing, whatever size is given with it.
  EXPECT_EQ(0u, walk.CopyData(2, nullptr, 4));
}

TEST(LogFacade, DropsEmptyTextsAndWhatTheCallerDrops) {
  TLogger::Initialize();
  ILogger* log = TRootObject::GetCoreLogger();
  // The logger outlives this test, so its level is kept here and put back at the end.
  const int level = log->GetLogLevel();
  log->SetLogLevel(ILogger::eVerbose);
  // Earlier entries are released so that the count of 2 below covers this test's texts alone.
  log->ReleaseLogEntries();
  WriteFacadeLog("", ILogger::eError);
  WriteFacadeLog("", ILogger::eHeavyHitter);
  WriteFacadeLog("dropped", ILogger::eStatus, true);
  // A single blank is not empty and must get through unchanged, as must the line feed in the next
  // text.
  WriteFacadeLog(" ", ILogger::eVerbose);
  WriteFacadeLog("finding\n", ILogger::eHeavyHitter);
  const auto& entries = log->GetLogEntries();
  // Two of the five texts remain. The check must stop the test on failure, because front and back
  // need a filled container.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(" ", entries.front().message);
  EXPECT_EQ(ILogger::eVerbose, entries.front().severity);
  EXPECT_EQ("finding\n", entries.back().message);
  EXPECT_EQ(ILogger::eHeavyHitter, entries.back().severity);
  log->ReleaseLogEntries();
  log->SetLogLevel(level);
}

} // namespace
