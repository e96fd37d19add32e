#pragma once
// The HTML writer: renders what the report driver lays out as a frame set
// of pages (banner, navigation frame, data frame) in an output directory.
#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>
#include <report/Writer.h>
#include <tavixcore/FileIO.h>
#include "HtmlSupport.h"

namespace NQORVTAVIX20 {

// ---- Fragments of markup ---------------------------------------------------
// Every page of the tree is built from these; browsers and the style sheet
// depend on them as they are, odd nesting included.
// Every page says it is UTF-8 (the writer shows snapshot texts so) first
// thing in its head, where a browser looks before it reads any text.
const std::string kHtmlCharset = "<meta charset=\"utf-8\">";
const std::string kHtmlIndexHeader = "<html>\n<head>\n" + kHtmlCharset +
                                     "\n<BODY bgColor=#000000 leftMargin=1 topMargin=0>\n"
                                     "<link href=\"global.css\" rel=\"stylesheet\" type=\"text/css\"></link>\n"
                                     "<HR align=left width=186 color=#ffffff SIZE=1>\n"
                                     "<TABLE class=\"navbar\" cellSpacing=0 cellPadding=0 border=0>\n<TBODY>\n";
const std::string kHtmlIndexLine = "<TR><TD><HR align=left width=186 height=6 color=#ffffff SIZE=1></TD></TR>\n";
const std::string kHtmlIndexCatBeg = "<TR><TD><FONT face=Arial color=#ffffff size=+1>&nbsp;";
const std::string kHtmlIndexCatEnd = "</FONT></TD></TR>\n";
const std::string kHtmlIndexFooter = "</TBODY>\n</TABLE>\n</BODY>\n</HTML>\n";
const std::string kHtmlHeader = "<html>\n<head>\n" + kHtmlCharset +
                                "\n<body bgcolor=\"#444444\">\n</head>\n"
                                "<link href=\"global.css\" rel=\"stylesheet\" type=\"text/css\">\n";
const std::string kHtmlSortScript = "<script src=\"tavix_sort.js\"></script>\n";
const std::string kHtmlFooter = "</html>\n";
const std::string kReporTitleBeg = "<div class=\"pageheader\">";
const std::string kReporTitleEnd = "</div>";
const std::string kNavBarName = "navbar.html";
const std::string kNavBegin = "<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;";
const std::string kNavEnd = "</FONT></TD></TR>";
const std::string kNavLinkBegin = "<a href=";
const std::string kNavLinkMid = " target=\"data_frame\">";
const std::string kNavLinkEnd = "</a>";
const std::string kTableTitleBeg = "<br><div class=\"tabletitle\">";
const std::string kTableSubTitleBeg = "<div class=\"tablesubtitle\">";
const std::string kRowTableHeaderBeg = "<table class=\"rowtable";
const std::string kColTableHeaderBeg = "<table class=\"coltable";
const std::string kTableHeaderWidth = "\" width=\"";
const std::string kTableHeaderMid = "\" id=\"";
const std::string kTableHeaderSort = " sortable";
const std::string kTableHeaderEnd = "\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">\n";
const std::string kTableRowBeg = "<tr";
const std::string kTableRowMid = ">";
const std::string kTableRowEnd = "</tr>";
const std::string kTableFooter = "</table>";
const std::string kTableHeaderElementBegin = "<th class=\"tableheader\" width=\"";
const std::string kDeltaTableHeaderElementBegin = "<th class=\"deltatableheader\" width=\"";
const std::string kTableHeaderElementMid = "\">";
const std::string kTableHeaderElementEnd = "</th>";

// A file of the report tree written in one go (frame sets, placeholders,
// result and data files). A failure to open, write or close it is a
// TTAVIXException: 27 when access is denied, 11 otherwise.
class THtmlFile {
public:
  explicit THtmlFile(const html::TReportFile& file);
  ~THtmlFile();
  std::ostream& Stream() { return fStream; }
  // Writes the lines, each followed by one newline character.
  void WriteLines(const std::vector<std::string>& lines);
  void Close();

private:
  THtmlFile(const THtmlFile&) = delete;
  THtmlFile& operator=(const THtmlFile&) = delete;
  const html::TReportDirectory& fDir;
  TAtomicOutputStream fStream;
};

class THtmlWriter : public TWriter {
public:
  THtmlWriter();
  // Closes the navigation frame and any open page; a failure can only be
  // dropped here, so the consumer calls Finish first.
  ~THtmlWriter();

  // Closes the navigation frame and any page still open, and reports a
  // write that did not reach the disk (27 access denied, else 11).
  void Finish();

  void Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) override;
  void WriteIndexHeader() override;
  void WriteIndexLine() override;
  void WriteIndexCategory(const std::string& name) override;
  void WriteIndexFooter() override;
  void WriteVaultrayRawDataReport(std::string& linkText, std::string& linkName) override;
  void WriteWindowsLogReport(const TReportParameters& parameters) override;
  void WriteMergedLogReport(const TReportParameters& parameters) override;
  void OpenReport(const std::string& path) override;
  void CloseReport() override;
  void WriteReportHeader() override;
  void WriteReportFooter() override;
  void WriteReportTitle(const std::string& title, const std::string& subtitle, const std::string& link) override;
  void WriteNavLink(const std::string& link, const std::string& label, const bool& enabled) override;
  void WriteReportSeparator() override;
  void WriteTableTitle(const std::string& title, const bool& subtitle, const bool& italic) override;
  void WriteColTableHeader(const std::string& width, const std::string& id, bool sortable) override;
  void WriteRowTableHeader(const std::string& width, const std::string& labelWidth, const std::string& id) override;
  void WriteTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property) override;
  void WriteTableHeaderFooter() override;
  void WriteTableRowBegin(const bool& dataRow) override;
  void WriteTableRowEnd() override;
  void WriteTableFooter() override;
  void WriteProperty(const boost::shared_ptr<ICIMInstance>& instance, const TReportProperty& property) override;
  void WriteStringValue(const std::string& value, const TReportProperty& property) override;
  void WriteNumericSensorValue(const boost::shared_ptr<ICIMInstance>& instance,
                               const TReportProperty& property) override;
  void WriteRawData(boost::shared_ptr<ICIMInstance> instance) override;
  void WriteRowTableHeaderElement(const boost::shared_ptr<const ICIMPropertyDecl>& declaration) override;
  void WriteRowTablePropertyElement(boost::shared_ptr<ICIMInstance> instance,
                                    boost::shared_ptr<ICIMProperty> property) override;
  void WriteVaultrayEventLog(const std::vector<boost::shared_ptr<ICIMInstance>>& instances, const std::string& title,
                             const std::string& prefix) override;
  void WriteCookedTable(TTable& table) override;
  std::string GetSeparatorString(TReportProperty::ArrayValueSeparator separator) override;
  std::string QuoteString(std::string text) override;
  using TWriter::WriteColTableHeader;
  virtual void WriteColTableHeader(int percent, bool sortable);

  // One of the program's data files, copied beside the pages.
  void CopyAsset(const std::string& source, const std::string& name);
  // Writes index.html and logo.html.
  void WriteIndexFile(const std::string& outputDir);

  bool WriteFilteredWindowsLogReport(const TReportParameters& parameters, int limit);
  std::string GetShortEventType(const std::string& type);
  std::string GetEventLogIcon(boost::shared_ptr<ICIMInstance> event);
  // The text of an event's type: the name its declaration gives the value,
  // else the operating system's name of the number ("Error", "Warning",
  // "Information", "Audit Success", "Audit Failure"), else the number.
  static std::string EventTypeText(const boost::shared_ptr<ICIMInstance>& event);
  bool WriteFilteredMergedLogReport(const TReportParameters& parameters, int limit);

  // Text from the snapshot made safe for markup, inside elements and inside
  // quoted attribute values alike: shown as UTF-8 with its control bytes
  // escaped (DisplayText), and & < > " and ' become entities.
  static std::string EscapeHtml(const std::string& text);
  // Appends EscapeHtml(text) to `out`.
  static void AppendEscapedHtml(std::string& out, const std::string& text);
  // Writes EscapeHtml(text) to the stream, a long text piece by piece: it
  // is never copied, shown or escaped whole. `forScript` escapes it further
  // for a double-quoted script literal (EscapeString).
  static void WriteEscapedHtml(std::ostream& stream, const std::string& text, bool forScript = false);
  // The most columns of a text shown and escaped in one piece.
  static constexpr std::size_t kEscapedPiece = 16 * 1024;
  // The text of each element of the property's value as the tables show
  // it, in element order (one text for a scalar, none for a null value or
  // no property).
  static std::vector<std::string> GetTextVector(const boost::shared_ptr<const ICIMProperty>& property);

private:
  THtmlWriter(const THtmlWriter&) = delete;
  THtmlWriter& operator=(const THtmlWriter&) = delete;

  // A line end. The streams buffer: a failed write shows at the latest
  // when the file is closed.
  void EndLine(std::ostream& stream);
  // The opening of the next row of the current table, with its line end:
  // the rows' classes alternate (WriteTableRowBegin writes it).
  const std::string& NextRowOpening();
  // A column's label (GetTableHeaderLabel) escaped for markup. Asked of
  // the class once a column while its tables are written: a row table of
  // each of its instances shows the same labels again.
  const std::string& HeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property);
  // A file of the report's directory, to make; the path that names it.
  html::TReportFile FilePath(const std::string& name) const;
  std::string PathOf(const std::string& name) const;
  // The name inside the report's directory of a page the driver names by
  // its path.
  std::string PageName(const std::string& path) const;
  // Writes the values of the properties, each element escaped for markup,
  // joined by the separator (which is markup itself).
  void WriteEscapedValues(const std::vector<boost::shared_ptr<ICIMProperty>>& properties, const std::string& separator,
                          bool previous);
  void WriteWindowsLogScript();
  // The event's `Type` as a number; false when it has none that reads as one.
  static bool EventType(const boost::shared_ptr<ICIMInstance>& event, unsigned short& type);

  // The report's directory, opened once by Initialize.
  html::TReportDirectory fTree;
  TAtomicOutputStream fNavStream;
  TAtomicOutputStream fReportStream;
  bool fRowToggle;
  bool fDeltaTable;
  std::string fLabelWidth;
  int fTableCount;
  int fLastEventCount;
  // Markup gathered for one write to a page: the stream costs a good deal
  // per call and little per byte.
  std::string fPiece;
  // The labels of the columns of fLabelClass shown so far, by the column's
  // property, own label and association target (all GetTableHeaderLabel
  // reads of a column).
  boost::shared_ptr<ICIMClass> fLabelClass;
  std::map<std::tuple<std::string, std::string, std::string>, std::string, std::less<>> fLabels;
};

} // namespace NQORVTAVIX20

using NQORVTAVIX20::THtmlWriter;
