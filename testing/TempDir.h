#pragma once
#include <string>

namespace tavixtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return fPath; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

private:
  std::string fPath;
};

// Whole contents of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes text to a file, replacing it; returns false on failure.
bool WriteFile(const std::string& path, const std::string& text);

} // namespace tavixtest
