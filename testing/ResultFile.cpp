#include "testing/ResultFile.h"

#include <zlib.h>

#include "testing/ChildProcess.h"
#include "testing/Text.h"

namespace tavixtest {

std::string ResultFileOf(const std::string& consoleOutput) {
  const std::string writing = "Writing XML data to file ";
  std::string result;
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
  while (text.size() < maxBytes && (n = ::gzread(in, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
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
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const size_t end = text.find(close, at);
      const size_t from = text.find(property, at);
      if (end == std::string::npos || from == std::string::npos || from > end)
        continue;
      const size_t to = text.find(propertyEnd, from);
      if (to != std::string::npos && to < end)
        text.erase(from, to + propertyEnd.size() - from);
    }
  }
  return text;
}

} // namespace tavixtest
