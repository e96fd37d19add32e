#pragma once
// What a writer may use: the name it is about to take, the log it appends
// to, the directories it enters.
//
// A log or a file the program makes may sit in a directory another user can
// write to, at a name that user can guess: a new one is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, an existing one is used only when it is a
// regular file (a directory: no link) of the running user with no other
// hard link, and anything else is refused before a byte is written.
#include <tavixcore/Export.h>
#include <string>

namespace NQORVTAVIX20 {

// What sits at the name `name` inside the open directory `dirFd` for a
// writer that must not write through it.
enum class EOutputTarget {
  eFree,       // nothing there, or nothing to be seen: making it tells why
  eOurFile,    // a regular file of this user with no other name
  eOurDir,     // a directory of this user
  eNotOurs,    // another user's file or directory
  eHardLinked, // a regular file of this user that has another name too
  eRefused     // a symbolic link, a FIFO, a socket, a device node
};
TAVIXCORE_EXPORT EOutputTarget ExamineOutputTargetAt(int dirFd, const std::string& name);
// The words of a refusal for what ExamineOutputTargetAt found ("is a
// symbolic link", "belongs to another user", "has more than one hard
// link"); empty for eFree, eOurFile and eOurDir.
TAVIXCORE_EXPORT std::string OutputTargetRefusal(int dirFd, const std::string& name);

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
    eOthersWrite,   // a directory other users may write, without the sticky bit
    eOpenToOthers,  // a file, or a directory whose every entry is taken, that other users may write
    eAclWrite       // one its access ACL lets other users write
  };
  EKind fKind = eNone;
  int fErrno = 0;
  std::string fPath;

  explicit operator bool() const { return fKind != eNone; }
  // True when the path was refused for who may change it (a link, an
  // owner, a writer), not for what the system said.
  bool Untrusted() const;
  std::string Text() const;
  // 27 for another user's or a denied one, 39 for a full disk, 11 otherwise.
  int Status() const;
};

// What happens to what an existing file of this user already holds.
enum class EExistingFile { eAppend, eEmpty };

// Opens `path` for writing: made new with `mode` (less the umask, as
// SetMadeMode gives it) when nothing is there, or the existing regular file
// of this user, appended to or emptied. Returns the descriptor (close-on-exec, blocking), or -1 with
// `refusal` filled when given.
TAVIXCORE_EXPORT int OpenOwnFileForWriting(const std::string& path, EExistingFile existing, unsigned mode,
                                           TWriteRefusal* refusal = nullptr);
// The same for `name` inside the open directory `dirFd`; `path` is what
// the refusal names.
TAVIXCORE_EXPORT int OpenOwnFileForWritingAt(int dirFd, const std::string& name, const std::string& path,
                                             EExistingFile existing, unsigned mode, TWriteRefusal* refusal = nullptr);

// Opens the directory a log or a file of `path` lies in, component by
// component: a link on the way, the last one included, is followed only
// when root or this user made it, and its target is walked the same way
// (the walk of TrustedPath.h, without its checks of owners and writers).
// Returns an O_DIRECTORY descriptor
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

// Opens the directory a run writes its files in by the walk of
// TrustedPath.h: the directory itself is never a symbolic link, and with
// `create` missing components are made (mkdirat, `mode` without write for
// group and others) and opened the same way. The directory and every
// directory above it, as named and as they really lie (a link's target,
// above the working directory of a relative path), must be trusted, the
// directory itself shared through its sticky bit as well: anyone else who
// could rename an entry on the way could put a directory of theirs where
// the path leads, and the run's files would be named by a path that shows
// theirs. Returns an O_DIRECTORY descriptor (close-on-exec), or -1 with
// `refusal` naming the directory refused (eOpenFailed with ENOENT for a
// missing one without `create`).
TAVIXCORE_EXPORT int OpenOutputDirectory(const std::string& path, bool create, unsigned mode,
                                         TWriteRefusal* refusal = nullptr);

// Gives what was just made through `fd` `mode` less the process's umask.
// A default ACL of the directory it lies in takes the umask's place when
// the kernel makes it: only this leaves it no more open than meant. False
// with errno.
TAVIXCORE_EXPORT bool SetMadeMode(int fd, unsigned mode);

// Syncs the directory open as `fd`, so that the names changed in it stay
// after a crash. True also where its file system does not sync directories
// (EINVAL); false with errno for any other failure.
TAVIXCORE_EXPORT bool SyncDirectory(int fd);

// The status of a write, rename or creation that failed with `err`: 27
// access denied, 39 no space left (ENOSPC, EDQUOT, EFBIG), 11 otherwise.
TAVIXCORE_EXPORT int StatusOfWriteError(int err);

// The status a writer passes on for a failed write, whatever layer threw
// it: 27 (access denied) and 39 (no space left) as they are, since the user
// can act on them, anything else as 11.
TAVIXCORE_EXPORT int WriteFailureStatus(int code);

} // namespace NQORVTAVIX20
