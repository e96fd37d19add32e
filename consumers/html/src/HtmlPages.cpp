// Report pages: their files, titles, tables and cells.
#include "HtmlWriter.h"

#include <cerrno>
#include <exception>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlSupport.h"

namespace NQORVTAVIX20 {

namespace {

std::string RowOpening(char digit) { return kTableRowBeg + " class=\"bg" + digit + "\"" + kTableRowMid + "\n"; }

// The openings of rows of the classes bg0 to bg3, and a row's end, each
// with its line end: written in one piece, as most rows are short.
const std::string kRowOpenings[] = {RowOpening('0'), RowOpening('1'), RowOpening('2'), RowOpening('3')};
const std::string kRowEnd = kTableRowEnd + "\n";

} // namespace

void THtmlWriter::OpenReport(const std::string& path) {
  try {
    html::OpenForWriting(fReportStream, fTree, PageName(path) + ".html");
  } catch (const TTAVIXException&) {
    html::LogError("Report: Failed to open output file: " + path);
    throw;
  }
  fTableCount = 0;
}

void THtmlWriter::CloseReport() { html::CloseChecked(fReportStream, fTree); }

void THtmlWriter::WriteReportHeader() {
  fReportStream << kHtmlHeader;
  if (fMode == "qel")
    fReportStream << kHtmlSortScript;
}

void THtmlWriter::WriteReportFooter() { fReportStream << kHtmlFooter; }

void THtmlWriter::WriteReportTitle(const std::string& title, const std::string& subtitle, const std::string& link) {
  fReportStream << kReporTitleBeg << EscapeHtml(title);
  if (!subtitle.empty()) {
    fReportStream << "<font style=\"font-size:medium\">";
    if (!link.empty())
      fReportStream << "<a class=\"cyan\" href=" << link << ".html" << kNavLinkMid << EscapeHtml(subtitle)
                    << kNavLinkEnd;
    else
      fReportStream << EscapeHtml(subtitle);
    fReportStream << "</font>";
  }
  fReportStream << kReporTitleEnd;
  EndLine(fReportStream);
}

void THtmlWriter::WriteReportSeparator() { fReportStream << "<br>"; }

void THtmlWriter::WriteTableTitle(const std::string& title, const bool& subtitle, const bool& italic) {
  fReportStream << (subtitle ? kTableSubTitleBeg : kTableTitleBeg);
  if (italic)
    fReportStream << "<i>" << EscapeHtml(title) << "</i>";
  else
    fReportStream << EscapeHtml(title);
  fReportStream << kReporTitleEnd;
  EndLine(fReportStream);
}

void THtmlWriter::WriteColTableHeader(const std::string& width, const std::string& id, bool sortable) {
  fRowToggle = true;
  fTableKind = 0;
  fReportStream << kColTableHeaderBeg;
  if (sortable)
    fReportStream << kTableHeaderSort;
  fReportStream << kTableHeaderWidth << width << kTableHeaderMid << EscapeHtml(id) << kTableHeaderEnd;
}

void THtmlWriter::WriteColTableHeader(int percent, bool sortable) {
  fRowToggle = true;
  fTableKind = 0;
  fReportStream << kColTableHeaderBeg;
  if (sortable)
    fReportStream << kTableHeaderSort;
  fReportStream << kTableHeaderWidth << percent << "%" << kTableHeaderEnd;
}

void THtmlWriter::WriteRowTableHeader(const std::string& width, const std::string& labelWidth, const std::string& id) {
  fRowToggle = true;
  fTableKind = 1;
  fLabelWidth = labelWidth;
  fReportStream << kRowTableHeaderBeg << kTableHeaderWidth << width << kTableHeaderMid << EscapeHtml(id)
                << kTableHeaderEnd;
}

void THtmlWriter::WriteTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property) {
  const std::string width = fTableKind == 1 ? fLabelWidth : property.GetColumnWidth();
  fPiece.assign(kTableHeaderElementBegin).append(width).append(kTableHeaderElementMid);
  fPiece.append(HeaderLabel(cls, property)).append(kTableHeaderElementEnd).append(1, '\n');
  fReportStream << fPiece;
}

const std::string& THtmlWriter::HeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property) {
  // The class is held while its labels are: no other class can come to
  // stand at its address meanwhile.
  if (cls != fLabelClass) {
    fLabels.clear();
    fLabelClass = cls;
  }
  const auto key = std::tie(property.GetProperty(), property.GetLabel(), property.GetAssociationTarget());
  auto found = fLabels.find(key);
  if (found == fLabels.end()) {
    // The shared-pointer form: a class that could not be looked up still
    // gets the column's own label or its property name.
    found = fLabels.emplace(key, EscapeHtml(TWriter::GetTableHeaderLabel(cls, property, TContextMap()))).first;
  }
  return found->second;
}

void THtmlWriter::WriteTableHeaderFooter() {}

void THtmlWriter::WriteTableRowBegin(const bool&) { fReportStream << NextRowOpening(); }

const std::string& THtmlWriter::NextRowOpening() {
  const std::string& opening = kRowOpenings[(fRowToggle ? 0 : 1) + (fDeltaTable ? 2 : 0)];
  fRowToggle = !fRowToggle;
  return opening;
}

void THtmlWriter::WriteTableRowEnd() { fReportStream << kRowEnd; }

void THtmlWriter::WriteTableFooter() {
  fReportStream << kTableFooter;
  EndLine(fReportStream);
}

void THtmlWriter::WriteEscapedValues(const std::vector<boost::shared_ptr<ICIMProperty>>& properties,
                                     const std::string& separator, bool previous) {
  // As GetValuesFromProperties joins them, but each value escaped on its
  // own: the separator may be markup (a line break) that must stay markup.
  // Written as they come, one text held at a time: an array may have
  // millions of elements.
  // What has been written so far, in one block the callback reaches by a
  // single reference: a callback that small is held without an allocation.
  struct TShown {
    const std::string& separator;
    bool first;        // no value written yet
    size_t emptyTexts; // leading empty texts of the value at hand
    bool shown;        // the value at hand has been seen to have a text
  } s{separator, true, 0, false};
  for (const boost::shared_ptr<ICIMProperty>& property : properties) {
    if (!property)
      continue;
    const TCIMValue& value = previous && property->HasOldValue() ? property->GetOldValue() : property->GetValue();
    if (value.IsNull())
      continue;
    // GetValuesFromProperties leaves out a value whose joined text is
    // empty: one of no text, or of empty texts with nothing between them.
    // Its leading empty texts are only counted, in one pass, until a text
    // or a separator between two of them shows it is not.
    s.emptyTexts = 0;
    s.shown = false;
    TWriter::EachValueText(value, property->GetPropertyDecl(), [this, &s](std::string&& text) {
      if (!s.shown) {
        if (text.empty() && (s.emptyTexts == 0 || s.separator.empty())) {
          ++s.emptyTexts;
          return true;
        }
        s.shown = true;
        if (!s.first)
          fReportStream << s.separator;
        s.first = false;
        for (size_t i = 0; i < s.emptyTexts; ++i)
          fReportStream << s.separator;
      } else {
        fReportStream << s.separator;
      }
      WriteEscapedHtml(fReportStream, text);
      return true;
    });
  }
}

void THtmlWriter::WriteProperty(const boost::shared_ptr<ICIMInstance>& instance, const TReportProperty& property) {
  std::vector<boost::shared_ptr<ICIMProperty>> properties = TWriter::GetProperties(
      instance, property.GetProperty(), property.GetAssociationClass(), property.GetAssociationTarget());
  bool hasOld = false;
  for (const boost::shared_ptr<ICIMProperty>& p : properties)
    if (p && p->HasOldValue())
      hasOld = true;
  if (property.HasSecondaryAssociationTarget() && properties.empty())
    properties = TWriter::GetProperties(instance, property.GetProperty(), "", property.GetSecondaryAssociationTarget());
  const std::string separator = GetSeparatorString(property.GetArrayValueSeparator());
  const bool pre = property.IsMonospaced();

  fReportStream << "<td>\n";
  if (hasOld) {
    fReportStream << "<span class='new'> New: { ";
    if (pre)
      fReportStream << "<pre>";
    WriteEscapedValues(properties, separator, false);
    if (pre)
      fReportStream << "</pre>";
    fReportStream << " }</span><br>"
                  << "<span class='old'>Old: { ";
    if (pre)
      fReportStream << "<pre>";
    WriteEscapedValues(properties, separator, true);
    if (pre)
      fReportStream << "</pre>";
    fReportStream << " }</span>";
  } else {
    if (pre)
      fReportStream << "<pre>";
    WriteEscapedValues(properties, separator, false);
    if (pre)
      fReportStream << "</pre>";
  }
  fReportStream << "</td>\n";
}

void THtmlWriter::WriteStringValue(const std::string& value, const TReportProperty&) {
  // The driver hands texts in already quoted (QuoteString), or as markup.
  fReportStream << "<td>" << value << "</td>";
  EndLine(fReportStream);
}

void THtmlWriter::WriteNumericSensorValue(const boost::shared_ptr<ICIMInstance>& instance, const TReportProperty&) {
  fReportStream << "<td>";
  EndLine(fReportStream);
  try {
    if (!instance)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    instance->GetProperty("CurrentReading", TContextMap());
    instance->GetProperty("UnitModifier", TContextMap());
  } catch (const std::exception&) {
    fReportStream << "</td>";
    EndLine(fReportStream);
    return;
  }
  fReportStream << EscapeHtml(TWriter::GetNumericSensorValue(instance, false)) << "</td>";
  EndLine(fReportStream);
}

void THtmlWriter::WriteRowTableHeaderElement(const boost::shared_ptr<const ICIMPropertyDecl>& declaration) {
  fReportStream << kTableHeaderElementBegin << fLabelWidth << kTableHeaderElementMid
                << EscapeHtml(TWriter::GetDisplayName(declaration)) << kTableHeaderElementEnd;
  EndLine(fReportStream);
}

void THtmlWriter::WriteRowTablePropertyElement(boost::shared_ptr<ICIMInstance> instance,
                                               boost::shared_ptr<ICIMProperty> property) {
  std::string name;
  if (property) {
    boost::shared_ptr<const ICIMPropertyDecl> declaration = property->GetPropertyDecl();
    name = declaration ? declaration->GetName() : property->GetName();
  }
  fReportStream << "<td>" << EscapeHtml(TWriter::GetPropertyValue(instance, name, ",")) << "</td>";
  EndLine(fReportStream);
}

void THtmlWriter::WriteCookedTable(TTable& table) {
  fDeltaTable = table.fDelta;
  const std::string width = std::to_string(table.fWidth) + "%";
  const std::string id = "table_" + std::to_string(fTableCount);
  ++fTableCount;
  WriteColTableHeader(width, id, table.fSortable);

  const int rows = table.fTransposed ? table.fColumns : table.fRows;
  const int columns = table.fTransposed ? table.fRows : table.fColumns;
  for (int i = 0; i < rows; ++i) {
    WriteTableRowBegin(true);
    for (int j = 0; j < columns; ++j) {
      const int r = table.fTransposed ? j : i;
      const int c = table.fTransposed ? i : j;
      // The dimensions are the driver's word; the cells are what is there.
      if (!table.fCells.Contains(r, c))
        throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
      const TTableCell& cell = table.fCells(r, c);
      const std::string w =
          std::to_string(static_cast<size_t>(j) < table.fColumnWidths.size() ? table.fColumnWidths[j] : 0);
      if ((i == 0 && table.fHeaderRow) || (j == 0 && table.fHeaderColumn)) {
        fReportStream << (table.fDelta ? kDeltaTableHeaderElementBegin : kTableHeaderElementBegin) << w << "%"
                      << kTableHeaderElementMid << cell.fText << kTableHeaderElementEnd;
        EndLine(fReportStream);
        continue;
      }
      std::string open;
      std::string close;
      if (cell.fMonospaced) {
        open = "<pre>";
        close = "</pre>";
      }
      if (cell.fItalic) {
        open += "<i>";
        close = "</i>" + close;
      }
      if (cell.fBold) {
        open += "<b>";
        close = "</b>" + close;
      }
      if (cell.fCentered) {
        open += "<center>";
        close = "</center>" + close;
      }
      fReportStream << "<td width=\"" << w << "%\">";
      if (!cell.fOldText.empty())
        fReportStream << "<span class='new'> New: { " << open << cell.fText << close << " }</span><br>"
                      << "<span class='old'>Old: { " << open << cell.fOldText << close << " }</span>";
      else
        fReportStream << open << cell.fText << close;
      fReportStream << "</td>";
      EndLine(fReportStream);
    }
    WriteTableRowEnd();
  }
  WriteTableFooter();
  fDeltaTable = false;
}

std::string THtmlWriter::GetSeparatorString(TReportProperty::ArrayValueSeparator separator) {
  switch (static_cast<int>(separator)) {
  case TReportProperty::LineBreak:
    return "<br>";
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

std::string THtmlWriter::QuoteString(std::string text) {
  text = DisplayText(text);
  if (text.find_first_of("&<>") == std::string::npos)
    return text;
  // Made in one pass: a long text of many such characters is not moved
  // along once for each.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  html::Escape(text, false, [&](const char* bytes, size_t count) { out.append(bytes, count); });
  return out;
}

} // namespace NQORVTAVIX20
