// The shared reader of a run's result file: its name from the console and
// its content unpacked. The files are written here (synthetic).
#include <gtest/gtest.h>
#include <zlib.h>

#include "testing/ChildProcess.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"

namespace {

// A line counts only if the marker starts it and a line feed ends it. The name runs to the end of
// the line, so the blank in "/o/A B.xml.gz" stays; with no such line the result is empty.
TEST(ResultFile, TheNameIsTheLastOneTheConsoleGives) {
  struct TCase {
    const char* console;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"Collecting.\nWriting XML data to file /o/A_B_1.xml.gz\nDone.\n", "/o/A_B_1.xml.gz"},
      {"Writing XML data to file /o/TAVIX_Output_1.xml.gz\nWriting XML data to file /o/A B.xml.gz\n", "/o/A B.xml.gz"},
      {"  Writing XML data to file /o/indented.xml.gz\n", ""},
      {"Writing XML data to file /o/unfinished.xml.gz", ""}, // a line without its end is not read
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.expected, tavixtest::ResultFileOf(c.console)) << c.console;
    // The overload for a finished run must find the same name in its captured output.
    tavixtest::ChildResult run;
    run.out = c.console;
    EXPECT_EQ(c.expected, tavixtest::ResultFileOf(run)) << c.console;
  }
}

std::string Compressed(const std::string& text) {
  // compressBound reckons with the 6-byte zlib wrapper, while a plain gzip one takes 18; the spare
  // 32 bytes cover that, so a single deflate call can finish.
  uLongf size = compressBound(text.size()) + 32;
  std::string out(size, '\0');
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip wrapper instead of its own.
  EXPECT_EQ(Z_OK, deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ResultFile, UnpacksGzipAndReadsPlainFiles) {
  tavixtest::TempDir tmp;
  const std::string xml = "<?xml version=\"1.0\"?>\n<CIM>" + std::string(100000, 'x') + "</CIM>\n";
  const std::string packed = Compressed(xml);
  ASSERT_TRUE(tavixtest::WriteFile(tmp.file("r.xml.gz"), packed));
  ASSERT_TRUE(tavixtest::WriteFile(tmp.file("r.xml"), xml));
  // Half the packed bytes lack the end of the stream: the reader must then return nothing, not the
  // part it could unpack.
  ASSERT_TRUE(tavixtest::WriteFile(tmp.file("cut.xml.gz"), packed.substr(0, packed.size() / 2)));
  EXPECT_EQ(xml, tavixtest::UnpackResultFile(tmp.file("r.xml.gz")));
  EXPECT_EQ(xml, tavixtest::UnpackResultFile(tmp.file("r.xml")));
  EXPECT_EQ("", tavixtest::UnpackResultFile(tmp.file("cut.xml.gz")));
  EXPECT_EQ("", tavixtest::UnpackResultFile(tmp.file("missing.xml.gz")));
  // The limit counts unpacked bytes, and reaching it yields the first 1000, not the empty result
  // of a cut file.
  EXPECT_EQ(xml.substr(0, 1000), tavixtest::UnpackResultFile(tmp.file("r.xml.gz"), 1000));
}

} // namespace
