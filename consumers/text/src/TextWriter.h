#pragma once
// The plain-text writer: renders what the report driver lays out as one
// file of fixed-width tables drawn with "+", "-" and "|". The file is UTF-8:
// every text is shown (DisplayText) and laid out on the columns it then
// takes, so a character, a device's single byte and an escaped control
// each keep the table's columns.
#include <map>
#include <string>
#include <utility>
#include <report/Writer.h>
#include <tavixcore/FileIO.h>

namespace NQORVTAVIX20 {

class TTextWriter : public TWriter {
public:
  TTextWriter();
  // A file Close has not committed never appears under its name.
  ~TTextWriter();

  // Closes the file and reports a failure to write it out (status 11).
  // Writing the report ends with it.
  void Close();

  void Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) override;
  void WriteIndexHeader() override {}
  void WriteIndexLine() override {}
  void WriteIndexCategory(const std::string&) override {}
  void WriteIndexFooter() override {}
  void WriteWindowsLogReport(const TReportParameters& parameters) override;
  void WriteMergedLogReport(const TReportParameters& parameters) override;
  void OpenReport(const std::string&) override {}
  void CloseReport() override {}
  void WriteReportHeader() override {}
  void WriteReportFooter() override {}
  void WriteReportTitle(const std::string& title, const std::string& subtitle, const std::string& link) override;
  void WriteNavLink(const std::string&, const std::string&, const bool&) override {}
  void WriteReportSeparator() override {}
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
  void WriteVaultrayEventLog(const std::vector<boost::shared_ptr<ICIMInstance>>&, const std::string&,
                             const std::string&) override {}
  void WriteCookedTable(TTable& table) override;
  std::string GetSeparatorString(TReportProperty::ArrayValueSeparator separator) override;
  std::string QuoteString(std::string text) override { return text; }
  using TWriter::WriteColTableHeader;
  virtual void WriteColTableHeader(int percent, bool sortable);

  // The part of the text for the current line of a cell `width` wide and
  // what is left for the next: line feeds and tabs are dropped, a vertical
  // tab ends the line (it and the blank after it are dropped).
  std::pair<std::string, std::string> TrimString(std::string text, int width);
  // The same on a text whose line feeds and tabs are gone: the line from
  // `at`, which moves past it. A cell of many lines is cut line by line
  // without copying what is left each time.
  static std::string NextLine(const std::string& text, std::size_t& at, int width);
  // The same line as a part of the text, not a copy: the bytes from `at`
  // as it was (the text's end, when beyond it) to the end returned.
  static std::size_t NextLineEnd(const std::string& text, std::size_t& at, int width);
  static void DropBreaks(std::string& text);
  void WriteWrappedValue(std::string text, int width);

  // The rule under a report title, as wide as the border of a 100% table.
  static const int kTitleRuleWidth = 202;

private:
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  // A write that failed is reported, never taken for success.
  void Check();
  void WriteBorder();
  // The cell width of a property in the current table.
  int CellWidth(const TReportProperty& property) const;
  // The value of the current column, `width` wide; what does not fit goes
  // on the row's continuation lines. The cell keeps the text.
  void WriteCellText(std::string value, int width);
  // Writes the bytes [begin, end) of the text shown (DisplayText), filled
  // out with blanks to `width` columns, and the cell's right border. A
  // long part goes out piece by piece, each piece shown as it is written:
  // a cell's text is never copied or shown whole.
  void WriteShownCell(const std::string& text, std::size_t begin, std::size_t end, int width);
  // The most columns of a text shown in one piece: a block of the output
  // stream's size, whatever the cell holds.
  static constexpr std::size_t kShownPiece = 64 * 1024;

  TAtomicOutputStream fOutput;
  int fTableWidth;
  int fLabelWidth;
  // What is left of a cell's text for the row's continuation lines: the
  // text from `at` on.
  struct TPending {
    std::string text;
    std::size_t at;
  };
  std::map<int, TPending> fCells;
  std::map<int, int> fColumnWidths;
  int fColumn;
};

} // namespace NQORVTAVIX20
