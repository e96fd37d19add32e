#pragma once
// Small pieces the writer's source files share.
#include <fstream>
#include <string>

namespace NQORVTAVIX20 {
namespace html {

// 27 when the system said access denied, 11 for every other reason.
int FileErrorStatus(int error);

// Opens the stream on the path for writing, truncating, after closing
// whatever it had open; throws 27 or 11 when the file cannot be opened.
void OpenForWriting(std::ofstream& stream, const std::string& path);

// Closes the stream; a failed close, or any write that failed before it,
// throws (27 access denied, else 11).
void CloseChecked(std::ofstream& stream);

void LogError(const std::string& text);
void LogWarning(const std::string& text);

} // namespace html
} // namespace NQORVTAVIX20
