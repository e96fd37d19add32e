#pragma once
#include <tavixcore/Export.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Operating-system services of the core: files and directories, local time,
// key input, sleeping, the program's directory and the namespace-provider
// libraries beside it. Failures are TTAVIXException with a status code of
// TTAVIXStatusCode; the status each call uses is stated at the call.
class TAVIXCORE_EXPORT TOSSpecific {
public:
  // The path separator. An inline constant, so every library that includes
  // this header sees the same text without a shared global object: each
  // keeps its copy to itself, as it does the header's inline functions.
  __attribute__((visibility("hidden"))) static constexpr const char kFileSeparator[] = "/";

  // The most a download may hold (32 MiB), and the most a reader of a
  // downloaded kind of file takes in whole: such files come from outside.
  static constexpr uint64_t kMaxDownloadBytes = 32ull * 1024 * 1024;

  // GetKeyboardChar's result when standard input is at its end or unreadable.
  static constexpr int kEndOfInput = -1;

  // ---- Command line -------------------------------------------------------

  // Expands the wildcard patterns of an argument list. Only an argument after
  // argv[0] that holds '*', '?' or '[' and does not begin with "-" is
  // expanded, with glob(3) relative to the current directory; a pattern that
  // matches nothing stays as it is. Every other argument, argv[0] and the
  // order of the arguments are kept. The new list ends with a null pointer
  // like argv does. It is allocated by the library, owned by it and stays
  // valid (unchanged) until the process ends; the caller must neither change
  // nor free it. Null output pointers, or a null argv with argc > 0, throw 3.
  static void ExpandCommandLineWildcards(int argc, char** argv, int* newArgc, char*** newArgv);

  // The path the program uses for a path named on the command line: an
  // absolute path, any path when the base is empty, and the empty path are
  // returned unchanged; a relative path is joined to the base with one "/".
  static std::string RelocateRelativePath(std::string base, std::string path);

  // ---- Process ------------------------------------------------------------

  // True when the process runs with administrator rights (effective uid 0).
  static bool IsAdmin();

  // The directory that holds the program file, without a trailing "/":
  // the value given to SetTAVIXRootPath, otherwise the directory of
  // /proc/self/exe resolved through realpath(3). Never throws: when the
  // program file cannot be found the core logger gets an Error and the
  // result is ".".
  static std::string GetTAVIXRootPath();
  // Why code may not be loaded from the program directory ("<directory>
  // <why>", the directory refused on the way to it or a library in it, as
  // TWriteRefusal::Text says), or empty when the directory and each library
  // in it are trusted (TrustedPath.h): no one else can then put or change a
  // library there, and its libraries may be loaded by path.
  static std::string ProgramDirectoryRefusal();
  // Fixes the program directory, for a program that computes it itself.
  // Trailing "/"s are dropped (except for "/" itself); the empty text goes
  // back to the automatic value.
  static void SetTAVIXRootPath(const std::string& path);

  // The namespace-provider libraries (files "*.nsp.so") of the program
  // directory, or of `directory`: full paths in byte-wise order. A directory
  // that cannot be read gives an empty list and an Error in the core log; a
  // symbolic link among the libraries is left out and said (see
  // ListOwnLibraries).
  static std::vector<std::string> FindNSPs();
  static std::vector<std::string> FindNSPs(const std::string& directory);

  // Loads a namespace-provider library, whose load-time constructors
  // register its providers; it stays loaded until the process ends. A
  // library that cannot be loaded gives an Error with the loader's text in
  // the core log and false; nothing is thrown.
  static bool LoadNSPLibrary(std::string path);

  // ---- Files and directories ----------------------------------------------

  // The whole contents of a regular file of at most kMaxCapturedFileBytes,
  // read the checked way of FileIO.h. Throws 26 when it does not exist, 27
  // when access is denied, 11 for any other failure (a directory, a FIFO, a
  // device, a symbolic link, a larger file, a read error).
  static std::string CaptureFile(std::string path);
  // The same; on a failure `reason` says why, after the path ("a FIFO, not
  // a regular file"), before the exception is thrown.
  static std::string CaptureFile(const std::string& path, std::string& reason);
  // A captured file is a text for the console: a licence of a few
  // kilobytes, not a disc image.
  static constexpr uint64_t kMaxCapturedFileBytes = 16ull * 1024 * 1024;

  // True when the directory exists, false when nothing is at the path.
  // Throws 11 when something other than a directory is there or the path is
  // not a valid path (a component is not a directory, too long, a symlink
  // loop, empty), 27 when a component cannot be searched.
  static bool DirExists(std::string path);

  // Creates one directory whose parent exists. Throws 12 when the directory
  // exists already, 27 when access is denied, 11 otherwise (missing parent,
  // a non-directory at the path).
  static void CreateDir(std::string path);

  // Copies a regular file, replacing the destination's contents. Throws 26
  // when the source does not exist, 27 when access is denied, 11 for every
  // other failure, among them a source that is not a regular file and a
  // destination that is the source itself.
  static void FileCopy(std::string source, std::string destination);
  // The same to `name` inside the open directory `dstDir` (`dstDirPath` in
  // messages): a medium opened once takes every file of a copy, whatever
  // is swapped at its path meanwhile.
  static void FileCopyAt(const std::string& source, int dstDir, const std::string& dstDirPath, const std::string& name);
  // The same from the open regular file `source`, read from its start
  // whatever its offset: a file checked when it was opened is the file
  // copied, whatever its name leads to meanwhile.
  static void FileCopyFromFd(int source, int dstDir, const std::string& dstDirPath, const std::string& name);

  // Copies the contents of the directory `source` into `destination`, which
  // is created when missing (its parent must exist). With `recursive`
  // subdirectories are copied with their contents, otherwise only the files
  // directly in `source`. Symbolic links inside the tree are never followed
  // nor copied (each one skipped gets a Warning in the core log), so the copy
  // never reaches outside the source tree; a destination inside the source
  // is not copied into itself. Throws 27 when access is denied, 11 for every
  // other failure; what was copied before the failure stays. An entry of
  // the destination that refuses the copy (a symbolic link, another user's
  // entry, a second hard link of a file, a file where a directory goes or
  // the other way round) is left as it is, said on the console ("WARNING:
  // Copy refused '<path>': <why>."), and the copy goes on with the rest;
  // DirCopy then throws 11 once the rest is copied.
  static void DirCopy(std::string source, std::string destination, bool recursive);
  // The same to `name` inside the open directory `dstDir`, as FileCopyAt.
  static void DirCopyAt(const std::string& source, int dstDir, const std::string& dstDirPath, const std::string& name,
                        bool recursive);
  // The same from the open directory `source` (`sourcePath` in messages);
  // with `leftOut` an entry the destination refuses inside the tree is no
  // failure: its name, relative to `dstDir` (a directory's with a trailing
  // "/"), is added there instead. `name` itself refused throws 11.
  static void DirCopyFromFd(int source, const std::string& sourcePath, int dstDir, const std::string& dstDirPath,
                            const std::string& name, bool recursive, std::vector<std::string>* leftOut);

  // The size in bytes of a regular file. Throws 26 when it does not exist,
  // 27 when access is denied, 11 otherwise (among them a directory).
  static uint64_t GetFileSize(std::string path);

  // ---- Time ---------------------------------------------------------------

  // The current local time as a time stamp with the host's UTC offset, or
  // the time FixLocalTime set.
  static TCIMDateTime GetLocalTime();

  // Makes every later GetLocalTime of the process give `stamp` (a time
  // stamp, not an interval: throws 21), so that a run can be repeated to the
  // byte; a program decides that in its main. UseClock goes back to the
  // clock.
  static void FixLocalTime(const TCIMDateTime& stamp);
  static void UseClock();

  // Pauses for the given number of milliseconds (1000 is one second).
  static void USleep(unsigned int milliseconds);

  // ---- Keyboard (standard input) ------------------------------------------

  // True only when a byte is ready to be read from standard input without
  // waiting; end of input and errors count as no key. A terminal in its
  // usual line mode delivers bytes only once the line is entered; under a
  // TSingleKeyMode it delivers each key as it is typed.
  static bool IsKeyWaiting();

  // Reads one byte from standard input and returns it (0..255), waiting for
  // it when none is there; kEndOfInput at end of input or on an error.
  static int GetKeyboardChar();

  // While it lives, a terminal on standard input hands over each key as it
  // is typed, without echoing it; what was typed before it stays to be
  // read. Input that is no terminal, or a terminal whose foreground is
  // another job, is left as it is (Active() false), and so is the terminal
  // while another TSingleKeyMode lives. Going, it puts the terminal back as
  // it found it.
  class TSingleKeyMode {
  public:
    TSingleKeyMode();
    ~TSingleKeyMode();
    TSingleKeyMode(const TSingleKeyMode&) = delete;
    TSingleKeyMode& operator=(const TSingleKeyMode&) = delete;
    bool Active() const { return fActive; }

  private:
    bool fActive;
  };

  // Puts the terminal back as the living TSingleKeyMode found it, if there
  // is one; async-signal-safe, for a signal handler or an exit that ends
  // the program in the middle of one.
  static void RestoreKeyboardMode();

  // Hands over single keys again while a TSingleKeyMode lives and the
  // terminal has been put back into line mode meanwhile (a shell does so
  // when it stops the job, and leaves it so when it continues it), unless
  // another job is in front. Async-signal-safe, for a handler of SIGCONT;
  // errno is kept.
  static void ResumeKeyboardMode();

  // ---- FTP transfers: result upload and update-service download -----------
  //
  // Both talk FTP to one server through libcurl, which is loaded at run time
  // and never linked, so the program still runs where it is missing. The
  // library file is "libcurl.so.4", or the one the environment setting
  // TAVIX_CURL_LIBRARY names. TLS is used whenever the server offers it
  // (AUTH TLS), with the server's certificate verified; a server without TLS
  // is spoken to in plain FTP.
  //
  // Settings are read at every call from the file named by
  // TAVIX_UPLOAD_CONFIG, otherwise data/upload.conf in the program
  // directory (a missing file leaves the defaults). Lines are
  // "name = value"; a line whose first non-blank character is "#" is a
  // comment. An environment variable that is set, even to an empty text,
  // overrides the file:
  //   host             TAVIX_FTP_HOST             name or address (IPv6 in []);
  //                                               default the placeholder
  //                                               "ftp.qorv.example"
  //   port             TAVIX_FTP_PORT             1..65535, default 21
  //   user             TAVIX_FTP_USER             empty (default): anonymous login
  //   password         TAVIX_FTP_PASSWORD         empty by default; never logged
  //   upload_dir       TAVIX_FTP_UPLOAD_DIR       directory for uploads, relative
  //                                               to the login directory; empty
  //                                               (default): the login directory
  //   ca_file          TAVIX_FTP_CA_FILE          CA certificates that verify a
  //                                               TLS server; empty: the system's
  //   connect_timeout  TAVIX_FTP_CONNECT_TIMEOUT  seconds, 1..3600, default 30
  //   response_timeout TAVIX_FTP_RESPONSE_TIMEOUT seconds, 1..3600, default 60:
  //                                               a server that took the
  //                                               connection and then sends
  //                                               no reply, or no data moves,
  //                                               for this long is given up
  //                                               as a stalled transfer (while
  //                                               logging in, connect_timeout
  //                                               ends it if it is shorter)
  // A settings file that cannot be used (not a regular file, a link, too
  // large) is ignored with one console warning naming it.

  // Sends the regular file `localPath` to the upload directory of the
  // server. The remote file is named after `name`: when the local file's
  // own name (after its last "/") begins with `name`, that whole local name
  // is used, so "SYS_42" sends ".../SYS_42.xml.gz" as "SYS_42.xml.gz";
  // otherwise `name` itself; an empty `name` takes the local name.
  // Returns true only when the server has confirmed the whole file, false
  // when the login is refused, the server refuses the file, TLS fails, the
  // transfer breaks off or stalls (each with an Error in the core log).
  // Throws 33 when the server's name cannot be resolved or the network is
  // unreachable, 34 when the server cannot be reached (refused, or no
  // connection within connect_timeout),
  // 35 when libcurl cannot be loaded or used; 26, 27 or 11 for the local
  // file (missing, access denied, not a regular file); 3 for an invalid
  // setting or a `name` holding "/" or a control character, or being "." or "..".
  static bool FTPFile(std::string localPath, std::string name);
  // The same from the open regular file `fd` (read from its start;
  // `localPath` names it in the log): a file checked when it was opened is
  // the file sent.
  static bool FTPFileFromFd(int fd, std::string localPath, std::string name);

  // Fetches `remotePath` (relative to the login directory; leading "/"s are
  // dropped) from the server into `localPath`. The bytes go to a new file
  // beside `localPath` that replaces it only once complete, so a failed
  // fetch leaves `localPath` as it was, and a symbolic link planted at
  // `localPath` is replaced, never written through. A download growing past
  // kMaxDownloadBytes is stopped there (Error, nothing stored). Never throws: every
  // failure, 33 to 35 included, gives an Error in the core log and false.
  static bool FTPFileFromQORV(std::string localPath, std::string remotePath);
  // The same into `name` inside the open directory `dirFd` (`dirPath` in
  // messages): nothing of a path is looked up again.
  static bool FTPFileFromQORVAt(int dirFd, std::string dirPath, std::string name, std::string remotePath);

  // Why the last FTPFile or FTPFileFromQORV of this process failed, for
  // the caller's console: `server` is "ftp://host:port" when the server was
  // tried (empty for a setting or the library), `cause` the reason in a
  // user's words ("login refused (530)", "no such directory (550)",
  // "server full (552)", "connection refused", "stalled transfer: ...").
  // False, both empty, after a success or a failure of the local file.
  static bool GetLastTransferFailure(std::string& server, std::string& cause);

  // The server's host setting as above (the interactive help names it).
  // Never throws.
  static std::string GetFTPHostName();

  // ---- Removable media ----------------------------------------------------

  // One entry per medium: first the device handed to MountDevice and
  // UnmountDevice, second the text shown in a menu.
  typedef std::vector<std::pair<std::string, std::string>> TMediaList;

  // The writable removable media with a medium present: for each block
  // device whose /sys/block entry says removable and not read-only, each
  // partition with a size, or the whole device when it has none; sorted by
  // device. The namespace is not needed on this platform.
  // Test seams (environment): TAVIX_MEDIA_ROOT makes every subdirectory of
  // that directory a medium (first: its full path, second: its name), and
  // makes MountDevice return such a directory itself (26 when it is gone,
  // 11 when it is not a directory) and UnmountDevice do nothing (11 when
  // the directory is gone), so nothing is ever mounted; TAVIX_SYSFS_BLOCK
  // reads another directory laid out like /sys/block. Never throws: an
  // unreadable directory gives a Warning in the core log and an empty list.
  static TMediaList EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace> ns);

  // Mounts a device of the list (a block device under /dev/) on a new
  // private directory (mode 0700, under /tmp) with nosuid, nodev and
  // noexec, trying the usual file systems of removable media first, and
  // returns that directory without a trailing "/". Throws 26 when the
  // device does not exist, 11 when it is not a block device or no file
  // system fits, 27 without the rights to mount.
  static std::string MountDevice(std::string device);

  // Unmounts a directory MountDevice returned (a trailing "/" is allowed)
  // and removes it. Refuses (11) any other directory, so a wrong argument
  // can never unmount a system directory; 27 without the rights, 11 for
  // every other failure (among them a medium still in use).
  static void UnmountDevice(std::string device, std::string mountPoint);

  // ---- Console programs ---------------------------------------------------

  // Runs $SHELL (/bin/sh when unset or empty) on the console and returns
  // when it ends. SIGINT and SIGQUIT are ignored by this process meanwhile,
  // as system(3) does, so Ctrl-C reaches the shell and not the caller.
  // Never throws: a shell that cannot be started is reported on standard
  // error and as an Error in the core log.
  static void LaunchCommandShell();

  // Shows a file in the console viewer and returns when the user leaves it:
  // the program of TAVIX_EDITOR, else of $EDITOR, else "vi". The setting is
  // split at blanks into the program and its arguments (no shell is
  // involved); the path follows as one argument of its own, "./" put in
  // front of a relative path beginning with "-". Signals and failures as
  // for LaunchCommandShell.
  static void LaunchTextEditor(std::string path);
};

} // namespace NQORVTAVIX20
