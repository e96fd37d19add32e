/*
 * Builds a snapshot's report as one index with its pages: overview, differences, inventory, RAID
 * and logs. A first pass over the class trees reads each class worth showing into a list of
 * tables, and the overview, the changes and the pages then draw on that list instead of reading
 * again. The list must be complete before the index is opened, because the overview comes first
 * and already needs it. Log classes stay out of the list; their records are described by separate
 * report parameters and left to the writer.
 */
#include "ReportBuilder.h"

#include <utility>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace report {

namespace {

const char* const kLogRecordClass = "QORVEX_LogRecord";
// Compared without regard to case. A class with instances whose name starts like this goes to the
// RAID page instead of its root's inventory page.
const char* const kRaidClassPrefix = "QORVEX_vr";

const char* const kRaidTitle = "Vaultray Information";
const char* const kLogTitle = "Log Records";
const char* const kWindowsLogClass = "QORVEX_WindowsSystemEventLogRecord";
const char* const kWindowsLogLink = "winlog";
const char* const kWindowsLogTitle = "Windows Event Log";

// The callback returns false at the first instance, so a class with many instances is not read
// through just to learn that it has one. The false after the callback leaves subclasses out: a
// class whose subclasses alone have instances answers false.
bool HasOwnInstances(const TClassPtr& cls, const TContextMap& context) {
  bool found = false;
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance>) {
        found = true;
        return false;
      },
      false, context);
  return found;
}

} // namespace

// The operating system's event log, in the list and detail frames of its
// own view, when the snapshot holds any of its records.
void TReportBuilder::WriteWindowsLog() {
  const TClassPtr cls = FindClass(fNamespace, kWindowsLogClass, TContextMap());
  if (!cls || !HasOwnInstances(cls, TContextMap()))
    return;
  TReportClass events(kWindowsLogClass);
  events.SetTableWidth("100%");
  struct TColumn {
    const char* property;
    const char* width;
    const char* label; // "" for the declaration's
  };
  // The widths add up to 100%. A column the class does not declare is dropped below without
  // sharing out its width, so without EventID the rest add up to 93%.
  const TColumn columns[] = {{"RecordID", "8%", ""}, {"MessageTimestamp", "18%", "Time"},
                             {"Type", "7%", ""},     {"SourceName", "12%", ""},
                             {"EventID", "7%", ""},  {"Message", "48%", ""}};
  for (const TColumn& column : columns) {
    if (!DeclaresProperty(cls, column.property))
      continue;
    TReportProperty property(column.property, column.width, "", "", "");
    // An empty label stays unset, and the header then falls back to the declaration's display name
    // or the property's own name.
    property.SetLabel(column.label);
    events.AddProperty(std::move(property));
  }
  TReportParameters parameters(kWindowsLogTitle, kWindowsLogLink, TReportParameters::eLogReport);
  parameters.AddClass(std::move(events));
  fWriter.WriteWindowsLogReport(parameters);
}

// The System category is written even when no class was listed; Inventory, RAID and Logs appear
// only when they have something to show.
void TReportBuilder::WriteSnapshot() {
  std::vector<TClassPtr> roots;
  try {
    fNamespace->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  } catch (const TTAVIXException& e) {
    // A namespace that cannot list its classes still gets its overview and logs.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotSupported && e.GetCode() != TTAVIXStatusCode::eStatusNotImplemented)
      throw;
  }
  const TClassPtr logRoot = FindClass(fNamespace, kLogRecordClass, TContextMap());
  const std::set<std::string> none;
  // Handed to DescribeClass for RAID classes only. The RAID page shows these two properties
  // through WriteVaultrayEventLog instead of as ordinary columns.
  const std::set<std::string> raidExcluded = {"hexhardevent", "hexsoftevent"};

  // Every class with instances, or whose instances all vanished, each held
  // once: the changes read them all, the pages and the overview theirs.
  std::vector<TClassTable> tables;
  // Indexes rather than pointers, because tables still grows while the groups are filled and a
  // push_back may move its elements.
  std::vector<std::pair<TClassPtr, std::vector<size_t>>> groups; // each root's tables, by index
  std::vector<size_t> raid;
  // With several earlier snapshots the class pages of the differences say
  // what was added and removed since which.
  const std::vector<TOneSided> oneSided = SeveralEarlier() ? std::vector<TOneSided>() : ReadOneSided();
  std::set<std::string> removedFrom; // lower case: classes some instance vanished from
  for (const TOneSided& entry : oneSided) {
    if (entry.kind == kRemovedText)
      removedFrom.insert(LowerCase(entry.className));
  }
  // The log classes (lower case), found once rather than asked of every
  // class: each asking walks the class's superclasses.
  std::set<std::string> logClasses;
  if (logRoot) {
    // The enumeration adds subclasses only, so the root is put in first by hand; without it the
    // root's own records would turn up in the inventory.
    std::vector<TClassPtr> logTree(1, logRoot);
    logRoot->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(logTree), true);
    for (const TClassPtr& cls : logTree)
      if (cls)
        logClasses.insert(LowerCase(cls->GetName()));
  }
  for (const TClassPtr& root : roots) {
    std::vector<TClassPtr> tree(1, root);
    root->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(tree), true);
    std::vector<size_t> group;
    for (const TClassPtr& cls : tree) {
      if (!cls)
        continue;
      const std::string& name = cls->GetName();
      if (logClasses.count(LowerCase(name)))
        continue;
      if (!HasOwnInstances(cls, TContextMap())) {
        // A class whose every instance vanished still says so on its page.
        if (removedFrom.count(LowerCase(name))) {
          // Only class and title are set. The empty instance list is what later tells the
          // inventory loop to write a title instead of a table. A vanished RAID class lands in its
          // root's group too, so raid holds only tables made by DescribeClass.
          TClassTable vanished;
          vanished.cls = cls;
          vanished.description.SetClass(name);
          vanished.description.SetTitle(ClassLabel(cls));
          group.push_back(tables.size());
          tables.push_back(std::move(vanished));
        }
        continue;
      }
      const bool isRaid = StartsWithIgnoreCase(name, kRaidClassPrefix);
      // Added before the test for overview classes, so those are still in tables for the overview
      // and the changes although no group lists them.
      tables.push_back(DescribeClass(cls, -1, isRaid ? raidExcluded : none, nullptr));
      if (EqualNoCase(name, TCIMSchemaHelper::kSystemClass) ||
          EqualNoCase(name, TCIMSchemaHelper::kOperatingSystemClass) ||
          EqualNoCase(name, TCIMSchemaHelper::kDataSourceClass))
        continue; // on the overview
      (isRaid ? raid : group).push_back(tables.size() - 1);
    }
    // A root whose whole tree gave no table gets no page.
    if (!group.empty())
      groups.push_back(std::make_pair(root, std::move(group)));
  }

  // Extra rows for the overview. A comparison counts its containers, otherwise the namespaces are
  // counted, and a single namespace adds no row.
  std::vector<std::pair<std::string, std::string>> extra;
  if (fComparison)
    extra.push_back(std::make_pair("Snapshots compared", std::to_string(fContainers)));
  else if (fNamespaceCount > 1)
    extra.push_back(std::make_pair("Snapshots compared", std::to_string(fNamespaceCount)));
  if (SeveralEarlier()) {
    const std::vector<std::pair<std::string, std::string>> counts = DifferenceCounts();
    extra.insert(extra.end(), counts.begin(), counts.end());
  }

  fWriter.WriteIndexHeader();
  fWriter.WriteIndexCategory("System");
  WriteOverview(-1, extra, &tables);
  fWriter.WriteIndexLine();

  // The same test decided above whether oneSided was read, so WriteChanges is reached only with a
  // list that was really filled from ReadOneSided.
  if (SeveralEarlier())
    WriteDifferences();
  else
    WriteChanges(tables, oneSided);

  if (!groups.empty()) {
    fWriter.WriteIndexCategory("Inventory");
    for (const auto& group : groups) {
      // Made once and kept, so that BeginPage and EndPage get the same name.
      const std::string link = UniqueLink("class_", group.first->GetName());
      const std::string title = ClassLabel(group.first);
      BeginPage(link, title);
      for (size_t index : group.second) {
        const TClassTable& table = tables[index];
        if (table.instances.empty())
          fWriter.WriteTableTitle(table.description.GetTitle(), kNo, kNo);
        else
          WriteClassTable(table);
        WriteOneSidedCount(table.description.GetClass(), oneSided);
      }
      EndPage(link, title);
    }
    fWriter.WriteIndexLine();
  }

  if (!raid.empty()) {
    fWriter.WriteIndexCategory("RAID");
    // Both are filled in by the writer. The base TWriter leaves them empty, and BeginPage then
    // gets two empty texts.
    std::string linkText;
    std::string linkName;
    // The raw-data page is a page of its own, written before this one links to it.
    fWriter.WriteVaultrayRawDataReport(linkText, linkName);
    BeginPage(kRaidLink, kRaidTitle, linkText, linkName);
    for (size_t index : raid) {
      const TClassTable& table = tables[index];
      WriteClassTable(table);
      // Asks the class and not its instances, so the log is written for a declaring class even
      // when no instance has a value.
      if (DeclaresProperty(table.cls, "HexHardEvent"))
        fWriter.WriteVaultrayEventLog(table.instances, "Hard Event Log", "vrHardEventLog");
      if (DeclaresProperty(table.cls, "HexSoftEvent"))
        fWriter.WriteVaultrayEventLog(table.instances, "Soft Event Log", "vrSoftEventLog");
    }
    EndPage(kRaidLink, kRaidTitle);
    fWriter.WriteIndexLine();
  }

  if (logRoot) {
    TReportClass records(kLogRecordClass);
    records.SetTitle("Every log record, newest first");
    records.SetSortable(true);
    records.SetIncludeSubclasses(true);
    // RecordID settles the order of records that share a timestamp.
    records.GetInstanceSorter().AddProperty("MessageTimestamp", true, false);
    records.GetInstanceSorter().AddProperty("RecordID", true, false);
    const std::vector<std::pair<const char*, const char*>> columns = {
        {"MessageTimestamp", "Time"}, {"LogName", "Log"}, {"Message", "Message"}};
    // Paired with columns by position: a column added there needs a width here, or the loop reads
    // past the end of this array.
    const char* widths[] = {"15%", "15%", "70%"};
    for (size_t i = 0; i < columns.size(); ++i) {
      TReportProperty column(columns[i].first, widths[i], "", "", "");
      column.SetLabel(columns[i].second);
      records.AddProperty(std::move(column));
    }
    bool any = false;
    // Unlike HasOwnInstances this counts subclasses, as the merged report does. One record is
    // enough, so the enumeration stops there.
    logRoot->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance>) {
          any = true;
          return false;
        },
        true);
    if (any) {
      TReportParameters parameters(kLogTitle, kLogLink, TReportParameters::eLogReport);
      parameters.AddClass(std::move(records));
      fWriter.WriteIndexCategory("Logs");
      fWriter.WriteMergedLogReport(parameters);
      // Written before the index line so that its entry falls under Logs. It is tried only when
      // some log record was found.
      WriteWindowsLog();
      fWriter.WriteIndexLine();
    }
  }
  fWriter.WriteIndexFooter();
}

} // namespace report
} // namespace NQORVTAVIX20
