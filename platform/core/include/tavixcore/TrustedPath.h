#pragma once
// Whether a path may steer a run of root: one rule, decided by one walk.
//
// A path is trusted when what it names and every directory on the way to
// it, from the root down, belong to root or the running user and can be
// written by nobody else: anyone else who could rename an entry on the way
// could put a directory or file of theirs where the path leads, whenever
// the path was checked. The walk opens each component by descriptor
// without following a link (O_NOFOLLOW|O_DIRECTORY) and checks what it
// opened, so nothing swapped meanwhile is taken. A link is followed only
// when root or the running user made it, and its target is walked the same
// way. Others may write a directory when its mode lets others, or its
// group unless that is root's, write it; or when its access ACL grants
// write (as its mask lets through) to a named user or group other than
// root, the running user and root's group, or to its owning group that is
// not root's. The sticky bit makes a directory safe to share when the
// program takes only what it made or named in it. A file may be written by
// others as soon as any group or others may write it.
//
// OpenOutputDirectory (WriterChecks.h) walks the same way for a directory
// the program writes in.
#include <tavixcore/Export.h>
#include <tavixcore/WriterChecks.h>
#include <string>

namespace NQORVTAVIX20 {

// What a trusted path names.
enum class ETrustedTarget {
  // A directory whose every entry the program takes (its code): no one
  // else may add an entry, sticky bit or not.
  eDirectory,
  // A regular file, opened for reading.
  eFile
};

// Walks `path` by the rule (a relative one from the working directory,
// whose own directories above are checked as well). Returns a descriptor of
// what it names (close-on-exec; O_DIRECTORY, or O_RDONLY for a file), or
// -1 with `refusal` naming the component refused and why: Untrusted() for
// one the rule refuses, eOpenFailed for one that is missing or cannot be
// opened or checked.
TAVIXCORE_EXPORT int OpenTrustedPath(const std::string& path, ETrustedTarget target, TWriteRefusal* refusal = nullptr);

} // namespace NQORVTAVIX20
