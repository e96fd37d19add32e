#pragma once
// Writing a file or a directory that is never seen half-made. It is made
// under a fresh name of its own (O_CREAT|O_EXCL|O_NOFOLLOW), so nothing
// planted at a predictable name (a symbolic link to some other file) is
// ever written through or truncated, and it is renamed into place only
// once every byte and the close succeeded.
#include <tavixcore/Export.h>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace NQORVTAVIX20 {

// A file written under a fresh temporary name beside its final one and
// renamed into place by Commit only once all of it is written and closed;
// removed again unless committed. The temporary name is
// "<final>.partial.<pid>.<random>" (the final name cut where the whole
// would not fit): nobody can plant anything at it beforehand, and a run
// can tell its own leftovers by the process id.
// Every failure throws TTAVIXException (27 access denied, 39 no space
// left, 11 file error, 12 when Commit finds the final name taken and may
// not replace it).
class TAVIXCORE_EXPORT TAtomicFile {
public:
  // `mode` is the permission of the new file (less the umask, whatever
  // default ACL its directory has: SetMadeMode). The file is
  // made, renamed and synced inside its directory as it was opened here
  // (the one the path names, or `dirFd`, named `dirPath` in messages), so
  // a directory swapped on the way later is never written into. With
  // `stagingFd`, an open directory on the same file system, the temporary
  // file is made there instead and the commit moves it across: nothing
  // unfinished ever lies in `dirFd`.
  explicit TAtomicFile(const std::string& finalPath, unsigned mode = 0644);
  TAtomicFile(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0644, int stagingFd = -1);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fFd; }
  const std::string& FinalPath() const { return fFinalPath; }
  // Where the file lies until the commit; empty when it is made in a
  // staging directory.
  const std::string& TemporaryPath() const { return fPath; }

  void Write(const void* data, std::size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

  // What Commit may replace at the final name: nothing (what is there is
  // kept and Commit throws 12); a regular file of this user, but never
  // anything else (another user's file throws 27, a symbolic link, a
  // directory or a device 11, a file error like any name that cannot take
  // the file); or that or a symbolic link, the link itself and never what
  // it names (for files that were always renamed over whatever was at
  // their name).
  enum class EReplace { eNever, eOurFile, eOurFileOrLink };
  // What is on disk once a commit returns: nothing forced; the data, synced
  // before the rename (the caller syncs the directory); or the data and
  // the name, the directory synced after the rename (SyncDirectory). A
  // failed sync throws as a failed write does, also once the name holds
  // the file.
  enum class ESync { eNone, eData, eDataAndName };
  void Commit(EReplace replace = EReplace::eNever, ESync sync = ESync::eNone);
  // Replaces only the file of this user that `expected` describes (device,
  // inode and change time, one link), as it still stands at the final
  // name: what the writer put there itself before, unchanged since. Anything else there, or nothing,
  // throws 11 and is left as it is.
  void CommitOver(const struct stat& expected, ESync sync = ESync::eNone);
  // The identity of the file as written so far (fstat of Fd()); false with
  // errno set when it cannot be had.
  bool Identity(struct stat& st) const;

private:
  std::string fFinalPath;
  std::string fPath;
  std::string fName;
  std::string fTemporaryName;
  // The directory the temporary file lies in.
  int TemporaryDirFd() const { return fStagingFd >= 0 ? fStagingFd : fDirFd; }
  int fDirFd = -1;
  // Where the temporary file lies: its own directory, or -1 for `fDirFd`.
  int fStagingFd = -1;
  int fFd = -1;
  bool fCommitted = false;
};

// Writes `size` bytes as the whole file at `path`, of `mode` (as
// TAtomicFile makes it), through a TAtomicFile committed as `replace` says. Throws as
// TAtomicFile does, with errno telling the cause.
TAVIXCORE_EXPORT void WriteFileAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode,
                                          TAtomicFile::EReplace replace);

// An output stream into a TAtomicFile through a buffer of its own, so a
// report of many short lines costs a write call per buffer, not per line.
// A failed write fails the stream; Commit flushes, and throws as
// TAtomicFile::Commit does, or with the status of a write that failed
// before it (39 no space left, 11 otherwise).
class TAVIXCORE_EXPORT TAtomicOutputStream : public std::ostream {
public:
  TAtomicOutputStream();
  ~TAtomicOutputStream() override;
  TAtomicOutputStream(const TAtomicOutputStream&) = delete;
  TAtomicOutputStream& operator=(const TAtomicOutputStream&) = delete;

  // Abandons whatever file was open and not committed, then opens `name`
  // inside the open directory `dirFd` (`dirPath` in paths and messages),
  // made in `stagingFd` until the commit when given: nothing of the path is
  // looked up again. Throws as TAtomicFile's constructor does.
  void OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0644, int stagingFd = -1);
  bool IsOpen() const;
  // The name the open file takes by its commit; empty when none is open.
  std::string FinalPath() const;
  // Commits the open file, replacing (with `replace`) a regular file of
  // this user at its name as TAtomicFile::EReplace::eOurFile does, synced
  // as `sync` says.
  void Commit(bool replace = false, TAtomicFile::ESync sync = TAtomicFile::ESync::eNone);
  // The status of the write that failed (39 no space left, 11 otherwise);
  // 0 while none has.
  int WriteFailure() const;

private:
  class TBuffer;
  std::unique_ptr<TBuffer> fBuffer;
};

// A directory made under a fresh name beside its final one, filled, and
// renamed into place by Commit, never onto anything already there; removed
// again with what was written into it unless committed. Throws as
// TAtomicFile does (12 when the final name is taken).
class TAVIXCORE_EXPORT TAtomicDirectory {
public:
  // Made and named inside the open directory `dirFd` (`dirPath` in paths),
  // of `mode` as TAtomicFile makes a file.
  TAtomicDirectory(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0755);
  ~TAtomicDirectory();
  TAtomicDirectory(const TAtomicDirectory&) = delete;
  TAtomicDirectory& operator=(const TAtomicDirectory&) = delete;

  // Where the files go until the commit.
  const std::string& Path() const { return fPath; }
  // Its name inside the directory it was made in, until the commit.
  const std::string& TemporaryName() const { return fTemporaryName; }
  const std::string& FinalPath() const { return fFinalPath; }
  void Commit();

private:
  std::string fFinalPath;
  std::string fPath;
  std::string fName;
  std::string fTemporaryName;
  int fDirFd = -1;
  // What was made: only that is ever removed.
  dev_t fDevice = 0;
  ino_t fInode = 0;
  bool fCommitted = false;
};

// Renames `from` in the open directory `fromDir` to `to` in `toDir` (a file
// or a directory, on the same file system) only when nothing stands at
// `to`: what is there, a symbolic link included, is never replaced. False
// with errno set (EEXIST when the name is taken).
TAVIXCORE_EXPORT bool RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);

// Empties the directory open as `fd`, never following a link inside it,
// its file `last` (a mark that must outlive the rest) after all the other
// entries, then removes its entry `name` from the open directory `parent`
// while that entry is still the directory `fd` is. True when it is gone.
// Only system calls and no allocation: safe in a signal handler.
TAVIXCORE_EXPORT bool RemoveTreeThrough(int parent, const char* name, int fd, const char* last = nullptr);

} // namespace NQORVTAVIX20
