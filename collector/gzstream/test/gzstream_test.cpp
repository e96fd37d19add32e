/*
 * Exercises the gzip streams on real files in a temporary directory and checks the results with
 * zlib directly. Calls to gzwrite and gzread made by the buffer pass through wrappers that log the
 * requested lengths in gWrites and gReads, which the fixture empties before each test. The helpers
 * call the real functions, so preparing or checking a file leaves the logs alone. Write failures
 * are provoked with /dev/full, which opens normally but refuses every write for lack of space.
 */
#include "gzstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "testing/TempDir.h"

// The buffer's calls into zlib are redirected here at link time
// (-Wl,--wrap), so the tests see exactly which blocks reach zlib.
namespace {
std::vector<unsigned> gWrites;
std::vector<unsigned> gReads;
} // namespace

extern "C" {
// With --wrap the linker sends references to gzwrite to __wrap_gzwrite and resolves __real_gzwrite
// to zlib's own function. C linkage is needed so that these names match unmangled.
int __real_gzwrite(gzFile file, voidpc buf, unsigned len);
int __real_gzread(gzFile file, voidp buf, unsigned len);

int __wrap_gzwrite(gzFile file, voidpc buf, unsigned len) {
  // Logged before the call, so a write that zlib refuses is counted as well.
  gWrites.push_back(len);
  return __real_gzwrite(file, buf, len);
}
int __wrap_gzread(gzFile file, voidp buf, unsigned len) {
  gReads.push_back(len);
  return __real_gzread(file, buf, len);
}
}

namespace {

using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

// Decompresses a gzip file with zlib alone; "<unreadable>" when zlib fails.
std::string GunzipFile(const std::string& path) {
  // zlib passes a file without a gzip header through unchanged, so equal text alone does not prove
  // that the file is compressed.
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file)
    return "<unreadable>";
  std::string text;
  char block[4096];
  int n;
  while ((n = __real_gzread(file, block, sizeof block)) > 0)
    text.append(block, n);
  const int closed = gzclose(file);
  // A negative count is a read error; a failing gzclose also catches a file that stops in the
  // middle of its gzip data.
  if (n < 0 || closed != Z_OK)
    return "<unreadable>";
  return text;
}

// ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// test that called it.
void GzipFile(const std::string& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!text.empty()) {
    ASSERT_EQ(__real_gzwrite(file, text.data(), text.size()), (int)text.size());
  }
  ASSERT_EQ(gzclose(file), Z_OK);
}

// Bytes that deflate cannot shrink, the same on every run.
std::string NoiseBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 0x12345678u;
  for (auto& b : bytes) {
    // The unsigned arithmetic wraps modulo 2^32, which is well defined. The top eight bits are
    // taken because the low bits of such a generator repeat quickly; with an odd factor and
    // increment the lowest one merely alternates.
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

class GzStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    gWrites.clear();
    gReads.clear();
  }
  TempDir fDir;
  // Built from fDir, so it must be declared after it: members are initialized in declaration
  // order.
  std::string fPath = fDir.file("out.xml.gz");
};

// --- Writing -----------------------------------------------------------------

struct TRoundTripCase {
  const char* name;
  std::string text;
};

class GzRoundTripTest : public GzStreamTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(GzRoundTripTest, WrittenTextDecompressesUnchanged) {
  const std::string& text = GetParam().text;
  {
    // Passing binary alone replaces the default out flag; the stream adds it back.
    gzofstream out(fPath.c_str(), std::ios::binary);
    ASSERT_FALSE(out.fail());
    out << text;
    out.close();
    EXPECT_TRUE(out.good());
  }
  const std::string raw = ReadFile(fPath);
  ASSERT_GE(raw.size(), 2u);
  // These two bytes open every gzip member. Checking them shows that the data was really
  // compressed, which GunzipFile would not notice. They are there for the empty text too, since
  // closing writes a header and trailer even without any gzwrite.
  EXPECT_EQ((unsigned char)raw[0], 0x1f);
  EXPECT_EQ((unsigned char)raw[1], 0x8b);
  EXPECT_EQ(GunzipFile(fPath), text);
}

// The sizes sit on the buffer's edges: 8191 characters fill the put area and go out at close,
// while 8192 also use the spare byte and go out at once. The explicit length 7 keeps the text from
// ending at its zero byte, and its 0xff must not be mistaken for eof.
INSTANTIATE_TEST_SUITE_P(Texts, GzRoundTripTest,
                         ::testing::Values(TRoundTripCase{"Empty", ""}, TRoundTripCase{"OneLine", "<CIM>\n"},
                                           TRoundTripCase{"ControlAndHighBytes", std::string("a\0b\x7f\x80\xff\n", 7)},
                                           TRoundTripCase{"ExactlyOnePutArea", std::string(8191, 'x')},
                                           TRoundTripCase{"ExactlyOneBuffer", std::string(8192, 'y')},
                                           TRoundTripCase{"SeveralBuffers", NoiseBytes(3 * 8192 + 17)}),
                         [](const ::testing::TestParamInfo<TRoundTripCase>& info) { return info.param.name; });

TEST_F(GzStreamTest, PutAreaOverflowsAsOneBlockOfTheWholeBuffer) {
  gzofstream out(fPath.c_str(), std::ios::binary);
  ASSERT_TRUE(out.good());
  for (int i = 0; i < 8191; ++i)
    out.put('a');
  // 8191 characters just fill the put area; the next one finds it full and triggers the write.
  EXPECT_TRUE(gWrites.empty());
  out.put('b');
  EXPECT_EQ(gWrites, std::vector<unsigned>({8192}));
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(GunzipFile(fPath), std::string(8191, 'a') + "b");
}

TEST_F(GzStreamTest, FlushHandsOnlyThePendingBytesToZlib) {
  gzofstream out(fPath.c_str(), std::ios::binary);
  out.flush();
  EXPECT_TRUE(gWrites.empty()) << "nothing pending, nothing written";
  EXPECT_TRUE(out.good());

  out << "<CIM CIMVERSION=\"2.8\">" << std::endl;
  out << "</CIM>" << std::endl;
  // The first line has 22 characters and the second 6; each endl adds a newline and flushes, which
  // gives 23 and 7.
  EXPECT_EQ(gWrites, std::vector<unsigned>({23, 7}));
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(GunzipFile(fPath), "<CIM CIMVERSION=\"2.8\">\n</CIM>\n");
}

TEST_F(GzStreamTest, BlockWriteLargerThanTheBufferGoesOutInWholeBuffers) {
  const std::string data = NoiseBytes(20000);
  gzofstream out(fPath.c_str(), std::ios::binary);
  out.write(data.data(), data.size());
  // Of the 20000 bytes, 16384 leave in two full blocks. The remaining 3616 fit in the put area and
  // wait for close().
  EXPECT_EQ(gWrites, std::vector<unsigned>({8192, 8192}));
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(gWrites, std::vector<unsigned>({8192, 8192, 20000 - 2 * 8192}));
  EXPECT_EQ(GunzipFile(fPath), data);
}

TEST_F(GzStreamTest, UnbufferedWritesEachCharacterByItself) {
  gzofstream out(fPath.c_str(), std::ios::binary);
  // A null buffer leaves no put area, so each character goes through overflow into its own
  // gzwrite.
  ASSERT_NE(out.rdbuf()->pubsetbuf(nullptr, 0), nullptr);
  out << "abc";
  EXPECT_EQ(gWrites, std::vector<unsigned>({1, 1, 1}));
  out.close();
  EXPECT_TRUE(out.good());
  // The unbuffered state lasts over a close and the next open.
  gWrites.clear();
  out.open(fPath.c_str(), std::ios::binary);
  out << "xy";
  // Closing stored a buffer size of 0 for the unbuffered state, so reopening again gives a single
  // byte without a put area.
  EXPECT_EQ(gWrites, std::vector<unsigned>({1, 1}));
  out.close();
  EXPECT_EQ(GunzipFile(fPath), "xy");
}

TEST_F(GzStreamTest, CallersBufferIsUsedAndNeverFreed) {
  // Declared outside the block so that it outlives the stream. The vector frees this memory
  // itself, so a delete in the stream buffer would free it twice.
  std::vector<char> buffer(5);
  {
    gzofstream out(fPath.c_str(), std::ios::binary);
    ASSERT_NE(out.rdbuf()->pubsetbuf(buffer.data(), buffer.size()), nullptr);
    out << "0123456789";
    // A put area of four bytes: each fifth character carries the block out.
    EXPECT_EQ(gWrites, std::vector<unsigned>({5, 5}));
    out.close();
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(GunzipFile(fPath), "0123456789");
}

TEST_F(GzStreamTest, SetbufWritesThePendingBytesFirst) {
  gzofstream out(fPath.c_str(), std::ios::binary);
  out << "pending";
  EXPECT_TRUE(gWrites.empty());
  ASSERT_NE(out.rdbuf()->pubsetbuf(nullptr, 0), nullptr);
  // The seven characters of "pending" are written out by setbuf before the old buffer is given up.
  EXPECT_EQ(gWrites, std::vector<unsigned>({7}));
  out.close();
  EXPECT_EQ(GunzipFile(fPath), "pending");
}

// --- Open modes --------------------------------------------------------------

struct TModeCase {
  const char* name;
  std::ios_base::openmode mode;
  bool opens;
  const char* expected; // file contents after "old" was there and "new" was written
};

class GzOutputModeTest : public GzStreamTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(GzOutputModeTest, ModeChoosesTruncateAppendOrRefusal) {
  GzipFile(fPath, "old");
  gzofstream out(fPath.c_str(), GetParam().mode);
  // A refused mode is rejected before gzopen is called, so the existing file is not truncated and
  // still reads "old".
  EXPECT_EQ(out.fail(), !GetParam().opens);
  EXPECT_EQ(out.is_open(), GetParam().opens);
  if (GetParam().opens) {
    out << "new";
    out.close();
    EXPECT_TRUE(out.good());
  }
  // zlib reads appended gzip members as one stream.
  EXPECT_EQ(GunzipFile(fPath), GetParam().expected);
}

const std::ios_base::openmode kIn = std::ios::in, kOut = std::ios::out, kTrunc = std::ios::trunc, kApp = std::ios::app,
                              kBin = std::ios::binary, kAte = std::ios::ate;

// The stream adds out to each mode, so kIn | kBin becomes input and output together and is
// refused. The ate flag is not looked at, so AtEndHasNoEffect truncates like Plain.
INSTANTIATE_TEST_SUITE_P(Modes, GzOutputModeTest,
                         ::testing::Values(TModeCase{"Plain", kOut, true, "new"},
                                           TModeCase{"Binary", kBin, true, "new"},
                                           TModeCase{"Truncate", kTrunc, true, "new"},
                                           TModeCase{"TruncateBinary", kTrunc | kBin, true, "new"},
                                           TModeCase{"AtEndHasNoEffect", kAte | kBin, true, "new"},
                                           TModeCase{"Append", kApp, true, "oldnew"},
                                           TModeCase{"AppendBinary", kApp | kBin, true, "oldnew"},
                                           TModeCase{"TruncateAndAppend", kTrunc | kApp, false, "old"},
                                           TModeCase{"InputAndOutput", kIn | kBin, false, "old"}),
                         [](const ::testing::TestParamInfo<TModeCase>& info) { return info.param.name; });

struct TInputModeCase {
  const char* name;
  std::ios_base::openmode mode;
  bool opens;
};

class GzInputModeTest : public GzStreamTest, public ::testing::WithParamInterface<TInputModeCase> {};

TEST_P(GzInputModeTest, OnlyPlainReadModesOpen) {
  GzipFile(fPath, "text");
  gzifstream in(fPath.c_str(), GetParam().mode);
  // The mirror image of the output cases: in is added to each mode, so Output asks for both
  // directions, while Truncate and Append match none of the read combinations.
  EXPECT_EQ(in.fail(), !GetParam().opens);
  if (GetParam().opens) {
    std::string word;
    in >> word;
    EXPECT_EQ(word, "text");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, GzInputModeTest,
                         ::testing::Values(TInputModeCase{"Plain", kIn, true}, TInputModeCase{"Binary", kBin, true},
                                           TInputModeCase{"Truncate", kTrunc, false},
                                           TInputModeCase{"Append", kApp, false},
                                           TInputModeCase{"Output", kOut, false}),
                         [](const ::testing::TestParamInfo<TInputModeCase>& info) { return info.param.name; });

TEST_F(GzStreamTest, OpeningAnOpenStreamFailsAndKeepsTheFirstFile) {
  const std::string second = fDir.file("second.gz");
  gzofstream out(fPath.c_str(), std::ios::binary);
  // Refused because a file is already open, before the second path is touched.
  out.open(second.c_str(), std::ios::binary);
  EXPECT_TRUE(out.fail());
  EXPECT_TRUE(out.is_open());
  // The failed open set the fail flag, and an ostream writes nothing while it is set. Without this
  // line "first" would be lost.
  out.clear();
  out << "first";
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(GunzipFile(fPath), "first");
  EXPECT_EQ(ReadFile(second), "");
}

TEST_F(GzStreamTest, ClosingAClosedStreamSetsFail) {
  gzofstream out;
  // An ostream built on a null buffer starts out bad; installing the member buffer in the
  // constructor clears that.
  EXPECT_TRUE(out.good());
  out.close();
  EXPECT_TRUE(out.fail());

  gzifstream in;
  in.close();
  EXPECT_TRUE(in.fail());
}

TEST_F(GzStreamTest, StreamCanBeOpenedAgainAfterClose) {
  const std::string second = fDir.file("second.gz");
  gzofstream out(fPath.c_str(), std::ios::binary);
  out << "one";
  out.close();
  // The first close freed the buffer but kept its size, so this open allocates a fresh one.
  out.open(second.c_str(), std::ios::binary);
  EXPECT_TRUE(out.good());
  out << "two";
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(GunzipFile(fPath), "one");
  EXPECT_EQ(GunzipFile(second), "two");
}

TEST_F(GzStreamTest, OpenFailureOnAMissingDirectorySetsFail) {
  // Write mode creates a missing file but not missing directories, so gzopen returns null.
  gzofstream out(fDir.file("no/such/dir.gz").c_str(), std::ios::binary);
  EXPECT_TRUE(out.fail());
  EXPECT_FALSE(out.is_open());
  gzifstream in(fDir.file("missing.gz").c_str(), std::ios::binary);
  EXPECT_TRUE(in.fail());
}

// --- Destruction and descriptors ---------------------------------------------

TEST_F(GzStreamTest, StreamOpenedByNameIsFinishedWhenDestroyed) {
  {
    // No close() here: the destructor has to write the put area and the gzip trailer.
    gzofstream out(fPath.c_str(), std::ios::binary);
    out << "left pending";
  }
  EXPECT_EQ(GunzipFile(fPath), "left pending");
}

TEST_F(GzStreamTest, AttachedStreamNeverClosesTheCallersDescriptor) {
  const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    // The integer argument selects the constructor that attaches to a descriptor instead of
    // opening a path.
    gzofstream out(fd, std::ios::binary);
    ASSERT_TRUE(out.good());
    out << "through a descriptor";
    out.close();
    EXPECT_TRUE(out.good());
  }
  // Closing the stream closed the duplicate made by attach; the caller's number must still be
  // valid.
  EXPECT_TRUE(FdIsOpen(fd));
  EXPECT_EQ(GunzipFile(fPath), "through a descriptor");
  ::close(fd);
}

TEST_F(GzStreamTest, AttachedStreamDestroyedOpenStillFinishesTheFile) {
  const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    gzofstream out(fd, std::ios::binary);
    out << "not closed by its owner";
  }
  // Destruction finishes the file through the duplicate, so here too the original stays open.
  EXPECT_TRUE(FdIsOpen(fd));
  EXPECT_EQ(GunzipFile(fPath), "not closed by its owner");
  ::close(fd);
}

TEST_F(GzStreamTest, AttachToAnInvalidDescriptorFails) {
  // The descriptor cannot be duplicated, so attach fails before zlib is involved.
  gzofstream out(-1, std::ios::binary);
  EXPECT_TRUE(out.fail());
  EXPECT_FALSE(out.is_open());
}

// --- Reading -----------------------------------------------------------------

TEST_F(GzStreamTest, ReadsBackLinesWrittenByTheOutputStream) {
  {
    gzofstream out(fPath.c_str(), std::ios::binary);
    out << "first line" << std::endl << "second line" << std::endl;
    out.close();
    ASSERT_TRUE(out.good());
  }
  gzifstream in(fPath.c_str(), std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>({"first line", "second line"}));
  EXPECT_TRUE(in.eof());
  in.close();
  EXPECT_FALSE(in.bad());
}

TEST_F(GzStreamTest, ReadsInBlocksOfTheBufferSize) {
  const std::string data = NoiseBytes(20000);
  GzipFile(fPath, data);
  gzifstream in(fPath.c_str(), std::ios::binary);
  std::string back(data.size(), '\0');
  in.read(&back[0], back.size());
  EXPECT_EQ(back, data);
  ASSERT_FALSE(gReads.empty());
  for (unsigned size : gReads)
    EXPECT_EQ(size, 8192u);
}

TEST_F(GzStreamTest, UnbufferedReadFetchesOneBytePerCall) {
  GzipFile(fPath, "abc");
  gzifstream in(fPath.c_str(), std::ios::binary);
  ASSERT_NE(in.rdbuf()->pubsetbuf(nullptr, 0), nullptr);
  std::string back;
  char c;
  while (in.get(c))
    back += c;
  EXPECT_EQ(back, "abc");
  // Three calls deliver the three bytes and a fourth finds the end of the data.
  EXPECT_EQ(gReads, std::vector<unsigned>({1, 1, 1, 1}));
}

TEST_F(GzStreamTest, EndOfDataStaysEndOfData) {
  GzipFile(fPath, "xy");
  gzifstream in(fPath.c_str(), std::ios::binary);
  gzfilebuf* buf = in.rdbuf();
  // Nothing has been read yet, so the count is 0, meaning unknown rather than at the end; the
  // sgetc below then fills the get area with both bytes.
  EXPECT_EQ(buf->in_avail(), 0);
  EXPECT_EQ(buf->sgetc(), 'x');
  EXPECT_EQ(buf->in_avail(), 2);
  EXPECT_EQ(buf->sbumpc(), 'x');
  EXPECT_EQ(buf->sbumpc(), 'y');
  EXPECT_EQ(buf->sgetc(), EOF);
  EXPECT_EQ(buf->in_avail(), 0);
  // An empty get area makes each further sgetc ask zlib again, and the answer must stay the same.
  EXPECT_EQ(buf->sgetc(), EOF);
  EXPECT_EQ(buf->in_avail(), 0);
}

TEST_F(GzStreamTest, OutputStreamCannotBeRead) {
  gzofstream out(fPath.c_str(), std::ios::binary);
  EXPECT_EQ(out.rdbuf()->sgetc(), EOF);
  // -1 says that no characters can ever come, unlike the 0 of an open input file whose get area is
  // empty.
  EXPECT_EQ(out.rdbuf()->in_avail(), -1);
  EXPECT_TRUE(gReads.empty());
}

// --- Write failures ----------------------------------------------------------

TEST_F(GzStreamTest, FullDiskIsReportedByClose) {
  gzofstream out("/dev/full", std::ios::binary);
  ASSERT_TRUE(out.good());
  // endl hands the text to zlib, which accepts it into its own memory. The device is first written
  // to by gzclose, so the error can surface only in close().
  out << "small enough to stay in zlib's buffers" << std::endl;
  out.close();
  EXPECT_TRUE(out.fail());
}

TEST_F(GzStreamTest, FullDiskMakesTheStreamBadWhileWriting) {
  // A megabyte of incompressible data exceeds what zlib can hold back, so the refusal arrives
  // while writing: overflow returns eof and the stream turns bad.
  const std::string data = NoiseBytes(1 << 20);
  gzofstream out("/dev/full", std::ios::binary);
  ASSERT_TRUE(out.good());
  out.write(data.data(), data.size());
  EXPECT_TRUE(out.bad());
  out.close();
  EXPECT_TRUE(out.fail());
}

TEST_F(GzStreamTest, BufferStaysUsableAfterARefusedWrite) {
  const std::string data = NoiseBytes(1 << 20);
  gzofstream out("/dev/full", std::ios::binary);
  out.write(data.data(), data.size());
  ASSERT_TRUE(out.bad());
  // Writing straight to the buffer after the failure must stay in bounds
  // and keep failing.
  gzfilebuf* buf = out.rdbuf();
  // The refused block is still in the put area: 8191 bytes, with the put pointer at its end.
  // Nothing more fits, so each call goes back to overflow, where zlib keeps refusing.
  EXPECT_LT(buf->sputn(data.data(), 3 * 8192), 3 * 8192);
  EXPECT_EQ(buf->sputc('z'), EOF);
  EXPECT_EQ(buf->pubsync(), -1);
  EXPECT_EQ(buf->close(), nullptr);
  // close() returned null, yet the handle is gone: a failed close is not to be repeated.
  EXPECT_FALSE(buf->is_open());
}

TEST_F(GzStreamTest, WriteToAReadOnlyDescriptorIsReportedByClose) {
  ASSERT_TRUE(WriteFile(fPath, ""));
  const int fd = ::open(fPath.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Attaching succeeds on a read-only descriptor, since no byte is written until zlib empties its
  // own buffers.
  gzofstream out(fd, std::ios::binary);
  ASSERT_TRUE(out.good());
  out << "never lands" << std::endl;
  out.close();
  EXPECT_TRUE(out.fail());
  ::close(fd);
}

TEST_F(GzStreamTest, TruncatedInputIsReportedByClose) {
  // Noise keeps the compressed file close to 4000 bytes, so cutting it in half removes real data
  // and not just the trailer.
  GzipFile(fPath, NoiseBytes(4000));
  const std::string raw = ReadFile(fPath);
  ASSERT_TRUE(WriteFile(fPath, raw.substr(0, raw.size() / 2)));
  gzifstream in(fPath.c_str(), std::ios::binary);
  // The iterators read straight from the buffer and leave the stream's flags alone, so the fail
  // flag checked below comes from close().
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_LT(back.size(), 4000u);
  in.close();
  EXPECT_TRUE(in.fail());
}

} // namespace
