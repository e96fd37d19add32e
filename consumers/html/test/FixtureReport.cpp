// Writes the HTML report of the fixture snapshot through the consumer
// library of the run directory, as the collector would, and beside it, in
// <output directory>/events, the Windows event-log view of its events
// (of a class of its own, which the report driver does not list):
//   html_fixture_report <output directory> [mode]
// Exit status 0 when both were written, 1 on a failure.
#include <iostream>
#include <string>
#include <consumerbase/NamespaceConsumerManager.h>
#include <report/ReportParameters.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlFixture.h"
#include "HtmlWriter.h"

using namespace NQORVTAVIX20;

namespace {

void WriteEventView(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& dir, const TContextMap& base) {
  TContextMap context = base;
  context["filename"] = TCIMValue(dir);
  THtmlWriter writer;
  writer.Initialize(ns, context, TAVIX_DIST_DIR);
  TReportParameters parameters("Windows Event Log", "winlog", TReportParameters::eLogReport);
  TReportParameters::TReportClass events("QORVEX_NTEventLogRecord");
  events.AddProperty(TReportParameters::TReportProperty("RecordID", "10%", "", "", ""));
  events.AddProperty(TReportParameters::TReportProperty("Type", "10%", "", "", ""));
  events.AddProperty(TReportParameters::TReportProperty("SourceName", "20%", "", "", ""));
  events.AddProperty(TReportParameters::TReportProperty("Message", "60%", "", "", ""));
  parameters.AddClass(events);
  writer.WriteIndexHeader();
  writer.WriteWindowsLogReport(parameters);
  writer.WriteIndexFooter();
  writer.Finish();
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: html_fixture_report <output directory> [mode]\n";
    return 2;
  }
  try {
    TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
    boost::shared_ptr<INamespaceConsumer> consumer = TNamespaceConsumerManager::GetInstance()->GetConsumer("html");
    if (!consumer) {
      std::cerr << "no consumer \"html\" in " << TAVIX_DIST_DIR << "\n";
      return 1;
    }
    const std::string out = argv[1];
    TContextMap context;
    context["filename"] = TCIMValue(out);
    context["nNamespaces"] = TCIMValue(static_cast<unsigned short>(1));
    if (argc == 3)
      context["mode"] = TCIMValue(std::string(argv[2]));
    boost::shared_ptr<ICIMNamespace> ns = htmltest::LoadSnapshot();
    consumer->ConsumeNamespace(ns, context);
    WriteEventView(ns, out + "/events", context);
  } catch (const TTAVIXException& e) {
    std::cerr << "report failed: status " << e.GetCode() << " (" << e.what() << ")\n";
    return 1;
  }
  return 0;
}
