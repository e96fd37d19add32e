#pragma once
// The one way the system reads a whole file, writes all of a buffer and
// writes a file that must never be seen half-written.
//
// Every file the system reads may come from another machine or from a
// directory someone else can write to, and the program runs as root:
//  - a whole-file read opens without blocking and checks the open
//    descriptor, so a FIFO or a device node named as a data file is refused
//    at once instead of being waited on or read for ever;
//  - a written file is made under a fresh name of its own (O_CREAT|O_EXCL|
//    O_NOFOLLOW), so nothing planted at a predictable name (a symbolic link
//    to some other file) is ever written through or truncated, and it is
//    renamed into place only once every byte and the close succeeded.
#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {

// Why a whole-file read failed. Callers keep their own error texts; Text()
// is a plain description naming the path, for logs and for callers that
// have none of their own.
struct TFileReadError {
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

  explicit operator bool() const { return fKind != eNone; }
  std::string Text() const;
};

// Reads the whole regular file at `path` into `bytes` (replacing what was
// there), refusing anything larger than `cap` bytes. Returns false and fills
// `error` (when given) on any failure; `bytes` is then empty.
bool ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes,
                   TFileReadError* error = nullptr);

// Writes every byte, going on after short writes and interrupted calls.
// Returns false with errno set on the first failure.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, const std::string& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Renames `from` to `to` (a file or a directory) only when nothing is at
// `to`: what is there, a symbolic link included, is never replaced. Returns
// false with errno set (EEXIST when the name is taken).
bool RenameNoReplace(const std::string& from, const std::string& to);

// A file written under a fresh temporary name beside its final one and
// renamed into place by Commit only once all of it is written and closed;
// removed again unless committed. Every failure throws TTAVIXException
// (27 access denied, 11 file error, 12 when Commit finds the final name
// taken and may not replace it).
class TAtomicFile {
public:
  // `mode` is the permission of the new file (less the umask).
  explicit TAtomicFile(const std::string& finalPath, unsigned mode = 0666);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  int Fd() const { return fFd; }
  const std::string& FinalPath() const { return fFinalPath; }
  const std::string& TemporaryPath() const { return fPath; }

  void Write(const void* data, std::size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

  // `durable` syncs the data to disk before the rename. With `replace`
  // false an existing file at the final name is kept and Commit throws 12;
  // with it true a regular file there is replaced, but never anything else
  // (a symbolic link, a directory): that throws 27.
  void Commit(bool replace = false, bool durable = false);

private:
  std::string fFinalPath;
  std::string fPath;
  int fFd = -1;
  bool fCommitted = false;
};

} // namespace NQORVTAVIX20
