// Event-log pages: the operating system's event log as a list and detail
// frame pair, and every log record of the snapshot in one table.
#include "HtmlWriter.h"

#include <algorithm>
#include <tavixcore/Callbacks.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlSupport.h"

namespace NQORVTAVIX20 {

namespace {

const int kWindowsLogLimit = 512;
const int kMergedLogLimit = 1024;
const char* const kLogRecordClass = "QORVEX_LogRecord";

std::string Suffix(int limit) { return limit > 0 ? "." + std::to_string(limit) : std::string(); }

// The table the detail frame shows before, and in the shape of, a selection.
const char* const kDetailTable =
    "<table style=\"border: thin black solid\" width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\" >";

// The detail frame is reached by message only: between pages read from
// files today's browsers let no frame into another frame's document, while
// a message passes between any two. The list page sends the selected
// record (its description and data texts, escaped for markup as the data
// lines hold them) and the view of the data it wants; the detail page
// shows them, and once loaded asks the list for the selection it may have
// missed. On a site the messages are for the site's own pages only.
const char* const kWindowsLogScript[] = {
    "<script language=\"JavaScript\">",
    "<!--",
    "var selectedRow = \"undefined\";",
    "var log_records = new Array();",
    "function detailFrame() {",
    "  return parent !== window ? parent.frames[\"detail\"] : null;",
    "}",
    "function toDetail(message) {",
    "  var detail = detailFrame();",
    "  if (detail)",
    "    detail.postMessage(message, location.protocol == \"file:\" ? \"*\" : location.origin);",
    "}",
    "function showByte() {",
    "  toDetail({view: \"bytes\"});",
    "}",
    "function showWord() {",
    "  toDetail({view: \"words\"});",
    "}",
    "function SelectRow(rowID) {",
    "  if (selectedRow != \"undefined\")",
    "    UnHighlightRow(selectedRow);",
    "  rowNumber = rowID;",
    "  HighlightRow(rowNumber);",
    "  selectedRow = rowID;",
    "  var record = log_records[rowID];",
    "  toDetail({desc: record.desc, binary: record.binary});",
    "}",
    "window.addEventListener(\"message\", function (event) {",
    "  if (event.source === detailFrame() && event.data && event.data.ready && selectedRow != \"undefined\")",
    "    SelectRow(selectedRow);",
    "});",
    "function SelectNextRow() {",
    "  SelectRow(selectedRow + 1);",
    "}",
    "function SelectPrevRow() {",
    "  SelectRow(selectedRow - 1);",
    "}",
    "function log_record(indx, desc, binary) {",
    "  this.indx = indx;",
    "  this.desc = desc;",
    "  this.binary = binary;",
    "}",
    "function UnHighlightRow(rowNumber) {",
    "  var row = eval(\"document.getElementById('row'+rowNumber)\");",
    "  row.style.backgroundColor = \"#CCCCCC\";",
    "}",
    "function HighlightRow(rowNumber) {",
    "  var row = eval(\"document.getElementById('row'+rowNumber)\");",
    "  row.style.backgroundColor = \"lightsteelblue\";",
    "}",
};

// The detail page's script: the selected record shown in the layout of the
// page it replaces, its data as bytes or as words. Texts are taken only
// from the list frame, and only as the list sends them: escaped, so without
// a "<"; anything else is not this report's and is not shown.
const char* const kDetailScript[] = {
    "<script language=\"JavaScript\">",
    "<!--",
    "var record = null;",
    "function listFrame() {",
    "  return parent !== window ? parent.frames[\"list\"] : null;",
    "}",
    "function plainText(text) {",
    "  return typeof text == \"string\" && text.indexOf(\"<\") < 0;",
    "}",
    "function dataCell() {",
    "  var table = document.getElementById(\"detailTable\");",
    "  return table ? table.rows[0].cells[0] : null;",
    "}",
    "function showByte() {",
    "  var cell = dataCell();",
    "  if (record && cell)",
    "    cell.innerHTML = record.binary.join(\", \");",
    "}",
    // Four little-endian bytes, the highest-addressed first, make one word;
    // a short last word is filled with zero bytes so that it, too, reads as
    // 32 bits and not as a smaller number.
    "function showWord() {",
    "  var cell = dataCell();",
    "  if (!record || !cell)",
    "    return;",
    "  var binary = record.binary;",
    "  var words = new Array();",
    "  for (var offset = 0; offset < binary.length; offset += 4) {",
    "    var word = \"\";",
    "    for (var k = 3; k >= 0; k--)",
    "      word += offset + k < binary.length ? binary[offset + k] : \"00\";",
    "    words.push(word);",
    "  }",
    "  cell.innerHTML = words.join(\", \");",
    "}",
    "function showRecord(desc, binary) {",
    "  record = {desc: desc, binary: binary};",
    "  var table = \"<table style=\\\"border: thin black solid\\\" width=\\\"100%\\\" border=\\\"0\\\" "
    "cellspacing=\\\"1\\\" cellpadding=\\\"1\\\" >\";",
    "  var page = \"<link href=\\\"global.css\\\" rel=\\\"stylesheet\\\" type=\\\"text/css\\\">\" +",
    "    \"<br><div class=\\\"tabletitle\\\">Description</div>\" + table +",
    "    \"<TR class=\\\"bg0\\\"><td>\" + desc + \"</td></TR></table>\";",
    "  if (binary.length > 0)",
    "    page += \"<br><div class=\\\"tabletitle\\\">Data&nbsp;<input type=\\\"button\\\" value=\\\"Bytes\\\" "
    "onclick=\\\"showByte()\\\"></input>&nbsp;<input type=\\\"button\\\" value=\\\"Words\\\" "
    "onclick=\\\"showWord()\\\"></input></div>\" +",
    "      table.replace(\"<table \", \"<table id=\\\"detailTable\\\" \") +",
    "      \"<TR class=\\\"bg1\\\"><td>\" + binary.join(\", \") + \"</td></TR></table>\";",
    "  document.body.innerHTML = page;",
    "}",
    "window.addEventListener(\"message\", function (event) {",
    "  var m = event.data;",
    "  if (event.source !== listFrame() || !m)",
    "    return;",
    "  if (m.view == \"bytes\")",
    "    showByte();",
    "  else if (m.view == \"words\")",
    "    showWord();",
    "  else if (plainText(m.desc) && Array.isArray(m.binary) && m.binary.every(plainText))",
    "    showRecord(m.desc, m.binary);",
    "});",
    "if (listFrame())",
    "  listFrame().postMessage({ready: true}, \"*\");",
    "//--></script>",
};

} // namespace

// ---- Windows event log -----------------------------------------------------------

void THtmlWriter::WriteWindowsLogReport(const TReportParameters& parameters) {
  THtmlFile detail(FilePath("winlog_detail.html"));
  detail.WriteLines({"<html>", "<head>", kHtmlCharset, "<body bgcolor=\"#444444\">", "</head>",
                     "<link href=\"global.css\" rel=\"stylesheet\" type=\"text/css\">",
                     "<br><div class=\"tabletitle\">Description</div>", kDetailTable, "<TR class=\"bg0\">",
                     "<td>&nbsp;</td>", "</TR>", "</table>", "<br>", "<div class=\"tabletitle\">Data</div>",
                     kDetailTable, "<TR class=\"bg1\">", "<td>&nbsp;</td>", "</TR>", "</table>"});
  for (const char* line : kDetailScript)
    detail.WriteLines({line});
  detail.WriteLines({"</html>"});
  detail.Close();

  WriteFilteredWindowsLogReport(parameters, 0);
  const bool limited = WriteFilteredWindowsLogReport(parameters, kWindowsLogLimit);
  WriteNavLink(parameters.GetLinkName() + Suffix(kWindowsLogLimit), parameters.GetReportName(), limited);
}

void THtmlWriter::WriteWindowsLogScript() {
  for (const char* line : kWindowsLogScript)
    fReportStream << line << '\n';
}

bool THtmlWriter::WriteFilteredWindowsLogReport(const TReportParameters& parameters, int limit) {
  const std::string suffix = Suffix(limit);
  const std::string& link = parameters.GetLinkName();

  THtmlFile frames(FilePath(link + suffix + ".html"));
  frames.WriteLines({"<html><head>", kHtmlCharset, "<frameset border=\"1\" rows=\"75%, *\">",
                     "<frame name=\"list\" src=\"" + link + suffix + "_list.html\"", "       scrolling=\"yes\">",
                     "<frame name=\"detail\" src=\"winlog_detail.html\"",
                     "       marginHeight=10 marginWidth=10 scrolling=\"yes\">", "</frameset>", "</head></html>"});
  frames.Close();

  // Parameters without a class description have no events to show.
  if (parameters.GetClasses().empty())
    return false;
  const TReportParameters::TReportClass& description = parameters.GetClasses().front();
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = fNamespace ? fNamespace->GetClass(description.GetClass(), TContextMap()) : cls;
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return false;
    throw TTAVIXException(e.GetCode());
  }
  if (!cls)
    return false;

  std::vector<boost::shared_ptr<ICIMInstance>> events;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(events), true, TContextMap());
  if (events.empty())
    return false;
  // The sorter is a strict weak ordering whatever the record numbers hold
  // (missing, null, text or mixed types), as std::sort requires.
  TReportParameters::TInstanceSorter sorter;
  sorter.AddProperty("RecordID", true, false);
  std::sort(events.begin(), events.end(), sorter);
  if (limit <= 0)
    fLastEventCount = static_cast<int>(events.size());
  const size_t count = limit > 0 ? std::min(events.size(), static_cast<size_t>(limit)) : events.size();

  OpenReport(fOutputDir + TOSSpecific::kFileSeparator + link + suffix + "_list");
  WriteReportHeader();
  fReportStream << "<style><!--A { text-decoration: none; color: black;}--></style>" << '\n';
  WriteWindowsLogScript();

  for (size_t i = 0; i < count; ++i) {
    const boost::shared_ptr<ICIMInstance>& event = events[i];
    // The description reaches the detail frame as markup: escaped for that,
    // then for the script literal it stands in.
    fReportStream << "log_records[" << i << "] = new log_record(" << i << ", \"";
    WriteEscapedHtml(fReportStream, TWriter::GetPropertyValue(event, "Message", ","), true);
    fReportStream << "\", new Array(";
    try {
      const std::vector<std::string> texts = GetTextVector(event->GetProperty("BinaryData", TContextMap()));
      for (size_t k = 0; k < texts.size(); ++k) {
        if (k)
          fReportStream << ",";
        fReportStream << "\"" << TWriter::EscapeString(EscapeHtml(texts[k])) << "\"";
      }
    } catch (const TTAVIXException&) {
      // An unreadable BinaryData leaves the array as far as it got.
    }
    fReportStream << "));" << '\n';
  }
  fReportStream << "//--></script>"
                << "</head>" << '\n';
  fReportStream << "<body bgcolor=\"#444444\" onLoad=\"SelectRow( 0 )\">" << '\n';

  fReportStream << "<div class=\"pageheader\">" << EscapeHtml(parameters.GetReportName())
                << "<font style=\"font-size:medium\">";
  if (limit <= 0)
    fReportStream << "<a class=\"cyan\" href=" << link << "." << kWindowsLogLimit << ".html" << kNavLinkMid
                  << "&nbsp;-&nbsp;[Show Last " << kWindowsLogLimit << " Events]" << kNavLinkEnd;
  else
    fReportStream << "<a class=\"cyan\" href=" << link << ".html" << kNavLinkMid << "&nbsp;-&nbsp;[Show All "
                  << fLastEventCount << " Events]" << kNavLinkEnd;
  fReportStream << "</font></div>" << '\n';

  const std::vector<TReportProperty>& columns = description.GetProperties();
  WriteColTableHeader(description.GetTableWidth(), link, true);
  fReportStream << "<th class=\"tableheader\">T</th>";
  for (const TReportProperty& column : columns)
    WriteTableHeaderLabel(cls, column);
  WriteTableHeaderFooter();

  for (size_t i = 0; i < count; ++i) {
    const boost::shared_ptr<ICIMInstance>& event = events[i];
    const std::string anchor = "<td><a href=\"JavaScript:SelectRow( " + std::to_string(i) + ")\">";
    fReportStream << "<TR id=\"row" << i << "\" "
                  << "bgcolor=\"#CCCCCC\""
                  << ">" << '\n';
    fReportStream << anchor << GetEventLogIcon(event) << "</a></td>";
    for (const TReportProperty& column : columns) {
      const std::string& name = column.GetProperty();
      std::string value;
      if (name == "Message")
        value = TWriter::TruncString(TWriter::GetPropertyValue(event, "Message", ","));
      else if (name == "Type")
        value = GetShortEventType(EventTypeText(event));
      else
        value = TWriter::GetPropertyValue(event, name, ",");
      fReportStream << anchor << EscapeHtml(value) << "</a></td>";
    }
    fReportStream << "</TR>" << '\n';
  }
  WriteTableFooter();
  WriteReportFooter();
  CloseReport();
  return true;
}

std::string THtmlWriter::GetShortEventType(const std::string& type) {
  if (type == "Information")
    return "Info";
  if (type == "Warning")
    return "Warn";
  return type;
}

std::string THtmlWriter::GetEventLogIcon(boost::shared_ptr<ICIMInstance> event) {
  unsigned short type = 0;
  // An event without a readable type gets no icon.
  if (!EventType(event, type))
    return std::string();
  switch (type) {
  case 1:
  case 16:
    return "<img border=\"0\" src=\"e.gif\">";
  case 2:
    return "<img border=\"0\"src=\"w.gif\">";
  case 4:
  case 8:
    return "<img border=\"0\"src=\"i.gif\">";
  default:
    return std::string();
  }
}

bool THtmlWriter::EventType(const boost::shared_ptr<ICIMInstance>& event, unsigned short& type) {
  try {
    boost::shared_ptr<ICIMProperty> property =
        event ? event->GetProperty("Type", TContextMap()) : boost::shared_ptr<ICIMProperty>();
    if (!property || property->GetValue().IsNull() || property->GetValue().IsArray())
      return false;
    type = static_cast<unsigned short>(property->GetValue());
    return true;
  } catch (const TTAVIXException&) {
    return false;
  }
}

std::string THtmlWriter::EventTypeText(const boost::shared_ptr<ICIMInstance>& event) {
  const std::string text = TWriter::GetPropertyValue(event, "Type", ",");
  unsigned short type = 0;
  // A declaration that names the type values has said it; the schema's
  // own declares only the numbers, which the operating system names so.
  if (!EventType(event, type) || text != std::to_string(type))
    return text;
  switch (type) {
  case 1:
    return "Error";
  case 2:
    return "Warning";
  case 4:
    return "Information";
  case 8:
    return "Audit Success";
  case 16:
    return "Audit Failure";
  default:
    return text;
  }
}

// ---- Merged log ----------------------------------------------------------------

void THtmlWriter::WriteMergedLogReport(const TReportParameters& parameters) {
  WriteFilteredMergedLogReport(parameters, 0);
  const bool limited = WriteFilteredMergedLogReport(parameters, kMergedLogLimit);
  WriteNavLink(parameters.GetLinkName() + Suffix(kMergedLogLimit), parameters.GetReportName(), limited);
}

bool THtmlWriter::WriteFilteredMergedLogReport(const TReportParameters& parameters, int limit) {
  const std::string suffix = Suffix(limit);
  const std::string& link = parameters.GetLinkName();

  TReportParameters::TReportClass description;
  description.SetClass(kLogRecordClass);
  description.GetInstanceSorter().AddProperty("MessageTimestamp", true, false);

  // Left empty when the lookup fails for another reason: the labels then
  // come from the property names.
  boost::shared_ptr<ICIMClass> cls;
  try {
    if (fNamespace)
      cls = fNamespace->GetClass(kLogRecordClass, TContextMap());
    if (!cls)
      return false;
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return false;
  }

  const std::vector<boost::shared_ptr<ICIMInstance>> records = GetInstances(description);
  if (records.empty())
    return false;
  if (limit <= 0)
    fLastEventCount = static_cast<int>(records.size());
  const size_t count = limit > 0 ? std::min(records.size(), static_cast<size_t>(limit)) : records.size();

  OpenReport(fOutputDir + TOSSpecific::kFileSeparator + link + suffix);
  WriteReportHeader();
  fReportStream << "<div class=\"pageheader\">" << EscapeHtml(parameters.GetReportName())
                << "<font style=\"font-size:medium\">";
  if (limit <= 0)
    fReportStream << "<a class=\"cyan\" href=" << link << "." << kMergedLogLimit << ".html" << kNavLinkMid
                  << "&nbsp;-&nbsp;[Show Last " << kMergedLogLimit << " Events]" << kNavLinkEnd;
  else
    fReportStream << "<a class=\"cyan\" href=" << link << ".html" << kNavLinkMid << "&nbsp;-&nbsp;[Show All "
                  << fLastEventCount << " Events]" << kNavLinkEnd;
  fReportStream << "</font></div>" << '\n';

  const std::vector<TReportProperty> columns = {TReportProperty("MessageTimestamp", "15%", "", "", ""),
                                                TReportProperty("LogName", "10%", "", "", ""),
                                                TReportProperty("Message", "75%", "", "", "")};
  WriteColTableHeader("100%", kLogRecordClass, true);
  WriteTableRowBegin(false);
  for (const TReportProperty& column : columns)
    WriteTableHeaderLabel(cls, column);
  WriteTableRowEnd();
  WriteTableHeaderFooter();
  for (size_t i = 0; i < count; ++i) {
    WriteTableRowBegin(true);
    for (const TReportProperty& column : columns)
      WriteProperty(records[i], column);
    WriteTableRowEnd();
  }
  WriteTableFooter();
  WriteReportFooter();
  CloseReport();
  return true;
}

} // namespace NQORVTAVIX20
