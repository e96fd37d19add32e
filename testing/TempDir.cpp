/*
 * Gives a test a uniquely named directory that is deleted with its tree, and reads and writes
 * whole files as unaltered bytes.
 */
#include "testing/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <ftw.h>
#include <unistd.h>

namespace tavixtest {

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // Zero keeps nftw walking after an entry that could not be removed.
  return 0;
}
} // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tavixtest.XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    throw std::runtime_error("mkdtemp failed for " + tmpl);
  fPath = buf.data();
}

// FTW_DEPTH visits a directory after its contents, since only an empty one can be removed;
// FTW_PHYS does not follow symbolic links.
TempDir::~TempDir() { nftw(fPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::file(const std::string& name) const { return fPath + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late write error still reaches the result.
  out.close();
  return static_cast<bool>(out);
}

} // namespace tavixtest
