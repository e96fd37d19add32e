#pragma once
// File helpers shared by the TOSSpecific sources.
#include <cerrno>
#include <string>
#include <unistd.h>

#include <tavixcore/FileDescriptor.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace detail {

// errno of a failed call -> status. `missingIsNotFound` selects 26 for a
// path that does not exist; otherwise that is a plain file error.
[[noreturn]] inline void ThrowForErrno(int err, bool missingIsNotFound) {
  if (missingIsNotFound && (err == ENOENT || err == ENOTDIR))
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
  if (err == EACCES || err == EPERM || err == EROFS)
    throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
  throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

// The directory part of `path` ("." for a bare name, "/" at the root) and
// its last name, for a writer that opens the one and makes the other in it.
inline void SplitLast(const std::string& path, std::string& dir, std::string& name) {
  const std::string::size_type slash = path.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The public owner of one descriptor, by the name the core's sources use.
using TFd = TFileDescriptor;

} // namespace detail
} // namespace NQORVTAVIX20
