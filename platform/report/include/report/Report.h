#pragma once
// The report driver: decides the pages and tables of a report of one
// namespace and drives a writer through them.
#include <report/Export.h>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <report/ReportParameters.h>
#include <report/Writer.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

// What a report holds, in this order:
//  - the navigation index by category, each page's link written after it;
//  - "System": the page "system_overview" (system, operating system,
//    collection time, and the tables of those instances);
//  - "Inventory": one page per group of classes (a top-level class and its
//    subclasses) that has instances, a table per class with instances of
//    its own: a column table, or a row table per instance when there is
//    one instance or too many columns for one line. Columns are the
//    properties some instance sets; numeric sensors show their reading,
//    a "rawData" property goes through WriteRawData;
//  - "RAID": the page "vr" with the classes whose names begin with
//    "QORVEX_vr", when the snapshot has any;
//  - "Logs": every log record through WriteMergedLogReport;
//  - "Comparison": for a snapshot whose properties carry earlier values,
//    the page "changes". A comparison namespace (provider "delta") is
//    reported as its current snapshot (container 0): its banner, overview,
//    inventory and logs, and the page "changes", which also says what the
//    comparison rules leave out. With one earlier snapshot that page lists
//    the changed values, the instances only in the current snapshot
//    ("Added") and only in the earlier one ("Removed"), or says there are
//    no differences; each class page says how many of its instances were
//    added and removed. With more, the overview lists the earlier
//    snapshots (file and collection time) as "Earlier snapshot k", and
//    each compared class with differences gets a page: the difference
//    records (read without "nsIndex") with the value in each snapshot, a
//    column per snapshot, and the instances concerned in each compared
//    snapshot k (read with "nsIndex" = k). An added or removed instance
//    that names its device (its node and model) is shown with them.
// Page paths reach OpenReport as the context's "filename", "/" and the
// page's link name. Exceptions of the writer pass out of Write.
class REPORT_EXPORT TReport {
public:
  // Reads "filename", "mode", "nNamespaces" (uint16, the number of
  // compared snapshots) and "compareFiles" (string or string array, the
  // earlier snapshots' files) from the context; none is required here.
  TReport(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath);

  // Calls the writer's Initialize with the namespace, the context and the
  // root path before anything else, then writes the report.
  void Write(TWriter* writer, TContextMap context);

private:
  boost::shared_ptr<ICIMNamespace> fNamespace;
  std::string fRootPath;
  std::string fOutputDir;
  std::string fMode;
  int fNamespaceCount;
  std::vector<std::string> fCompareFiles; // the earlier snapshots' files, as the run names them
};

} // namespace NQORVTAVIX20

using NQORVTAVIX20::TReport;
