#pragma once
// The fake device target: device nodes answered from a directory of text
// files, one subdirectory per node.
#include <string>
#include <vector>
#include <devseam/DeviceSeam.h>
#include <tavixcore/FileIO.h>

namespace devseam {
namespace detail {

// Starts serving the device set in `directory` ("" = a set without nodes),
// forgetting descriptors, cursors and the in-process log.
void FakeSelect(const std::string& directory, const std::string& logFile);
const std::string& FakeSetDirectory();
std::vector<std::string> FakeRequests();
extern const TDeviceSeam kFakeSeam;
// The real directory listing, the fake reads its set with it too: the
// names but "." and "..", sorted; -1 when it cannot be listed.
int RealListDirectory(const char* path, std::vector<std::string>& names);
// The same of an open directory: the core's listing.
using NQORVTAVIX20::ListDirectoryAt;

} // namespace detail
} // namespace devseam
