// The writer object, the set-up of the report tree and its navigation frame.
#include "HtmlWriter.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/Console.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlSupport.h"

namespace NQORVTAVIX20 {

namespace {

std::string TextOf(const TCIMValue& value) { return static_cast<std::string>(value); }

// Hands `write` the text as it is shown (DisplayText) and escaped for
// markup; most texts show as they are, and are then not copied first.
template <class TWrite> void EscapeShown(const std::string& text, const TWrite& write) {
  if (IsPlainDisplayText(text))
    html::Escape(text, true, write);
  else
    html::Escape(DisplayText(text), true, write);
}

// The files of the program's data directory that every report tree carries.
const char* const kAssets[] = {"global.css", "banner_left.jpg", "banner_right.jpg", "e.gif", "i.gif", "w.gif"};
const char* const kSortScriptFile = "tavix_sort.js";
// The style sheet, images and script are a few KiB; a larger file in their
// place is none of them.
const std::size_t kMaxAssetBytes = 1 << 20;

} // namespace

namespace html {

int FileErrorStatus(int code) { return WriteFailureStatus(code); }

void OpenForWriting(TAtomicOutputStream& stream, const TReportDirectory& dir, const std::string& name, unsigned mode) {
  CloseChecked(stream, dir);
  try {
    stream.OpenAt(dir.fFd, dir.fPath, name, mode, dir.fStagingFd);
  } catch (const TTAVIXException& e) {
    throw TTAVIXException(FileErrorStatus(e.GetCode()));
  }
}

void CloseChecked(TAtomicOutputStream& stream, const TReportDirectory& dir) {
  if (!stream.IsOpen())
    return;
  const std::string path = stream.FinalPath();
  const std::string::size_type slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  try {
    // A page of a tree made whole elsewhere is synced with the tree, by
    // whoever names it.
    stream.Commit(true, dir.fStagingFd >= 0 ? TAtomicFile::ESync::eData : TAtomicFile::ESync::eNone);
  } catch (const TTAVIXException& e) {
    // A web site's directory may be one others write to: a page whose name
    // holds a link, another user's file or a second name of some file is
    // left out, as an asset is, and the rest of the site is written.
    const std::string why = OutputTargetRefusal(dir.fFd, name);
    if (!why.empty()) {
      WarnOncePerProcess("HTML report file " + path + " " + why + ": nothing is written through it.");
      return;
    }
    throw TTAVIXException(FileErrorStatus(e.GetCode()));
  }
}

void FindReportPlace(const TContextMap& context, TReportPlace& place) {
  const TContextMap::const_iterator filename = context.find("filename");
  const std::string path = filename == context.end() ? std::string() : TextOf(filename->second);
  const std::string::size_type slash = path.rfind('/');
  place.fName = slash == std::string::npos ? path : path.substr(slash + 1);
  place.fParentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  place.fParent = ConsumerDirectory(context);
  if (place.fParent >= 0)
    return;
  TWriteRefusal refusal;
  const std::string dir = WithoutTrailingSeparators(path);
  if (place.fName.empty()) {
    // The directory itself, a web site's: its parent is looked up level by
    // level, and it is made when missing.
    place.fOwned.reset(OpenOwnDirectory(dir, 0755, &refusal));
    place.fParentPath = dir;
  } else {
    std::string last;
    place.fOwned.reset(OpenDirectoryOf(dir, last, &refusal));
  }
  if (place.fOwned.get() < 0)
    RefuseReportDirectory(refusal, dir);
  place.fParent = place.fOwned.get();
}

void RefuseReportDirectory(const TWriteRefusal& refusal, const std::string& dir) {
  switch (refusal.fKind) {
  case TWriteRefusal::eNotOurs:
    LogError("HTML: '" + dir + "' belongs to another user; nothing is written into it");
    throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
  case TWriteRefusal::eLink:
  case TWriteRefusal::eNotADirectory:
  case TWriteRefusal::eNotAFile:
    LogError("HTML: '" + dir + "' is a symbolic link or not a directory; nothing is written through it");
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  default:
    LogError("HTML: Failed to create html output directory");
    throw TTAVIXException(refusal.Status());
  }
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == TOSSpecific::kFileSeparator[0])
    path.pop_back();
  return path;
}

void LogError(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text); }

void LogWarning(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text); }

} // namespace html

// ---- THtmlFile ---------------------------------------------------------------

THtmlFile::THtmlFile(const html::TReportFile& file) : fDir(*file.fDir) {
  html::OpenForWriting(fStream, fDir, file.fName);
}

THtmlFile::~THtmlFile() {}

void THtmlFile::WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    fStream << line << '\n';
}

void THtmlFile::Close() { html::CloseChecked(fStream, fDir); }

// ---- THtmlWriter -------------------------------------------------------------

THtmlWriter::THtmlWriter()
    : TWriter(), fNavStream(), fReportStream(), fRowToggle(true), fDeltaTable(false), fLabelWidth(), fTableCount(0),
      fLastEventCount(0) {}

THtmlWriter::~THtmlWriter() {
  // The streams' files keep descriptors of their own: nothing unfinished
  // of them is put in place on the way out.
  if (fTree.fFd >= 0)
    ::close(fTree.fFd);
}

void THtmlWriter::Finish() {
  html::CloseChecked(fReportStream, fTree);
  html::CloseChecked(fNavStream, fTree);
}

void THtmlWriter::EndLine(std::ostream& stream) { stream << '\n'; }

html::TReportFile THtmlWriter::FilePath(const std::string& name) const { return html::TReportFile{&fTree, name}; }

std::string THtmlWriter::PathOf(const std::string& name) const {
  // A web site's directory comes with its "/" already.
  return html::WithoutTrailingSeparators(fOutputDir) + TOSSpecific::kFileSeparator + name;
}

std::string THtmlWriter::PageName(const std::string& path) const {
  // The report driver names a page by the report's directory, "/" and the
  // page's link; the page is made by that link inside the directory. A
  // path elsewhere keeps its "/", which no page's name may hold.
  const std::string prefix = html::WithoutTrailingSeparators(fOutputDir) + TOSSpecific::kFileSeparator;
  if (path.compare(0, prefix.size(), prefix) != 0)
    return path;
  std::string::size_type at = prefix.size();
  while (at < path.size() && path[at] == TOSSpecific::kFileSeparator[0])
    ++at;
  return path.substr(at);
}

std::string THtmlWriter::EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedHtml(out, text);
  return out;
}

void THtmlWriter::AppendEscapedHtml(std::string& out, const std::string& text) {
  EscapeShown(text, [&](const char* bytes, size_t count) { out.append(bytes, count); });
}

void THtmlWriter::WriteEscapedHtml(std::ostream& stream, const std::string& text, bool forScript) {
  auto write = [&](const char* bytes, size_t count) { stream.write(bytes, static_cast<std::streamsize>(count)); };
  // A piece's markup holds no "<" and whole characters: a script literal
  // escaped piece by piece reads as one escaped whole.
  auto writePiece = [&](const std::string& piece) {
    if (forScript)
      stream << TWriter::EscapeString(EscapeHtml(piece));
    else
      EscapeShown(piece, write);
  };
  if (text.size() <= kEscapedPiece) {
    writePiece(text);
    return;
  }
  // Pieces end between characters (DisplayCut): shown piece by piece, the
  // text reads as it does shown whole.
  std::string piece;
  for (size_t at = 0; at < text.size();) {
    const size_t length = DisplayCut(text, at, kEscapedPiece);
    piece.assign(text, at, length);
    writePiece(piece);
    at += length;
  }
}

std::vector<std::string> THtmlWriter::GetTextVector(const boost::shared_ptr<const ICIMProperty>& property) {
  if (!property)
    return std::vector<std::string>();
  return TWriter::ValueTexts(property->GetValue(), property->GetPropertyDecl());
}

void THtmlWriter::Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) {
  fNamespace = ns;
  fRootPath = rootPath;
  fMode = "default";
  TContextMap::const_iterator mode = context.find("mode");
  if (mode != context.end())
    fMode = TextOf(mode->second);
  TContextMap::const_iterator filename = context.find("filename");
  if (filename == context.end()) {
    html::LogError("HTML: 'filename' not passed via context");
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingParameter);
  }
  fOutputDir = TextOf(filename->second);

  // Nothing is written through a link planted at the name or into another
  // user's directory; a new tree of pages is made whole elsewhere by the
  // consumer and renamed into place. The directory is opened once, and
  // every page made inside it by name.
  const std::string finalDir = html::WithoutTrailingSeparators(fOutputDir);
  html::TReportPlace place;
  html::FindReportPlace(context, place);
  TWriteRefusal refusal;
  if (fTree.fFd >= 0)
    ::close(fTree.fFd);
  fTree.fPath = finalDir;
  fTree.fFd = OpenOwnDirectoryAt(place.fParent, place.fName, finalDir, 0755, &refusal);
  if (fTree.fFd < 0)
    html::RefuseReportDirectory(refusal, finalDir);
  fTree.fStagingFd = ConsumerDirectory(context, kConsumerStagingKey);

  html::OpenForWriting(fNavStream, fTree, kNavBarName);
  WriteIndexFile(fOutputDir);

  std::vector<std::string> files(std::begin(kAssets), std::end(kAssets));
  if (fMode == "qel")
    files.push_back(kSortScriptFile);
  const std::string dataDir = fRootPath + TOSSpecific::kFileSeparator + "data" + TOSSpecific::kFileSeparator;
  for (const std::string& file : files)
    CopyAsset(dataDir + file, file);
  fRowToggle = true;
}

void THtmlWriter::CopyAsset(const std::string& source, const std::string& name) {
  const std::string target = PathOf(name);
  // The pages still read without it; whoever looks at the log learns why
  // they look bare.
  std::string bytes;
  TFileReadError readError;
  if (!ReadWholeFile(source, kMaxAssetBytes, bytes, &readError)) {
    html::LogWarning("HTML: Failed to copy " + source + " to " + target + ": " + readError.Text());
    return;
  }
  // Whole under its name or not at all, as a page: a web site's directory
  // may be one others write to, and a link or another user's file at the
  // name is left as it is, said on the console.
  TAtomicOutputStream out;
  try {
    html::OpenForWriting(out, fTree, name, 0644);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    html::CloseChecked(out, fTree);
  } catch (const TTAVIXException& e) {
    html::LogWarning("HTML: Failed to copy " + source + " to " + target + ": " + e.what());
  }
}

void THtmlWriter::WriteIndexFile(const std::string&) {
  THtmlFile index(FilePath("index.html"));
  THtmlFile logo(FilePath("logo.html"));

  std::string product;
  std::string system;
  try {
    product = TCIMSchemaHelper::GetSystemProductName(fNamespace);
  } catch (const TTAVIXException&) {
    product = "Unknown";
  }
  try {
    system = TCIMSchemaHelper::GetOperatingSystemName(fNamespace);
  } catch (const TTAVIXException&) {
    system = "Unknown";
  }
  const std::string names = EscapeHtml(product) + " " + EscapeHtml(system);

  const std::vector<std::string> indexLines = {
      "<HTML>",
      "<HEAD>",
      kHtmlCharset,
      "<TITLE>QORV Tavix Inventory Suite - " + names + "</TITLE>" + "</HEAD>",
      "<FRAMESET BORDER=\"no\" FRAMEBORDER=\"0\" FRAMESPACING=\"0\" rows=\"53,*\"><FRAME ALIGN=\"center\" noresize "
      "marginheight=\"0\" marginwidth=\"0\" NAME=\"logo_frame\" src=\"logo.html\" scrolling=\"no\">",
      "<FRAMESET BORDER=\"no\" FRAMEBORDER=\"0\" FRAMESPACING=\"0\" cols=\"190,*\">",
      "<FRAME marginheight=\"0\" marginwidth=\"0\" NAME=\"tree_frame\" src=\"navbar.html\" HEIGHT=\"400\">",
      "<FRAME marginheight=\"20\" marginwidth=\"20\" src=\"system_overview.html\" framespacing=\"0\" "
      "frameborder=\"0\" name=\"data_frame\">",
      "</FRAMESET>",
      "<NOFRAMES>",
      "<BODY>",
      "Your browser does not support frames. Frames support is needed on this user interface.",
      "</BODY>",
      "</NOFRAMES>",
      "</FRAMESET>",
      "</HTML>"};
  for (const std::string& line : indexLines) {
    index.Stream() << line;
    EndLine(index.Stream());
  }
  index.Close();

  const std::vector<std::string> logoLines = {
      "<HTML>",
      "<HEAD>",
      kHtmlCharset,
      "<TITLE>Logo</TITLE>",
      "</HEAD> ",
      "<link href=\"global.css\" rel=\"stylesheet\" type=\"text/css\">",
      "<BODY bgColor=black>",
      "<TABLE height=53 cellSpacing=0 cellPadding=0 width=\"100%\" border=0>",
      "<TBODY>",
      "<TR>",
      "<TD><IMG alt=\"Banner left\" hspace=0 src=\"banner_left.jpg\"></TD>",
      "<TD class=body>><font color=white>" + names + "</font></TD>",
      "<TD align=right><IMG height=53 hspace=0 src=\"banner_right.jpg\" width=198></TD>",
      "</TR>",
      "</TBODY>",
      "</TABLE>",
      "</BODY>",
      "</HTML>"};
  for (const std::string& line : logoLines) {
    logo.Stream() << line;
    EndLine(logo.Stream());
  }
  logo.Close();
}

// ---- Navigation frame ----------------------------------------------------------

void THtmlWriter::WriteIndexHeader() { fNavStream << kHtmlIndexHeader; }

void THtmlWriter::WriteIndexLine() { fNavStream << kHtmlIndexLine; }

void THtmlWriter::WriteIndexCategory(const std::string& name) {
  fNavStream << kHtmlIndexCatBeg << EscapeHtml(name) << kHtmlIndexCatEnd;
}

void THtmlWriter::WriteIndexFooter() {
  fNavStream << kHtmlIndexFooter;
  fNavStream.flush();
}

void THtmlWriter::WriteNavLink(const std::string& link, const std::string& label, const bool& enabled) {
  fNavStream << kNavBegin;
  if (enabled)
    fNavStream << kNavLinkBegin << link << ".html" << kNavLinkMid << EscapeHtml(label) << kNavLinkEnd;
  else
    fNavStream << EscapeHtml(label);
  fNavStream << kNavEnd;
  EndLine(fNavStream);
}

} // namespace NQORVTAVIX20
