#include "TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <utility>
#include <vector>
#include <consumerbase/NamespaceConsumer.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

void LogError(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text); }

int ClampPercent(int percent) { return std::max(0, std::min(100, percent)); }

void WriteBlanks(std::ostream& out, size_t count) {
  static const std::string kBlanks(256, ' ');
  for (; count > kBlanks.size(); count -= kBlanks.size())
    out << kBlanks;
  out.write(kBlanks.data(), static_cast<std::streamsize>(count));
}

} // namespace

TTextWriter::TTextWriter() : fOutput(), fTableWidth(0), fLabelWidth(0), fCells(), fColumnWidths(), fColumn(1) {
  fTableKind = 0;
}

TTextWriter::~TTextWriter() {}

void TTextWriter::Close() {
  if (!fOutput.IsOpen())
    return;
  Check();
  // A report of this user's from before is replaced whole (the program
  // itself takes a free name); nothing is written through a link planted
  // at the name, nor over another user's file.
  try {
    fOutput.Commit(true);
  } catch (const TTAVIXException& e) {
    LogError("Report: Failed to write output file");
    throw TTAVIXException(WriteFailureStatus(e.GetCode()));
  }
}

void TTextWriter::Check() {
  if (!fOutput.fail())
    return;
  LogError("Report: Failed to write output file");
  throw TTAVIXException(WriteFailureStatus(fOutput.WriteFailure()));
}

void TTextWriter::Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) {
  auto filename = context.find("filename");
  if (filename == context.end()) {
    LogError("TEXT: 'filename' not passed via context");
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingParameter);
  }
  fNamespace = ns;
  fOutputDir = static_cast<std::string>(filename->second);
  fRootPath = rootPath;
  const std::string path = fOutputDir + ".txt";
  // The directory is reached once, through the caller's descriptor or,
  // without one, level by level as a log's is: the report is made and put
  // in place inside it, whatever its path leads to meanwhile.
  const std::string::size_type slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string dirPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  TFileDescriptor own;
  int dirFd = ConsumerDirectory(context);
  if (dirFd < 0) {
    std::string last;
    TWriteRefusal refusal;
    own.reset(OpenDirectoryOf(path, last, &refusal));
    if (own.get() < 0) {
      LogError("Report: Failed to open output file");
      throw TTAVIXException(refusal.Status());
    }
    dirFd = own.get();
  }
  // A directory at the name can never take the report; a link or another
  // user's file there is refused when the report is put in place.
  if (ExamineOutputTargetAt(dirFd, name) == EOutputTarget::eOurDir) {
    LogError("Report: Failed to open output file");
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  }
  try {
    fOutput.OpenAt(dirFd, dirPath, name);
  } catch (const TTAVIXException& e) {
    LogError("Report: Failed to open output file");
    throw TTAVIXException(e.GetCode());
  }
}

void TTextWriter::WriteWindowsLogReport(const TReportParameters& parameters) { WriteGenericReport(parameters); }

void TTextWriter::WriteMergedLogReport(const TReportParameters& parameters) { WriteGenericReport(parameters); }

void TTextWriter::WriteReportTitle(const std::string& title, const std::string&, const std::string&) {
  fOutput << "\n\n " << DisplayText(title) << "\n" << std::string(kTitleRuleWidth, '=') << "\n\n";
  Check();
}

void TTextWriter::WriteTableTitle(const std::string& title, const bool&, const bool&) {
  fOutput << "  " << DisplayText(title) << "\n";
  Check();
}

void TTextWriter::WriteBorder() {
  fOutput << "+" << std::string(static_cast<size_t>(std::max(0, fTableWidth)), '-') << "+";
}

void TTextWriter::WriteColTableHeader(const std::string& width, const std::string&, bool) {
  fTableWidth = 2 * TReportParameters::ConvertPercent(width);
  WriteBorder();
  fOutput << "\n";
  Check();
}

void TTextWriter::WriteColTableHeader(int percent, bool) {
  fTableWidth = 2 * ClampPercent(percent);
  WriteBorder();
  fOutput << "\n";
  Check();
}

void TTextWriter::WriteRowTableHeader(const std::string& width, const std::string& labelWidth, const std::string&) {
  fTableKind = 1;
  fTableWidth = 2 * TReportParameters::ConvertPercent(width);
  fLabelWidth = static_cast<int>(fTableWidth / 100.0 * TReportParameters::ConvertPercent(labelWidth));
  WriteBorder();
  fOutput << "\n";
  Check();
}

int TTextWriter::CellWidth(const TReportProperty& property) const {
  if (fTableKind == 1)
    return fTableWidth - fLabelWidth - 4;
  return static_cast<int>(fTableWidth / 100.0 * property.GetColumnPercent()) - 2;
}

void TTextWriter::WriteTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property) {
  int width;
  if (fTableKind == 1) {
    fColumn = 1;
    fColumnWidths.insert(std::make_pair(1, fLabelWidth));
    fColumn = 2;
    width = fLabelWidth;
  } else {
    width = CellWidth(property);
  }
  const std::string label = GetTableHeaderLabel(cls, property, TContextMap());
  WriteShownCell(label, 0, label.size(), width);
  Check();
}

void TTextWriter::WriteTableHeaderFooter() {
  fOutput << "|" << std::string(static_cast<size_t>(std::max(0, fTableWidth)), '-') << "|\n";
  Check();
}

void TTextWriter::WriteTableRowBegin(const bool&) {
  fColumn = 1;
  fCells.clear();
  fColumnWidths.clear();
  fOutput << "| ";
  Check();
}

void TTextWriter::WriteTableRowEnd() {
  // Each pass ends a line and, while texts are left, writes the next
  // continuation line; a loop, so a cell of many lines needs no deep stack.
  for (;;) {
    fOutput << "\n";
    Check();
    if (fCells.empty())
      return;
    fOutput << "| ";
    for (int column = 1; column < fColumn; ++column) {
      auto recorded = fColumnWidths.find(column);
      const int width = recorded == fColumnWidths.end() ? 0 : recorded->second;
      auto cell = fCells.find(column);
      if (cell == fCells.end()) {
        WriteWrappedValue(" ", width);
        continue;
      }
      TPending& pending = cell->second;
      const size_t begin = std::min(pending.at, pending.text.size());
      if (pending.text.find('\v', begin) != std::string::npos) {
        const size_t end = NextLineEnd(pending.text, pending.at, width);
        WriteShownCell(pending.text, begin, end, width);
      } else {
        // All of the rest on this line, whatever its length.
        WriteShownCell(pending.text, begin, pending.text.size(), width);
        fCells.erase(cell);
      }
    }
    // Texts of columns this row has not written would never be used up.
    fCells.erase(fCells.lower_bound(fColumn), fCells.end());
    fCells.erase(fCells.begin(), fCells.lower_bound(1));
  }
}

void TTextWriter::WriteTableFooter() {
  fTableKind = 0;
  WriteBorder();
  fOutput << "\n\n";
  Check();
}

void TTextWriter::WriteProperty(const boost::shared_ptr<ICIMInstance>& instance, const TReportProperty& property) {
  const int width = fTableKind == 1 ? fTableWidth - fLabelWidth - 4 : CellWidth(property);
  std::string value;
  if (property.HasAssociationTarget()) {
    const std::string separator = GetSeparatorString(TReportProperty::LineBreak);
    value = GetPropertyValueFromAssociation(instance, property.GetProperty(), property.GetAssociationClass(),
                                            property.GetAssociationTarget(), separator);
    if (value.empty() && property.HasSecondaryAssociationTarget())
      value = GetPropertyValueFromAssociation(instance, property.GetProperty(), property.GetAssociationClass(),
                                              property.GetSecondaryAssociationTarget(), separator);
  } else {
    value = GetPropertyValue(instance, property.GetProperty(), GetSeparatorString(property.GetArrayValueSeparator()));
  }
  WriteCellText(std::move(value), width);
}

void TTextWriter::WriteCellText(std::string value, int width) {
  TPending pending{std::move(value), 0};
  DropBreaks(pending.text);
  const size_t end = NextLineEnd(pending.text, pending.at, width);
  WriteShownCell(pending.text, 0, end, width);
  Check();
  fColumnWidths.insert(std::make_pair(fColumn, width));
  if (pending.at < pending.text.size())
    fCells.insert(std::make_pair(fColumn, std::move(pending)));
  ++fColumn;
}

void TTextWriter::WriteRawData(boost::shared_ptr<ICIMInstance> instance) {
  // The driver dumps raw data in row tables; elsewhere the cell takes the
  // table's whole width.
  const int width = fTableKind == 1 ? fTableWidth - fLabelWidth - 4 : fTableWidth - 2;
  boost::shared_ptr<ICIMProperty> property =
      instance ? instance->GetProperty("rawData", TContextMap()) : boost::shared_ptr<ICIMProperty>();
  std::string value;
  if (property && !property->GetValue().IsNull() && property->GetValue().IsArray()) {
    // Sixteen bytes a line behind their offset, as the HTML dump shows them.
    const std::string lineBreak = GetSeparatorString(TReportProperty::LineBreak);
    const std::vector<TCIMValue>& elements = property->GetValue().GetArrayElements();
    // Made at about its size: a long dump grown without would pass through
    // blocks of up to twice its length.
    value.reserve(elements.size() * 3 + (elements.size() / 16 + 1) * (lineBreak.size() + 5));
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i % 16 == 0)
        value += (i ? lineBreak : std::string()) + RawDataOffset(i) + ":";
      value += " " + RawDataByte(elements[i]);
    }
  }
  WriteCellText(std::move(value), width);
}

void TTextWriter::WriteStringValue(const std::string& value, const TReportProperty& property) {
  WriteShownCell(value, 0, value.size(), CellWidth(property));
  Check();
}

void TTextWriter::WriteNumericSensorValue(const boost::shared_ptr<ICIMInstance>& instance,
                                          const TReportProperty& property) {
  WriteStringValue(GetNumericSensorValue(instance, false), property);
}

void TTextWriter::WriteRowTableHeaderElement(const boost::shared_ptr<const ICIMPropertyDecl>& declaration) {
  const std::string name = GetDisplayName(declaration);
  WriteShownCell(name, 0, name.size(), fLabelWidth);
  Check();
}

void TTextWriter::WriteRowTablePropertyElement(boost::shared_ptr<ICIMInstance> instance,
                                               boost::shared_ptr<ICIMProperty> property) {
  std::string name;
  if (property) {
    boost::shared_ptr<const ICIMPropertyDecl> declaration = property->GetPropertyDecl();
    name = declaration ? declaration->GetName() : property->GetName();
  }
  const std::string value = GetPropertyValue(instance, name, ",");
  WriteShownCell(value, 0, value.size(), fTableWidth - fLabelWidth - 4);
  Check();
}

void TTextWriter::WriteCookedTable(TTable& table) {
  WriteColTableHeader(table.fWidth, table.fSortable);
  // Bounded by the cell array whatever the counts say.
  const int storedRows = std::max(0, std::min(table.fRows, table.fCells.Rows()));
  const int storedColumns = std::max(0, std::min(table.fColumns, table.fCells.Cols()));
  const int rows = table.fTransposed ? storedColumns : storedRows;
  const int columns = table.fTransposed ? storedRows : storedColumns;
  // Where each cell of the row goes on, on its continuation lines.
  std::vector<size_t> at(static_cast<size_t>(columns));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      DropBreaks(table.fTransposed ? table.fCells(j, i).fText : table.fCells(i, j).fText);
      at[static_cast<size_t>(j)] = 0;
    }
    bool more;
    do {
      more = false;
      WriteTableRowBegin(true);
      for (int j = 0; j < columns; ++j) {
        TTableCell& cell = table.fTransposed ? table.fCells(j, i) : table.fCells(i, j);
        const int percent = static_cast<size_t>(j) < table.fColumnWidths.size()
                                ? ClampPercent(table.fColumnWidths[static_cast<size_t>(j)])
                                : 0;
        const int width = (fTableWidth * percent) / 100 - 2;
        size_t& from = at[static_cast<size_t>(j)];
        const size_t begin = std::min(from, cell.fText.size());
        WriteShownCell(cell.fText, begin, NextLineEnd(cell.fText, from, width), width);
        // A column without room shows nothing more: its lines would never end.
        if (width <= 0 || from >= cell.fText.size())
          cell.fText.clear();
        else
          more = true;
      }
      fOutput << "\n";
      Check();
    } while (more);
    if (i == 0 && table.fHeaderRow)
      WriteTableHeaderFooter();
  }
  WriteTableFooter();
}

std::string TTextWriter::GetSeparatorString(TReportProperty::ArrayValueSeparator separator) {
  switch (separator) {
  case TReportProperty::LineBreak:
    return " \v ";
  case TReportProperty::Comma:
    return ", ";
  case TReportProperty::Space:
    return " ";
  case TReportProperty::Dash:
    return "-";
  default:
    return " ";
  }
}

std::pair<std::string, std::string> TTextWriter::TrimString(std::string text, int width) {
  DropBreaks(text);
  size_t at = 0;
  std::string first = NextLine(text, at, width);
  return std::make_pair(std::move(first), text.substr(at));
}

void TTextWriter::DropBreaks(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }), text.end());
}

std::string TTextWriter::NextLine(const std::string& text, size_t& at, int width) {
  const size_t begin = std::min(at, text.size());
  const size_t end = NextLineEnd(text, at, width);
  return text.substr(begin, end - begin);
}

size_t TTextWriter::NextLineEnd(const std::string& text, size_t& at, int width) {
  const size_t begin = std::min(at, text.size());
  const size_t tab = text.find('\v', begin);
  if (tab == std::string::npos) {
    const size_t cut = width > 0 ? DisplayCut(text, begin, static_cast<size_t>(width)) : 0;
    at += cut;
    return begin + cut;
  }
  // The line ends at the vertical tab whatever the width.
  at = text.size() > tab + 2 ? tab + 2 : text.size();
  return tab;
}

void TTextWriter::WriteWrappedValue(std::string text, int width) { WriteShownCell(text, 0, text.size(), width); }

void TTextWriter::WriteShownCell(const std::string& text, size_t begin, size_t end, int width) {
  end = std::min(end, text.size());
  const size_t room = width > 0 ? static_cast<size_t>(width) : 0;
  size_t columns = 0; // counted while they may fall short of the width
  auto show = [&](const std::string& piece) {
    if (columns < room)
      columns += DisplayColumns(piece);
    if (IsPlainDisplayText(piece))
      fOutput << piece;
    else
      fOutput << DisplayText(piece);
  };
  for (size_t at = std::min(begin, end); at < end;) {
    // Pieces end between characters (DisplayCut), and so does the part: at
    // a vertical tab or where a line was cut. Shown piece by piece, the part
    // reads as it does shown whole.
    size_t length = end - at;
    if (length > kShownPiece)
      length = std::min(length, DisplayCut(text, at, kShownPiece));
    if (length == text.size())
      show(text);
    else
      show(text.substr(at, length));
    at += length;
  }
  WriteBlanks(fOutput, columns < room ? room - columns : 0);
  fOutput << " |";
}

} // namespace NQORVTAVIX20
