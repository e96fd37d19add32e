// Raw data that a plain cell cannot show: byte dumps, the RAID controllers'
// command results and their event logs.
#include "HtmlWriter.h"

#include <cstdio>
#include <tavixcore/Callbacks.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlSupport.h"

namespace NQORVTAVIX20 {

namespace {

const char* const kRawDataClass = "QORVEX_vrRawData";
const char* const kRawDataPage = "vr_rawData_index";
const char* const kHardEventPrefix = "vrHardEventLog";
const char* const kSoftEventPrefix = "vrSoftEventLog";

// A controller has a number of a few digits; a longer one would make a
// name the file system refuses, and stop the whole report with it.
const size_t kMaxControllerDigits = 9;

// A controller number names a file of the tree: only a plain decimal
// number can, so that no name leads out of the output directory. Empty
// when it may; otherwise why not.
std::string ControllerNumberFault(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "it is not a decimal number";
  if (text.size() > kMaxControllerDigits)
    return "it has more than " + std::to_string(kMaxControllerDigits) + " digits";
  return std::string();
}

} // namespace

void THtmlWriter::WriteRawData(boost::shared_ptr<ICIMInstance> instance) {
  boost::shared_ptr<ICIMProperty> property =
      instance ? instance->GetProperty("rawData", TContextMap()) : boost::shared_ptr<ICIMProperty>();
  // An instance without the property shows as one with a null value.
  if (!property || property->GetValue().IsNull()) {
    fReportStream << " <td>&nbsp</td>" << '\n';
    return;
  }
  const std::vector<TCIMValue>& elements = property->GetValue().GetArrayElements();
  const std::string byteCell = "<td style=\"background-color: #999999;color:black\"";
  const std::string font = "<font face=\"Courier\" size=\"2\">";
  fReportStream << "<td></td><TR class=\"bg1\"><td style=\"background-color: navy;color:white\" width=\"10%\" "
                   "align=\"right\">Offset&nbsp;</td>"
                << byteCell << ">" << font << "00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f<br></td></tr>";
  WriteTableRowBegin(true);
  fReportStream << byteCell << " width=\"10%\" align=\"right\">" << font;

  // Each row of the dump is gathered and written in one piece.
  std::string& row = fPiece;
  row.clear();
  unsigned long long offset = 0;
  int column = 0;
  for (const TCIMValue& element : elements) {
    if (column == 0) {
      row.append(NextRowOpening()).append(byteCell).append(" align=\"right\">").append(font);
      row.append(RawDataOffset(offset)).append(": </td><td><font face=\"Courier\" size=\"2\">\n");
    }
    AppendEscapedHtml(row, RawDataByte(element));
    row += ' ';
    if (++column == 16) {
      row += "</td></tr>";
      fReportStream << row;
      row.clear();
      offset += 16;
      column = 0;
    }
  }
  row += "</td>\n";
  fReportStream << row;
}

void THtmlWriter::WriteVaultrayRawDataReport(std::string& linkText, std::string& linkName) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    if (fNamespace)
      cls = fNamespace->GetClass(kRawDataClass, TContextMap());
  } catch (const TTAVIXException&) {
    return;
  }
  if (!cls)
    return;
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  if (instances.empty())
    return;

  linkText = " - [Show Raw Data Report]";
  linkName = kRawDataPage;
  OpenReport(fOutputDir + TOSSpecific::kFileSeparator + kRawDataPage);
  WriteReportHeader();
  WriteReportTitle("Vaultray Information", " - [Show Standard Report]", "vr");
  WriteTableTitle("Commands Issued", false, false);

  TTable table(static_cast<int>(instances.size()) + 1, 2);
  table.fWidth = 75;
  table.fColumnWidths = {80, 20};
  table.fHeaderRow = true;
  table.fCells(0, 0).fText = "Command";
  table.fCells(0, 1).fText = "Result";
  for (size_t i = 0; i < instances.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::string resultFile = "vr_rawData_results" + std::to_string(i) + ".txt";
    boost::shared_ptr<ICIMProperty> command = instances[i]->GetProperty("Command", TContextMap());
    const std::string commandText = command ? command->ToString() : std::string();
    table.fCells(row, 0).fText = "<font face=\"Courier\">" + EscapeHtml(commandText) + "</font>";
    table.fCells(row, 1).fText = "<a href=\"" + resultFile + "\">View Results</a>";

    THtmlFile results(FilePath(resultFile));
    for (const std::string& line : GetTextVector(instances[i]->GetProperty("RawResults", TContextMap())))
      results.Stream() << DisplayText(line) << '\n';
    results.Close();
  }
  WriteCookedTable(table);
  WriteReportFooter();
  CloseReport();
}

void THtmlWriter::WriteVaultrayEventLog(const std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                                        const std::string& title, const std::string& prefix) {
  WriteTableTitle(title, false, false);
  for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
    WriteRowTableHeader("30%", "60%", title);
    WriteTableRowBegin(true);
    const std::string number = TWriter::GetPropertyValue(instance, "ControllerNum", ",");
    fReportStream << "<td style=\"background-color: navy;color:white\" width=\"60%\">Controller Number "
                  << EscapeHtml(number) << "</td>";
    const std::string fault = ControllerNumberFault(number);
    if (!fault.empty()) {
      html::LogWarning("HTML: No event log file for controller number '" + number + "': " + fault);
      fReportStream << "<td></td>";
      WriteTableRowEnd();
      continue;
    }
    const std::string file = prefix + number + ".dat";
    fReportStream << "<td><a href=\"" << EscapeHtml(file) << "\">View Log</a></td>";
    WriteTableRowEnd();

    THtmlFile data(FilePath(file));
    // The count on a line of its own: written straight before the first
    // event it would read as part of it.
    data.Stream() << TWriter::GetPropertyValue(instance, "NumEntries", ",") << '\n';
    if (prefix == kHardEventPrefix)
      data.Stream() << TWriter::GetPropertyValue(instance, "HexHardEvent", "\n");
    else if (prefix == kSoftEventPrefix)
      data.Stream() << TWriter::GetPropertyValue(instance, "HexSoftEvent", "\n");
    data.Close();
  }
  WriteTableFooter();
}

} // namespace NQORVTAVIX20
