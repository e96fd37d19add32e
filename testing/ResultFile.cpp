/*
 * Finds, unpacks and normalises the result files of a run, and writes oversized ones for tests. A
 * test takes the path from the console output with ResultFileOf, reads the content with
 * UnpackResultFile and may pass it through WithoutFindingWriters before comparing. WriteGzipBomb
 * goes the other way, joining compressed members into a file that expands far beyond its size.
 * Failures come back as empty strings or false.
 */
#include "testing/ResultFile.h"

#include <zlib.h>

#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace tavixtest {

std::string ResultFileOf(const std::string& consoleOutput) {
  const std::string writing = "Writing XML data to file ";
  std::string result;
  // The text must stand at the start of a line, and a later match replaces an earlier one.
  for (const std::string& line : Lines(consoleOutput))
    if (line.compare(0, writing.size(), writing) == 0)
      result = line.substr(writing.size());
  return result;
}

std::string ResultFileOf(const ChildResult& run) { return ResultFileOf(run.out); }

std::string UnpackResultFile(const std::string& path, size_t maxBytes) {
  // gzread hands plain files through unchanged.
  gzFile in = ::gzopen(path.c_str(), "rb");
  if (!in)
    return "";
  std::string text;
  char buffer[65536];
  int n = 0;
  // The limit is tested before each read, so the last one can overshoot: with `maxBytes` 100000,
  // two reads give 131072 bytes and the resize below trims them. Damage past the point where
  // reading stops goes unnoticed.
  while (text.size() < maxBytes && (n = ::gzread(in, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  // gzerror has to come before gzclose, which frees the state it reads.
  int error = Z_OK;
  ::gzerror(in, &error);
  ::gzclose(in);
  // A cut-off file ends in Z_BUF_ERROR without a failed read.
  if (n < 0 || error != Z_OK)
    return "";
  if (text.size() > maxBytes)
    text.resize(maxBytes);
  return text;
}

std::string WithoutFindingWriters(const std::string& cimXml) {
  const std::string property = "<PROPERTY NAME=\"Source\"";
  const std::string propertyEnd = "</PROPERTY>\n";
  std::string text = cimXml;
  // The class's declaration, then each record.
  for (const std::string& open : {std::string("<CLASS NAME=\"QORVEX_HeavyHittersLogRecord\""),
                                  std::string("<INSTANCE CLASSNAME=\"QORVEX_HeavyHittersLogRecord\"")}) {
    const std::string close = open.compare(0, 6, "<CLASS") == 0 ? "</CLASS>" : "</INSTANCE>";
    // The erased range lies after `at`, so `at` stays valid and searching from `at + 1` reaches
    // the next element.
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const size_t end = text.find(close, at);
      const size_t from = text.find(property, at);
      // A property found beyond this element's end belongs to a later one and is left alone here.
      if (end == std::string::npos || from == std::string::npos || from > end)
        continue;
      const size_t to = text.find(propertyEnd, from);
      if (to != std::string::npos && to < end)
        text.erase(from, to + propertyEnd.size() - from);
    }
  }
  return text;
}

namespace {

// One gzip member holding `text`.
std::string GzipMember(const std::string& text) {
  z_stream z = {};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own.
  if (::deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
  // complete.
  std::string out(::deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int status = ::deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  ::deflateEnd(&z);
  return status == Z_STREAM_END ? out : "";
}

} // namespace

bool WriteGzipBomb(const std::string& path, size_t expandedBytes) {
  const size_t kMember = size_t(1) << 20;
  const std::string head = GzipMember("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                      "<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n<DECLARATION>\n<DECLGROUP>\n");
  // Long comments: cheap to read past, and never held whole.
  const std::string comment = "<!--" + std::string(16 * 1024 - 7, 'x') + "-->";
  std::string comments;
  // Each comment is 4 + 16377 + 3 = 16384 bytes, so 64 of them fill the 1 MiB exactly.
  while (comments.size() + comment.size() <= kMember)
    comments += comment;
  // Compressed once and then repeated: gzip members placed one after another unpack as one
  // continuous text.
  const std::string member = GzipMember(comments);
  if (head.empty() || member.empty())
    return false;
  std::string bytes = head;
  // The `<=` takes the total past the limit: for 1 MiB asked, two members are written, and for 0
  // still one.
  for (size_t expanded = 0; expanded <= expandedBytes; expanded += comments.size())
    bytes += member;
  return WriteFile(path, bytes);
}

} // namespace tavixtest
