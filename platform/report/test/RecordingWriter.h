/*
 * Stands in for a real writer: the report driver calls Initialize, then the Write, Open and Close
 * slots, and each of them turns its arguments into text and passes it to Add. Add appends that
 * text to one list in call order, so a test can check both content and sequence with Find, Has,
 * Only and Dump. Values, labels and sensor readings are formatted by helpers outside this class,
 * so the recorded text shows their results too. The free functions at the end build array values
 * for test instances.
 */
#pragma once
// A writer that records every slot call as one line of text, for tests of
// what the report driver asks a writer to do.
#include <sstream>
#include <string>
#include <vector>
#include <report/Writer.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

namespace reporttest {

using namespace NQORVTAVIX20;

class TRecordingWriter : public TWriter {
public:
  typedef TReportParameters::TReportProperty TProp;

  // Grows for the life of the object: Initialize clears the banner but not this list, so a writer
  // used for a second report holds the calls of both.
  std::vector<std::string> calls;
  // False keeps no call, only their number: for tests of what the driver
  // itself holds while it writes.
  bool keepCalls = true;
  size_t callCount = 0;
  // OpenReport of this page path throws status 11 (when not empty).
  std::string failOn;
  // Product and operating system of the namespace Initialize was given, as
  // a banner names them ("Unknown" for what it lacks).
  std::string banner;

  void Initialize(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath) override {
    fNamespace = ns;
    fRootPath = rootPath;
    auto f = context.find("filename");
    fOutputDir = f == context.end() ? std::string() : static_cast<std::string>(f->second);
    Add("Initialize(" + fOutputDir + "|" + rootPath + ")");
    banner.clear();
    // Each name is looked up in its own try, so a namespace lacking one still shows the other. A
    // product "Server" on "Linux" gives "Server Linux"; without the product it would be "Unknown
    // Linux".
    for (auto name : {&TCIMSchemaHelper::GetSystemProductName, &TCIMSchemaHelper::GetOperatingSystemName}) {
      std::string text = "Unknown";
      try {
        text = name(ns, TContextMap());
      } catch (const TTAVIXException&) {
      }
      banner += (banner.empty() ? "" : " ") + text;
    }
  }
  void WriteIndexHeader() override { Add("IndexHeader"); }
  void WriteIndexLine() override { Add("IndexLine"); }
  void WriteIndexCategory(const std::string& name) override { Add("IndexCategory(" + name + ")"); }
  void WriteIndexFooter() override { Add("IndexFooter"); }
  // Both arguments are outputs: the driver puts them in the title of the page it links from, where
  // they come back as the last two parts of a ReportTitle call.
  void WriteVaultrayRawDataReport(std::string& linkText, std::string& linkName) override {
    Add("VrRawDataReport");
    linkText = " - [Show Raw Data Report]";
    linkName = "vr_rawData_index";
  }
  void WriteWindowsLogReport(const TReportParameters& p) override { Add("WindowsLog(" + Describe(p) + ")"); }
  void WriteMergedLogReport(const TReportParameters& p) override {
    Add("MergedLog(" + Describe(p) + ")");
    // Keeps the instances of the first class only, and a later merged log replaces them. The at(0)
    // throws std::out_of_range if the parameters name no class.
    lastLogInstances = GetInstances(p.GetClasses().at(0));
  }
  void OpenReport(const std::string& path) override {
    // Recorded before the throw, so the page that failed is the last call in the list.
    Add("OpenReport(" + path + ")");
    if (!failOn.empty() && path == failOn)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  }
  void CloseReport() override { Add("CloseReport"); }
  void WriteReportHeader() override { Add("ReportHeader"); }
  void WriteReportFooter() override { Add("ReportFooter"); }
  void WriteReportTitle(const std::string& t, const std::string& s, const std::string& l) override {
    Add("ReportTitle(" + t + "|" + s + "|" + l + ")");
  }
  void WriteNavLink(const std::string& link, const std::string& label, const bool& enabled) override {
    Add("NavLink(" + link + "|" + label + "|" + (enabled ? "1" : "0") + ")");
  }
  void WriteReportSeparator() override { Add("ReportSeparator"); }
  void WriteTableTitle(const std::string& title, const bool& sub, const bool& italic) override {
    Add(std::string(sub ? "SubTitle(" : "TableTitle(") + title + (italic ? "|i" : "") + ")");
  }
  void WriteColTableHeader(const std::string& width, const std::string& id, bool sortable) override {
    // Must be set before the labels that follow: WriteTableHeaderLabel reads it to tell a column
    // table (0) from a row table (1).
    fTableKind = 0;
    Add("ColTable(" + width + "|" + id + "|" + (sortable ? "1" : "0") + ")");
  }
  void WriteRowTableHeader(const std::string& width, const std::string& labelWidth, const std::string& id) override {
    fTableKind = 1;
    Add("RowTable(" + width + "|" + labelWidth + "|" + id + ")");
  }
  void WriteTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TProp& p) override {
    // Only column tables record a width, as in "Label(DeviceID|50%)"; in a row table the same slot
    // gives "Label(Collection time)".
    Add("Label(" + GetTableHeaderLabel(cls, p, TContextMap()) + (fTableKind ? "" : "|" + p.GetColumnWidth()) + ")");
  }
  void WriteTableHeaderFooter() override { Add("HeaderFooter"); }
  void WriteTableRowBegin(const bool& data) override { Add(data ? "Row" : "HeaderRow"); }
  void WriteTableRowEnd() override { Add("RowEnd"); }
  void WriteTableFooter() override {
    fTableKind = 0;
    Add("TableFooter");
  }
  void WriteProperty(const boost::shared_ptr<ICIMInstance>& i, const TProp& p) override {
    // Array elements are joined by the separator the column asks for, so two paths with LineBreak
    // read "/dev/sda<br>/dev/sg0".
    std::string text = GetPropertyValue(i, p.GetProperty(), GetSeparatorString(p.GetArrayValueSeparator()));
    boost::shared_ptr<ICIMProperty> property = i->GetProperty(p.GetProperty());
    // An earlier value is added only where the property has one: now "now", earlier "before",
    // gives "Value(Label=now|old=before)".
    if (property && property->HasOldValue())
      text += "|old=" + GetValuesFromProperties({property}, ",", true);
    Add("Value(" + p.GetProperty() + "=" + text + ")");
  }
  void WriteStringValue(const std::string& value, const TProp&) override { Add("String(" + value + ")"); }
  void WriteNumericSensorValue(const boost::shared_ptr<ICIMInstance>& i, const TProp&) override {
    Add("Sensor(" + GetNumericSensorValue(i, false) + ")");
  }
  void WriteRawData(boost::shared_ptr<ICIMInstance> i) override {
    Add("RawData(" + GetPropertyValue(i, "rawData", " ") + ")");
  }
  void WriteRowTableHeaderElement(const boost::shared_ptr<const ICIMPropertyDecl>& d) override {
    Add("HeaderElement(" + GetDisplayName(d) + ")");
  }
  void WriteRowTablePropertyElement(boost::shared_ptr<ICIMInstance>, boost::shared_ptr<ICIMProperty> p) override {
    Add("PropertyElement(" + p->GetName() + ")");
  }
  void WriteVaultrayEventLog(const std::vector<boost::shared_ptr<ICIMInstance>>& instances, const std::string& title,
                             const std::string& prefix) override {
    // Records how many instances were passed, not their contents.
    Add("VrEventLog(" + title + "|" + prefix + "|" + std::to_string(instances.size()) + ")");
  }
  void WriteCookedTable(TTable& table) override {
    std::ostringstream out;
    out << "Cooked(" << table.fRows << "x" << table.fColumns << (table.fHeaderRow ? "|header" : "")
        << (table.fDelta ? "|delta" : "") << ")";
    Add(out.str());
    // Each row is a call of its own and counts as one: a 3x2 table adds four, the "Cooked(3x2"
    // line and three rows, the header row among them.
    for (int r = 0; r < table.fRows; ++r) {
      // The indent keeps a row from matching a prefix given to Only, such as "Index", whatever its
      // first cell says.
      std::string row = "  ";
      for (int c = 0; c < table.fColumns; ++c) {
        const TTableCell& cell = table.fCells(r, c);
        // Bold cells stand between asterisks, so a bold 50 reads "*50*".
        const std::string text = cell.fBold ? "*" + cell.fText + "*" : cell.fText;
        row += (c ? " # " : "") + text + (cell.fOldText.empty() ? "" : " {old " + cell.fOldText + "}");
      }
      Add(row);
    }
  }
  std::string GetSeparatorString(TProp::ArrayValueSeparator s) override {
    return s == TProp::LineBreak ? "<br>" : s == TProp::Comma ? ", " : " ";
  }
  std::string QuoteString(std::string text) override {
    std::string out;
    // Escapes "<" alone, enough to show that a text was quoted: "SN<1>" becomes "SN&lt;1>".
    for (char c : text)
      out += c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
  }

  // Index of the first call equal to `call` at or after `from`; -1 if none.
  int Find(const std::string& call, size_t from = 0) const {
    // A start past the end finds nothing. That includes a previous -1 cast to size_t, so chained
    // searches stay at -1 after a miss.
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i] == call)
        return static_cast<int>(i);
    return -1;
  }
  bool Has(const std::string& call) const { return Find(call) >= 0; }
  // The calls that begin with one of the prefixes, in order.
  std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      for (const auto& p : prefixes)
        if (c.compare(0, p.size(), p) == 0) {
          out.push_back(c);
          // Stops at the first matching prefix, so a call that fits two of them is listed once.
          break;
        }
    return out;
  }
  std::string Dump() const {
    std::string out;
    for (const auto& c : calls)
      out += c + "\n";
    return out;
  }

  // Filled even when keepCalls is false. The shared pointers keep these instances alive after the
  // report is done.
  std::vector<boost::shared_ptr<ICIMInstance>> lastLogInstances;

private:
  void Add(const std::string& call) {
    // Counted before the keepCalls test, so the number is right in both modes.
    ++callCount;
    if (keepCalls)
      calls.push_back(call);
  }
  static std::string Describe(const TReportParameters& p) {
    std::string out = p.GetReportName() + "|" + p.GetLinkName();
    for (const auto& c : p.GetClasses()) {
      out += "|" + c.GetClass() + ":";
      // Every column ends in a comma, the last one too:
      // "QORVEX_LogRecord:MessageTimestamp=15%,LogName=15%,Message=70%,". Expected texts must
      // include it.
      for (const auto& col : c.GetProperties())
        out += col.GetProperty() + "=" + col.GetColumnWidth() + ",";
    }
    return out;
  }
};

// A string array value of the given texts.
inline TCIMValue Strings(const std::vector<std::string>& texts) {
  std::vector<TCIMValue> elements;
  for (const auto& t : texts)
    elements.push_back(TCIMValue(t));
  return TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString), 0, elements);
}

// A uint8 array value of the given bytes.
inline TCIMValue Bytes(const std::vector<unsigned char>& bytes) {
  std::vector<TCIMValue> elements;
  for (unsigned char b : bytes)
    elements.push_back(TCIMValue(b));
  // The type is given explicitly because an empty list has no element to take it from.
  return TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint8), 0, elements);
}

} // namespace reporttest
