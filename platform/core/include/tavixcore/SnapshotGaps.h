#pragma once
// What a snapshot lacks.
//
// A library that could not collect part of a plug-in's data notes it here
// under the plug-in's name, as often as the plug-in collects; the program
// says each plug-in's last note once, after the plug-in passes, so the
// user reads one line a plug-in with the whole of what it lacks.
#include <tavixcore/Export.h>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {

// Notes `text` for `who`, replacing what was noted for `who` before. Safe
// from any thread. Never throws.
TAVIXCORE_EXPORT void NoteSnapshotGap(const std::string& who, const std::string& text);

// The texts noted in this process, one per `who`, in the order each `who`
// was first noted.
TAVIXCORE_EXPORT std::vector<std::string> SnapshotGaps();

} // namespace NQORVTAVIX20
