#pragma once
// Small pieces the writer's source files share.
#include <cstddef>
#include <cstring>
#include <string>
#include <tavixcore/FileIO.h>

namespace NQORVTAVIX20 {
namespace html {

// 27 for a status of access denied, 11 for every other one.
int FileErrorStatus(int code);

// Opens the stream on a fresh file for the path, after closing whatever it
// had open; throws 27 or 11 when the file cannot be made.
void OpenForWriting(TAtomicOutputStream& stream, const std::string& path);

// Closes the stream and puts the file under its name, replacing only an
// earlier file of this user; a failed close, any write that failed before
// it or a name that is a link or another's throws (27 access denied, else
// 11).
void CloseChecked(TAtomicOutputStream& stream);

// The path without the separators at its end: "dir/" would make a look at
// the name follow a link planted there.
std::string WithoutTrailingSeparators(std::string path);

void LogError(const std::string& text);
void LogWarning(const std::string& text);

// Hands the shown text to `write` (a pointer and a count) with "&", "<"
// and ">" as entities, and the quotes too where `quotes`: runs of the
// other bytes whole.
template <class TWrite> void Escape(const std::string& shown, bool quotes, const TWrite& write) {
  size_t run = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const char* entity;
    switch (shown[i]) {
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    case '"':
      entity = quotes ? "&quot;" : nullptr;
      break;
    case '\'':
      entity = quotes ? "&#39;" : nullptr;
      break;
    default:
      entity = nullptr;
    }
    if (!entity)
      continue;
    write(shown.data() + run, i - run);
    write(entity, std::strlen(entity));
    run = i + 1;
  }
  write(shown.data() + run, shown.size() - run);
}

} // namespace html
} // namespace NQORVTAVIX20
