#pragma once
// The report driver's builder, written in three files: the pages and
// tables both reports use (ReportBuilder.cpp), the snapshot report
// (SnapshotReport.cpp) and the comparison report beside it
// (ComparisonReport.cpp).
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <report/ReportParameters.h>
#include <report/Writer.h>
#include <tavixcore/CIMModel.h>
#include "ReportImpl.h"

namespace NQORVTAVIX20 {
namespace report {

typedef boost::shared_ptr<ICIMClass> TClassPtr;

// The pages every report may write, by link name.
const char* const kOverviewLink = "system_overview";
const char* const kRaidLink = "vr";
const char* const kLogLink = "logs";
const char* const kChangesLink = "changes";

// The kinds of difference as a reader of the current snapshot says them:
// a record of an instance only in the current snapshot, and of one only in
// an earlier snapshot.
const char* const kAddedText = "Added";
const char* const kRemovedText = "Removed";

const bool kYes = true;
const bool kNo = false;

// The value's text ("" for null).
std::string Text(const TCIMValue& value);
// The class's own `DisplayName` qualifier (a superclass's names the
// superclass), else its name.
std::string ClassLabel(const TClassPtr& cls);
bool DeclaresProperty(const TClassPtr& cls, const std::string& name);
// The percentage of column i of n, so that the n add up to `total`.
int SharePercent(size_t i, size_t n, int total = 100);
// The context that reads compared snapshot `index` (-1: none).
TContextMap IndexContext(int index);

// True for a namespace of the comparison provider ("delta").
bool IsComparisonNamespace(const boost::shared_ptr<ICIMNamespace>& ns);
// The snapshot that container k of a comparison namespace holds; empty
// when the namespace cannot name it.
boost::shared_ptr<ICIMNamespace> ContainerNamespace(const boost::shared_ptr<ICIMNamespace>& ns, int k);

// The difference records of a comparison namespace, read without "nsIndex"
// as they are its own.
struct TDeltaRecords {
  TInstanceList classRecords;                       // by class name
  std::map<std::string, TInstanceList> byClassPath; // difference records under their class record's path
  int highestIndex = 0;                             // of the containers the records name
};

// What a comparison of the current snapshot with one earlier snapshot
// found beside the changed values: the instances only in one of the two.
struct TOneSided {
  std::string kind; // kAddedText or kRemovedText
  std::string className;
  std::string instance; // its path text
  std::string device;   // the device it belongs to, where it names one
};

// One class with instances of its own, as it goes into the report.
struct TClassTable {
  TClassPtr cls;
  TReportClass description;
  TInstanceList instances;
};

class TReportBuilder {
public:
  TReportBuilder(TWriter& writer, const boost::shared_ptr<ICIMNamespace>& ns, const std::string& outputDir,
                 int namespaceCount)
      : fWriter(writer), fNamespace(ns), fOutputDir(outputDir), fNamespaceCount(namespaceCount), fComparison(),
        fEarlierFiles(), fContainers(1) {
    for (const char* link : {kOverviewLink, kRaidLink, kLogLink, kChangesLink, "index", "logo", "navbar",
                             "winlog_detail", "vr_rawData_index"})
      fLinks.insert(link);
  }

  void WriteSnapshot();
  // The snapshot is the current one of this comparison (the comparison
  // namespace itself when its current snapshot cannot be reached), with
  // the earlier snapshots' files as the run names them: its report also
  // names what differs, what was added and what vanished.
  void SetComparison(const boost::shared_ptr<ICIMNamespace>& comparison, const std::vector<std::string>& earlierFiles);
  void WriteComparison();

private:
  // ---- Pages and tables, of both reports ----
  void BeginPage(const std::string& link, const std::string& title, const std::string& subtitle = std::string(),
                 const std::string& subtitleLink = std::string()) {
    fWriter.OpenReport(PagePath(fOutputDir, link));
    fWriter.WriteReportHeader();
    fWriter.WriteReportTitle(title, subtitle, subtitleLink);
  }
  void EndPage(const std::string& link, const std::string& label) {
    fWriter.WriteReportFooter();
    fWriter.CloseReport();
    fWriter.WriteNavLink(link, label, kYes);
  }
  std::string UniqueLink(const std::string& prefix, const std::string& name);
  TClassTable DescribeClass(const TClassPtr& cls, int nsIndex, const std::set<std::string>& excluded,
                            const TInstanceList* given);
  void WriteClassTable(const TClassTable& table) {
    WriteTables(fWriter, table.cls, table.description, table.instances);
  }
  void WriteLabelledRows(const std::string& title, const TClassPtr& cls,
                         const std::vector<std::pair<std::string, std::string>>& rows);
  // `described` are tables already made of the namespace's classes, used
  // again where they are of the overview's classes.
  void WriteOverview(int nsIndex, const std::vector<std::pair<std::string, std::string>>& extraRows,
                     const std::vector<TClassTable>* described = nullptr);
  // The first entry of the core log of the namespace (of compared
  // snapshot nsIndex of a comparison namespace, -1 for none).
  static std::string CollectionTime(const boost::shared_ptr<ICIMNamespace>& ns, int nsIndex);

  // ---- The snapshot's own pages ----
  void WriteWindowsLog();

  // ---- What differs from the earlier snapshots ----
  void WriteChanges(const std::vector<TClassTable>& tables, const std::vector<TOneSided>& oneSided);
  void WriteDifferences();
  void WriteUncompared();
  void WriteEarlierSnapshots();
  std::vector<TOneSided> ReadOneSided();
  void WriteOneSidedCount(const std::string& className, const std::vector<TOneSided>& oneSided);
  void WriteDeltaClassPage(const std::string& className, const TInstanceList& deltas);
  // One page per class record, in the records' order.
  void WriteDeltaClassPages();
  // The overview's rows that count the classes with differences and the differences.
  std::vector<std::pair<std::string, std::string>> DifferenceCounts() const;
  // The instance of snapshot `nsIndex` that a record's InstanceName names;
  // empty when that snapshot has none.
  TInstancePtr FindInstance(const std::string& className, int nsIndex, const std::string& name);
  // The instance cell of a difference: the device the instance belongs
  // to, where it names one, above its path text.
  std::string InstanceCell(const std::string& path, const std::string& device);
  // More than one earlier snapshot: each class with differences gets a
  // page that sets the snapshots side by side.
  bool SeveralEarlier() const { return fComparison && fContainers > 2; }
  std::string EarlierFile(int k) const {
    return k >= 1 && static_cast<size_t>(k) <= fEarlierFiles.size() ? fEarlierFiles[static_cast<size_t>(k) - 1]
                                                                    : std::string();
  }

  TWriter& fWriter;
  boost::shared_ptr<ICIMNamespace> fNamespace;
  std::string fOutputDir;
  int fNamespaceCount;
  boost::shared_ptr<ICIMNamespace> fComparison; // empty unless SetComparison
  std::vector<std::string> fEarlierFiles;
  TDeltaRecords fRecords;                          // of fComparison
  int fContainers;                                 // the compared snapshots, the current one among them
  std::set<std::string> fLinks;                    // lower case
  std::map<std::string, unsigned int> fNextSuffix; // by lower-case base: the suffix to try next
};

} // namespace report
} // namespace NQORVTAVIX20
