#pragma once
// What the sources of the file-I/O module share with each other and with
// its white-box tests; none of it leaves the library.
#include <cstddef>
#include <string>
#include <sys/stat.h>

#include <tavixcore/TrustedPath.h>
#include <tavixcore/WriterChecks.h>

namespace NQORVTAVIX20 {
namespace detail {

// The buffer of a TAtomicOutputStream: large enough that a page of a report
// is a handful of write calls.
const std::size_t kAtomicStreamBufferSize = 64 * 1024;

// Renames `from` to `to` (a file or a directory), each a name inside an
// open directory (or AT_FDCWD), only when nothing is at `to`: what is
// there, a symbolic link included, is never replaced. Returns false with
// errno set (EEXIST when the name is taken). Where the file system has no
// such rename, RenameNoReplaceByStandInAt stands in.
bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// The same without the kernel's rename that refuses to replace, as on a
// file system that lacks it: a hard link and the removal of the old name
// (a file), or a look and a plain rename (a directory, FAT media). An old
// name that cannot be removed takes the new one back, so the entry is
// never left under two names.
bool RenameNoReplaceByStandInAt(int fromDir, const std::string& from, int toDir, const std::string& to);

// What stands at a path that is no regular file, in the words of a refusal
// ("a FIFO", "a symbolic link").
const char* KindOfFile(mode_t mode);

// Fills `refusal` (when given) and returns -1, for a writer's open that
// refuses.
int Refuse(TWriteRefusal* refusal, TWriteRefusal::EKind kind, int err, const std::string& path);

// Whether `path` can name anything: not empty, and no NUL in it, which
// would name another file through c_str().
bool UsablePath(const std::string& path);

// OpenTrustedPath for `path` below the directory `dirFd` (`dirPath`), which
// OpenTrustedPath opened: that directory and those above it are not walked
// again. An absolute `path` is walked from the root.
int OpenTrustedPathAt(int dirFd, const std::string& dirPath, const std::string& path, ETrustedTarget target,
                      TWriteRefusal* refusal);

} // namespace detail
} // namespace NQORVTAVIX20
