#pragma once
// Reading what may come from outside: a whole file, an opened file, the
// names in a directory. A file is read only once it is known to be a
// regular file within its cap, so a FIFO, a device node or a symbolic link
// named as a data file is refused at once instead of being waited on, read
// for ever or followed.
#include <tavixcore/Export.h>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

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
  // Takes over the descriptor `fd` of a file opened the checked way
  // elsewhere (OpenTrustedPath), `path` naming it, under the same
  // conditions; it is closed on a failure.
  bool Adopt(int fd, const std::string& path, std::size_t cap, TFileReadError* error = nullptr);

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
  // Keeps the open file `fd` of `opened` when it is a regular file within
  // `cap`; closes it otherwise.
  bool Keep(int fd, const struct stat& opened, std::size_t cap, TFileReadError* error);

  int fFd = -1;
  std::size_t fSize = 0;
  std::string fPath;
  struct stat fStatus = {};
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

} // namespace NQORVTAVIX20
