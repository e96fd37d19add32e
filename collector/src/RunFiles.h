#pragma once
// Which entries of a directory one step of the run made or rewrote, told
// apart from what was there before by a look at the directory before and
// after the step.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace NQORVTAVIX20 {

struct TEntryStamp {
  bool fIsDirectory = false;
  dev_t fDevice = 0;
  ino_t fInode = 0;
  off_t fSize = 0;
  long long fModifiedSeconds = 0;
  long fModifiedNanoseconds = 0;
  long long fChangedSeconds = 0;
  long fChangedNanoseconds = 0;

  bool SameAs(const TEntryStamp& other) const;
};

// The regular files and directories directly in `dir`, by name; symbolic
// links and other kinds of entry are left out. An unreadable directory
// gives an empty map.
typedef std::map<std::string, TEntryStamp> TDirectoryStamp;
TDirectoryStamp StampDirectory(const std::string& dir);

// The names of `after` that are new, and of regular files that changed,
// since `before`, in name order; entries that are the same file as one of
// `ignored` (device and inode) are left out. A directory that was there
// before is not taken, since its mere presence says nothing of who filled it.
std::vector<std::string> EntriesWrittenSince(const TDirectoryStamp& before, const TDirectoryStamp& after,
                                             const std::vector<std::string>& ignored);

} // namespace NQORVTAVIX20
