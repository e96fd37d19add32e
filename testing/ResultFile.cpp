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

} // namespace tavixtest
