#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <tavixcore/CIMDateTime.h>

namespace NQORVTAVIX20 {

// Operating-system services of the core: files and directories, local time,
// key input, sleeping, the program's directory and the namespace-provider
// libraries beside it. Failures are TTAVIXException with a status code of
// TTAVIXStatusCode; the status each call uses is stated at the call.
class TOSSpecific {
public:
  // The path separator. An inline constant, so every library that includes
  // this header sees the same text without a shared global object.
  static constexpr const char kFileSeparator[] = "/";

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
  // Fixes the program directory, for a program that computes it itself.
  // Trailing "/"s are dropped (except for "/" itself); the empty text goes
  // back to the automatic value.
  static void SetTAVIXRootPath(const std::string& path);

  // The namespace-provider libraries (files "*.nsp.so") of the program
  // directory, or of `directory`: full paths in byte-wise order. A directory
  // that cannot be read gives an empty list and an Error in the core log.
  static std::vector<std::string> FindNSPs();
  static std::vector<std::string> FindNSPs(const std::string& directory);

  // Loads a namespace-provider library, whose load-time constructors
  // register its providers; it stays loaded until the process ends. A
  // library that cannot be loaded gives an Error with the loader's text in
  // the core log and false; nothing is thrown.
  static bool LoadNSPLibrary(std::string path);

  // ---- Files and directories ----------------------------------------------

  // The whole contents of a file. Throws 26 when it does not exist, 27 when
  // access is denied, 11 for any other failure (a directory, a read error).
  static std::string CaptureFile(std::string path);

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

  // Copies the contents of the directory `source` into `destination`, which
  // is created when missing (its parent must exist). With `recursive`
  // subdirectories are copied with their contents, otherwise only the files
  // directly in `source`. Symbolic links inside the tree are never followed
  // nor copied (each one skipped gets a Warning in the core log), so the copy
  // never reaches outside the source tree; a destination inside the source
  // is not copied into itself. Throws 27 when access is denied, 11 for every
  // other failure; what was copied before the failure stays.
  static void DirCopy(std::string source, std::string destination, bool recursive);

  // The size in bytes of a regular file. Throws 26 when it does not exist,
  // 27 when access is denied, 11 otherwise (among them a directory).
  static uint64_t GetFileSize(std::string path);

  // ---- Time ---------------------------------------------------------------

  // The current local time as a time stamp with the host's UTC offset.
  // For tests the clock can be fixed with the environment setting
  // TAVIX_TEST_LOCAL_TIME holding a CIM time-stamp text (for example
  // "20110302070509.000000+060"); it is read at every call. A value that is
  // not a valid time stamp is ignored with a Warning in the core log.
  static TCIMDateTime GetLocalTime();

  // Pauses for the given number of milliseconds (1000 is one second).
  static void USleep(unsigned int milliseconds);

  // ---- Keyboard (standard input) ------------------------------------------

  // True only when a byte is ready to be read from standard input without
  // waiting; end of input and errors count as no key. A terminal in its
  // usual line mode delivers bytes only once the line is entered.
  static bool IsKeyWaiting();

  // Reads one byte from standard input and returns it (0..255), waiting for
  // it when none is there; kEndOfInput at end of input or on an error.
  static int GetKeyboardChar();
};

} // namespace NQORVTAVIX20
