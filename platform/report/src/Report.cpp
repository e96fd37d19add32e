/*
 * Turns a run's context into report settings and drives one report from them. The constructor only
 * reads options; Write chooses the namespace to describe, readies the writer with it and hands
 * both to a builder that writes the pages.
 */
#include <report/Report.h>

#include <tavixcore/TAVIXException.h>
#include "ReportBuilder.h"

namespace NQORVTAVIX20 {

using namespace report;

TReport::TReport(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath)
    : fNamespace(ns), fRootPath(rootPath), fOutputDir(), fMode("default"), fNamespaceCount(1) {
  auto filename = context.find("filename");
  if (filename != context.end())
    fOutputDir = Text(filename->second);
  auto mode = context.find("mode");
  if (mode != context.end())
    fMode = Text(mode->second);
  auto count = context.find("nNamespaces");
  // A missing, null or array count leaves the default of 1.
  if (count != context.end() && !count->second.IsNull() && !count->second.IsArray()) {
    try {
      fNamespaceCount = static_cast<unsigned short>(count->second);
    } catch (const TTAVIXException&) {
      fNamespaceCount = 1;
    }
  }
  auto files = context.find("compareFiles");
  if (files != context.end() && !files->second.IsNull()) {
    // A null element becomes an empty string and so keeps its place: the builder looks up earlier
    // snapshot k at index k - 1, so snapshot 2 takes the second name.
    if (!files->second.IsArray())
      fCompareFiles.push_back(Text(files->second));
    else
      for (const TCIMValue& file : files->second.GetArrayElements())
        fCompareFiles.push_back(Text(file));
  }
}

void TReport::Write(TWriter* writer, TContextMap context) {
  if (!writer)
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingParameter);
  // A comparison is reported as its current snapshot, with what differs
  // from the earlier ones beside it; the writer reads the current
  // snapshot's banner, logs and dumps itself.
  const bool comparison = IsComparisonNamespace(fNamespace);
  boost::shared_ptr<ICIMNamespace> current;
  if (comparison)
    current = ContainerNamespace(fNamespace, 0);
  writer->Initialize(current ? current : fNamespace, context, fRootPath);
  if (!fNamespace)
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingParameter);
  TReportBuilder builder(*writer, current ? current : fNamespace, fOutputDir, fNamespaceCount);
  // Must come before either write call, whose pages depend on the comparison being set.
  if (comparison)
    builder.SetComparison(fNamespace, fCompareFiles);
  // Without a current snapshot the builder holds the comparison namespace itself, so only the
  // differences are reported.
  if (comparison && !current)
    builder.WriteComparison();
  else
    builder.WriteSnapshot();
}

} // namespace NQORVTAVIX20
