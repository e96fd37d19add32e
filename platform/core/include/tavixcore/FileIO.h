#pragma once
// The one way the system reads a whole file, writes all of a buffer,
// writes a file that must never be seen half-written and lists a directory.
//
// Every file the system reads may come from another machine or from a
// directory someone else can write to, and the program runs as root:
//  - a file is read only once it is known to be a regular file within its
//    cap, so a FIFO, a device node or a symbolic link named as a data file
//    is refused at once instead of being waited on, read for ever or
//    followed;
//  - a written file is made under a fresh name of its own (O_CREAT|O_EXCL|
//    O_NOFOLLOW), so nothing planted at a predictable name (a symbolic link
//    to some other file) is ever written through or truncated, and it is
//    renamed into place only once every byte and the close succeeded.
#include <tavixcore/Export.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace NQORVTAVIX20 {

// Why a whole-file read failed. Callers keep their own error texts; Text()
// is a plain description naming the path, for logs and for callers that
// have none of their own.
struct TAVIXCORE_EXPORT TFileReadError {
  enum EKind {
    eNone,
    eNotFound,     // the path (or a directory on it) does not exist
    eNotRegular,   // a directory, FIFO, socket or device node
    eTooLarge,     // larger than the caller's cap
    eAccessDenied, // permission denied
    eReadFailed    // a read error or a short read
  };
  EKind fKind = eNone;
  int fErrno = 0;
  std::string fPath;
  std::size_t fCap = 0;
  // For eNotRegular, what stands at the path instead ("a FIFO", "a
  // symbolic link", "a character device", ...); empty when not known.
  std::string fFound;

  explicit operator bool() const { return fKind != eNone; }
  std::string Text() const;
  // Text() without the path, for callers that place the path themselves:
  // "does not exist", "a FIFO, not a regular file", "larger than 64 bytes".
  std::string Reason() const;
  // The status a caller without texts of its own throws: 26 for a missing
  // file, 27 access denied, 11 for everything else.
  int Status() const;
};

// Reads the whole regular file at `path` into `bytes` (replacing what was
// there), refusing anything larger than `cap` bytes. Returns false and fills
// `error` (when given) on any failure; `bytes` is then empty.
TAVIXCORE_EXPORT bool ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes,
                                    TFileReadError* error = nullptr);

// ---- Opening a file from outside for reading ---------------------------

// A regular file opened for reading the one checked way. Its name is first
// only looked at, without being followed (fstatat, AT_SYMLINK_NOFOLLOW);
// only when it shows a regular file within the cap is it opened for
// reading (O_NOFOLLOW|O_NONBLOCK|O_NOCTTY), and only when the opened
// descriptor is the inode looked at is it kept. So a FIFO is never waited
// on, a device at the name (a tape drive that rewinds, a watchdog that
// arms when opened) is refused before anything is opened, and a symbolic
// link is refused instead of being followed to wherever someone pointed
// it. A name swapped between the look and the open is refused too; what
// the open met then is closed unread. Every read goes through Fd(), never
// through the name again.
class TAVIXCORE_EXPORT TReadableFile {
public:
  TReadableFile() = default;
  ~TReadableFile();
  TReadableFile(const TReadableFile&) = delete;
  TReadableFile& operator=(const TReadableFile&) = delete;

  // Opens `path` when it is a regular file of at most `cap` bytes; false
  // with `error` (when given) filled otherwise. A file open before is
  // closed first. OpenAt takes a name relative to the directory `dirFd`.
  bool Open(const std::string& path, std::size_t cap, TFileReadError* error = nullptr);
  bool OpenAt(int dirFd, const std::string& name, std::size_t cap, TFileReadError* error = nullptr);

  bool IsOpen() const { return fFd >= 0; }
  int Fd() const { return fFd; }
  // The open file's size, owner, mode and inode as fstat gave them.
  const struct stat& Status() const { return fStatus; }
  std::size_t Size() const { return fSize; }
  void Close();

  // Reads the file whole, as large as it was when opened, into `bytes`
  // (replacing what was there); false with `error` filled on a read error
  // or when the file shrank, `bytes` then empty.
  bool ReadAll(std::string& bytes, TFileReadError* error = nullptr);

private:
  int fFd = -1;
  std::size_t fSize = 0;
  std::string fPath;
  struct stat fStatus = {};
};

// Owns one file descriptor (-1 for none) and closes it when it goes.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd = -1) : fFd(fd) {}
  ~TFileDescriptor() {
    if (fFd >= 0)
      ::close(fFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int get() const { return fFd; }
  int release() {
    int fd = fFd;
    fFd = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fFd >= 0 && fFd != fd)
      ::close(fFd);
    fFd = fd;
  }
  // Closes now so that a failure of close (a late write error) is seen.
  bool close() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fFd;
};

// ---- Walking a directory ---------------------------------------------------

// The names in the open directory `dirFd`, but "." and "..", in byte order.
// Read through a descriptor of its own, so `dirFd` stays the caller's. 0,
// or -1 with errno set.
TAVIXCORE_EXPORT int ListDirectoryAt(int dirFd, std::vector<std::string>& names);
// The same of the directory `path`.
TAVIXCORE_EXPORT int ListDirectory(const std::string& path, std::vector<std::string>& names);

// The libraries of one of the program's own directories (its plug-ins, its
// providers): the regular files whose names `wanted` takes, in byte order.
// The directory is never one a link at its own name points at, and its
// entries are only looked at, never followed: a symbolic link among them is
// refused and said once a process, in the core log and on the console
// ("<what> <path> is a symbolic link: it is not loaded."); anything else
// that is no regular file is left out unsaid. False, with `why` ("a
// symbolic link, not a directory" or the system's reason), when the
// directory cannot be read.
TAVIXCORE_EXPORT bool ListOwnLibraries(const std::string& directory,
                                       const std::function<bool(const std::string&)>& wanted, const std::string& what,
                                       std::vector<std::string>& names, std::string& why);

// Writes every byte, going on after short writes and interrupted calls.
// Returns false with errno set on the first failure.
TAVIXCORE_EXPORT bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// Renames `from` to `to` (a file or a directory) only when nothing is at
// `to`: what is there, a symbolic link included, is never replaced. Returns
// false with errno set (EEXIST when the name is taken). Where the file
// system has no such rename, a hard link and the removal of the old name
// stand in (a file), or a look and a plain rename (a directory, FAT
// media); an old name that cannot be removed takes the new one back, so
// the entry is never left under two names.
TAVIXCORE_EXPORT bool RenameNoReplace(const std::string& from, const std::string& to);
// The same with each name inside an open directory (or AT_FDCWD).
TAVIXCORE_EXPORT bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

// A file written under a fresh temporary name beside its final one and
// renamed into place by Commit only once all of it is written and closed;
// removed again unless committed. The temporary name is
// "<final>.partial.<pid>.<random>": nobody can plant anything at it
// beforehand, and a run can tell its own leftovers by the process id.
// Every failure throws TTAVIXException (27 access denied, 39 no space
// left, 11 file error, 12 when Commit finds the final name taken and may
// not replace it).
class TAVIXCORE_EXPORT TAtomicFile {
public:
  // `mode` is the permission of the new file (less the umask). The file is
  // made, renamed and synced inside its directory as it was opened here
  // (the one the path names, or `dirFd`, named `dirPath` in messages), so
  // a directory swapped on the way later is never written into.
  explicit TAtomicFile(const std::string& finalPath, unsigned mode = 0666);
  TAtomicFile(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0666);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fFd; }
  const std::string& FinalPath() const { return fFinalPath; }
  const std::string& TemporaryPath() const { return fPath; }

  void Write(const void* data, std::size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

  // `durable` syncs the data to disk before the rename and the directory
  // after it. With `replace`
  // false an existing file at the final name is kept and Commit throws 12;
  // with it true a regular file of this user there is replaced, but never
  // anything else: another user's file throws 27, a symbolic link, a
  // directory or a device 11, a file error like any name that cannot take
  // the file.
  void Commit(bool replace = false, bool durable = false);
  // What Commit may replace: nothing, a regular file of this user (as
  // `replace` true), or that or a symbolic link, the link itself and never
  // what it names (for files that were always renamed over whatever was
  // at their name).
  enum class EReplace { eNever, eOurFile, eOurFileOrLink };
  void Commit(EReplace replace, bool durable = false);
  // Replaces only the file of this user that `expected` describes (device,
  // inode and change time, one link), as it still stands at the final
  // name: what the writer put there itself before, unchanged since. Anything else there, or nothing,
  // throws 11 and is left as it is.
  void CommitOver(const struct stat& expected, bool durable = false);
  // The identity of the file as written so far (fstat of Fd()); false with
  // errno set when it cannot be had.
  bool Identity(struct stat& st) const;

private:
  std::string fFinalPath;
  std::string fPath;
  std::string fName;
  std::string fTemporaryName;
  int fDirFd = -1;
  int fFd = -1;
  bool fCommitted = false;
};

// Writes `size` bytes as the whole file at `path`, of `mode` (less the
// umask), through a TAtomicFile committed as `replace` says. Throws as
// TAtomicFile does, with errno telling the cause.
TAVIXCORE_EXPORT void WriteFileAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode,
                                          TAtomicFile::EReplace replace);
inline void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode,
                                TAtomicFile::EReplace replace) {
  WriteFileAtomically(path, bytes.data(), bytes.size(), mode, replace);
}

// An output stream into a TAtomicFile through a buffer of its own, so a
// report of many short lines costs a write call per buffer, not per line.
// A failed write fails the stream; Commit flushes, and throws as
// TAtomicFile::Commit does, or with the status of a write that failed
// before it (39 no space left, 11 otherwise).
class TAVIXCORE_EXPORT TAtomicOutputStream : public std::ostream {
public:
  // The stream buffer's size: large enough that a page of a report is a
  // handful of write calls, small enough to sit on any stack of callers.
  static const std::size_t kBufferSize = 64 * 1024;

  TAtomicOutputStream();
  // Opens at once; throws as TAtomicFile's constructor does.
  explicit TAtomicOutputStream(const std::string& finalPath, unsigned mode = 0666);
  ~TAtomicOutputStream() override;
  TAtomicOutputStream(const TAtomicOutputStream&) = delete;
  TAtomicOutputStream& operator=(const TAtomicOutputStream&) = delete;

  // Abandons whatever file was open and not committed, then opens another.
  void Open(const std::string& finalPath, unsigned mode = 0666);
  // The same for `name` inside the open directory `dirFd` (`dirPath` in
  // paths and messages): nothing of the path is looked up again.
  void OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0666);
  bool IsOpen() const;
  // The name the open file takes by its commit; empty when none is open.
  std::string FinalPath() const;
  void Commit(bool replace = false, bool durable = false);
  // Drops the open file unwritten under its final name.
  void Abandon();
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
  explicit TAtomicDirectory(const std::string& finalPath, unsigned mode = 0777);
  // Made and named inside the open directory `dirFd` (`dirPath` in paths).
  TAtomicDirectory(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode = 0777);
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
  bool fCommitted = false;
};

// What sits at `path` for a writer that must not write through it.
enum class EOutputTarget {
  eFree,       // nothing there, or nothing to be seen: making it tells why
  eOurFile,    // a regular file of this user with no other name
  eOurDir,     // a directory of this user
  eNotOurs,    // another user's file or directory
  eHardLinked, // a regular file of this user that has another name too
  eRefused     // a symbolic link, a FIFO, a socket, a device node
};
TAVIXCORE_EXPORT EOutputTarget ExamineOutputTarget(const std::string& path);
// The same of `name` inside the open directory `dirFd`.
TAVIXCORE_EXPORT EOutputTarget ExamineOutputTargetAt(int dirFd, const std::string& name);
// The words of a refusal for what ExamineOutputTarget found ("is a
// symbolic link", "belongs to another user", "has more than one hard
// link"); empty for eFree, eOurFile and eOurDir.
TAVIXCORE_EXPORT std::string OutputTargetRefusal(int dirFd, const std::string& name);

// ---- Logs, and the files and directories a writer enters -------------------
//
// A log or a file the program makes may sit in a directory another user can
// write to, at a name that user can guess: a new one is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, an existing one is used only when it is a
// regular file (a directory: no link) of the running user with no other
// hard link, and anything else is refused before a byte is written.

// Why a file or directory was refused for writing. Text() names the path and
// the reason, for the one console line its caller prints.
struct TAVIXCORE_EXPORT TWriteRefusal {
  enum EKind {
    eNone,
    eLink,          // a symbolic link, dangling or not
    eNotAFile,      // a FIFO, socket, device or directory where a file was wanted
    eNotADirectory, // anything but a directory where one was wanted
    eNotOurs,       // another user's
    eOpenFailed,    // the open, the creation or the check failed (fErrno)
    eHardLinked,    // a regular file with another name elsewhere
    eOthersWrite    // a directory other users may write, without the sticky bit
  };
  EKind fKind = eNone;
  int fErrno = 0;
  std::string fPath;

  explicit operator bool() const { return fKind != eNone; }
  std::string Text() const;
  // 27 for another user's or a denied one, 39 for a full disk, 11 otherwise.
  int Status() const;
};

// What happens to what an existing file of this user already holds.
enum class EExistingFile { eAppend, eEmpty };

// Opens `path` for writing: made new with `mode` (less the umask) when
// nothing is there, or the existing regular file of this user, appended to
// or emptied. Returns the descriptor (close-on-exec, blocking), or -1 with
// `refusal` filled when given.
TAVIXCORE_EXPORT int OpenOwnFileForWriting(const std::string& path, EExistingFile existing, unsigned mode,
                                           TWriteRefusal* refusal = nullptr);
// The same for `name` inside the open directory `dirFd`; `path` is what
// the refusal names.
TAVIXCORE_EXPORT int OpenOwnFileForWritingAt(int dirFd, const std::string& name, const std::string& path,
                                             EExistingFile existing, unsigned mode, TWriteRefusal* refusal = nullptr);

// Opens the directory a log or a file of `path` lies in, component by
// component: a link on the way, the last one included, is followed only
// when root or this user made it. Returns an O_DIRECTORY descriptor
// (close-on-exec) with `name` set to the last name of `path`, or -1 with
// `refusal` (naming the link or file on the way, else `path`).
// OpenOwnFileForWriting opens its directory so.
TAVIXCORE_EXPORT int OpenDirectoryOf(const std::string& path, std::string& name, TWriteRefusal* refusal = nullptr);

// Opens the directory `path` for a writer to put files in: made with `mode`
// when missing, an existing one only when it is no link and this user's
// (its directory opened as OpenDirectoryOf does).
// Returns an O_DIRECTORY descriptor (close-on-exec), or -1 with `refusal`.
TAVIXCORE_EXPORT int OpenOwnDirectory(const std::string& path, unsigned mode, TWriteRefusal* refusal = nullptr);
// The same for `name` inside the open directory `parent` (`path` is what
// the refusal names); an empty `name` is `parent` itself, taken as it is.
TAVIXCORE_EXPORT int OpenOwnDirectoryAt(int parent, const std::string& name, const std::string& path, unsigned mode,
                                        TWriteRefusal* refusal = nullptr);

// Opens the directory a run writes its files in, component by component:
// the directory itself is never a symbolic link, a link on the way is
// followed only when root or this user made it, and with `create` missing
// components are made (mkdirat, `mode` without write for group and others)
// and opened the same way. The directory and every directory above it, as
// named and as they really lie (above a link's target, above the working
// directory of a relative path), must belong to root or this user and be
// writable by no one else without the sticky bit (by its group only when
// that is root's): anyone else who could rename an entry on the way could
// put a directory of theirs where the path leads, and the run's files
// would be named by a path that shows theirs. Returns an O_DIRECTORY
// descriptor (close-on-exec), or -1 with `refusal` naming the directory
// refused (eOpenFailed with ENOENT for a missing one without `create`).
TAVIXCORE_EXPORT int OpenOutputDirectory(const std::string& path, bool create, unsigned mode,
                                         TWriteRefusal* refusal = nullptr);

// The status of a write, rename or creation that failed with `err`: 27
// access denied, 39 no space left (ENOSPC, EDQUOT, EFBIG), 11 otherwise.
TAVIXCORE_EXPORT int StatusOfWriteError(int err);

// The status a writer passes on for a failed write, whatever layer threw
// it: 27 (access denied) and 39 (no space left) as they are, since the user
// can act on them, anything else as 11.
TAVIXCORE_EXPORT int WriteFailureStatus(int code);

// Syncs the directory that holds `path`, so that a file renamed into it is
// still there after a crash. False with errno set on failure.
TAVIXCORE_EXPORT bool SyncDirectoryOf(const std::string& path);

namespace detail {
// For the tests: the rename that refuses to replace reports EINVAL, as on
// a file system without it, so that the stand-ins are what runs.
TAVIXCORE_EXPORT void SetRenameNoReplaceUnsupported(bool unsupported);
} // namespace detail

// The marker every temporary name of this process holds: ".partial.<pid>.".
// Written into `text` (NUL-terminated); false when it does not fit.
// Async-signal-safe.
TAVIXCORE_EXPORT bool OwnPartialMarker(char* text, std::size_t size);

// Removes, from the open directory `dirFd`, every entry whose name holds
// `marker` (OwnPartialMarker), files and whole trees alike, never following
// a link. Only system calls and no allocation: safe in a signal handler.
TAVIXCORE_EXPORT void RemovePartialsIn(int dirFd, const char* marker);

} // namespace NQORVTAVIX20
