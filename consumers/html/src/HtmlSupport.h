#pragma once
// Small pieces the writer's source files share.
#include <cstddef>
#include <cstring>
#include <string>
#include <tavixcore/CIMValue.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {
namespace html {

// 27 for a status of access denied, 11 for every other one.
int FileErrorStatus(int code);

// The directory of a report's files, opened once: every file is named
// inside it through `fFd`, and made there or, with `fStagingFd` (the
// caller's, for a directory that holds other files), in that directory
// until it is whole; `fPath` names it in messages.
struct TReportDirectory {
  int fFd = -1;
  int fStagingFd = -1;
  std::string fPath;
};

// Where a report's directory lies: the open directory it is made in
// (`fParent`, named `fParentPath`) and its name there, empty for that
// directory itself.
struct TReportPlace {
  TFileDescriptor fOwned; // `fParent` when it was opened here
  int fParent = -1;
  std::string fParentPath;
  std::string fName;
};

// The place the context's "filename" names: inside the caller's open
// directory (the context's consumer directory) when it gives one, else the
// directory the path lies in, opened level by level as a log's is (a
// "filename" ending in "/" is that directory itself, made when missing).
// Throws as the writer's Initialize does when it cannot be opened.
void FindReportPlace(const TContextMap& context, TReportPlace& place);

// Throws what a report directory refused as `refusal` says means, after
// its Error entry in the core log.
[[noreturn]] void RefuseReportDirectory(const TWriteRefusal& refusal, const std::string& dir);

// A file of the report by its name in the report's directory.
struct TReportFile {
  const TReportDirectory* fDir;
  std::string fName;
};

// Opens the stream on a fresh file for `name` in `dir`, after closing
// whatever it had open; throws 27 or 11 when the file cannot be made.
void OpenForWriting(TAtomicOutputStream& stream, const TReportDirectory& dir, const std::string& name,
                    unsigned mode = 0644);

// Closes the stream and puts the file under its name in `dir`, replacing
// only an earlier file of this user with no other name; a file made in
// `dir.fStagingFd`, which that rename names for good, is synced before it
// (the caller then syncs `dir`). A failed close or sync, or any write that
// failed before it, throws (27 access denied, 39 no space left, else 11).
// A name that holds a link, another user's file or a second name of a
// file is left as it is, said once on the console.
void CloseChecked(TAtomicOutputStream& stream, const TReportDirectory& dir);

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
