#pragma once
// The scratch directories of the benchmarks that run the installed programs:
// made fresh under a given directory, removed with their contents.
#include <sys/stat.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavixbench {

// A new directory <under>/<stem>.XXXXXX; empty when it cannot be made.
inline std::string MakeDir(const std::string& under, const char* stem) {
  std::string pattern = under + "/" + stem + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Removes a directory and everything below it; symbolic links are removed,
// never followed.
inline void RemoveTree(const std::string& dir) {
  if (dir.empty())
    return;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      const std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

} // namespace tavixbench
