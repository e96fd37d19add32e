/*
 * Finds what a step wrote by comparing file metadata from two directory listings, without reading
 * any contents. The caller takes one StampDirectory listing before the step and one after, then
 * passes both to EntriesWrittenSince. That walks the later listing, so names that vanished in
 * between are not reported. No state is kept between calls.
 */
#include "RunFiles.h"

#include <dirent.h>
#include <sys/stat.h>

namespace NQORVTAVIX20 {

namespace {

bool Stamp(const std::string& path, TEntryStamp& stamp) {
  struct stat st;
  // A failed lstat or another kind of entry returns before any field of the stamp is set.
  if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return false;
  stamp.fIsDirectory = S_ISDIR(st.st_mode);
  stamp.fDevice = st.st_dev;
  stamp.fInode = st.st_ino;
  stamp.fSize = st.st_size;
  stamp.fModifiedSeconds = st.st_mtim.tv_sec;
  stamp.fModifiedNanoseconds = st.st_mtim.tv_nsec;
  stamp.fChangedSeconds = st.st_ctim.tv_sec;
  stamp.fChangedNanoseconds = st.st_ctim.tv_nsec;
  return true;
}

} // namespace

// The change time catches a rewrite that kept the size and put the modification time back.
bool TEntryStamp::SameAs(const TEntryStamp& other) const {
  return fIsDirectory == other.fIsDirectory && fDevice == other.fDevice && fInode == other.fInode &&
         fSize == other.fSize && fModifiedSeconds == other.fModifiedSeconds &&
         fModifiedNanoseconds == other.fModifiedNanoseconds && fChangedSeconds == other.fChangedSeconds &&
         fChangedNanoseconds == other.fChangedNanoseconds;
}

TDirectoryStamp StampDirectory(const std::string& dir) {
  TDirectoryStamp entries;
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return entries;
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    TEntryStamp stamp;
    // An entry that vanishes between readdir and lstat is simply left out.
    if (Stamp(dir + "/" + name, stamp))
      entries[name] = stamp;
  }
  ::closedir(d);
  return entries;
}

std::vector<std::string> EntriesWrittenSince(const TDirectoryStamp& before, const TDirectoryStamp& after,
                                             const std::vector<std::string>& ignored) {
  // Stamped at call time and matched by device and inode alone, so a log that is still growing is
  // skipped, also under a second hard link.
  std::vector<TEntryStamp> ignoredFiles;
  for (const std::string& path : ignored) {
    TEntryStamp stamp;
    if (!path.empty() && Stamp(path, stamp))
      ignoredFiles.push_back(stamp);
  }
  std::vector<std::string> names;
  for (const auto& entry : after) {
    const TEntryStamp& now = entry.second;
    bool skip = false;
    for (const TEntryStamp& other : ignoredFiles)
      skip = skip || (other.fDevice == now.fDevice && other.fInode == now.fInode);
    if (skip)
      continue;
    TDirectoryStamp::const_iterator earlier = before.find(entry.first);
    // A file grown from 10 to 12 bytes is taken, as is a directory now standing where a file was.
    if (earlier == before.end() || earlier->second.fIsDirectory != now.fIsDirectory ||
        (!now.fIsDirectory && !now.SameAs(earlier->second)))
      names.push_back(entry.first);
  }
  return names;
}

} // namespace NQORVTAVIX20
