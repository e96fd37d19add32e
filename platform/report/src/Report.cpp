#include <report/Report.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "PathText.h"
#include "ReportImpl.h"

namespace NQORVTAVIX20 {

using namespace report;

namespace {

typedef boost::shared_ptr<ICIMClass> TClassPtr;

const char* const kLogRecordClass = "QORVEX_LogRecord";
const char* const kCoreLogRecordClass = "QORVEX_TAVIXLogRecord";
const char* const kDeltaClassClass = "QORVEX_DeltaClass";
const char* const kDeltaClass = "QORVEX_Delta";
const char* const kDeltaAssocClass = "QORVEX_DeltaClassAssocToDelta";
const char* const kRaidClassPrefix = "QORVEX_vr";

const char* const kOverviewLink = "system_overview";
const char* const kOverviewTitle = "System Overview";
const char* const kRaidLink = "vr";
const char* const kRaidTitle = "Vaultray Information";
const char* const kLogLink = "logs";
const char* const kLogTitle = "Log Records";
const char* const kWindowsLogClass = "QORVEX_WindowsSystemEventLogRecord";
const char* const kWindowsLogLink = "winlog";
const char* const kWindowsLogTitle = "Windows Event Log";
const char* const kChangesLink = "changes";
const char* const kChangesTitle = "Changed Values";
const char* const kUncomparedClass = "QORVEX_DeltaUncompared";

// The kinds of difference as a reader of the current snapshot says them:
// a record of an instance only in the current snapshot, and of one only in
// an earlier snapshot.
const char* const kAddedText = "Added";
const char* const kRemovedText = "Removed";
const long long kDeltaOnlyCurrent = 1;
const long long kDeltaOnlyEarlier = 2;
const long long kDeltaChanged = 4;

// More columns than this do not fit one line of a column table.
const size_t kMaxColumns = 6;

const bool kYes = true;
const bool kNo = false;

std::string Text(const TCIMValue& value) {
  if (value.IsNull())
    return std::string();
  try {
    return static_cast<std::string>(value);
  } catch (const TTAVIXException&) {
    return value.ToString(10);
  }
}

std::string PropertyText(const TInstancePtr& instance, const char* name) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(instance, name);
  return property ? Text(property->GetValue()) : std::string();
}

// The class's own `DisplayName` qualifier (a superclass's names the
// superclass), else its name.
std::string ClassLabel(const TClassPtr& cls) {
  boost::shared_ptr<const ICIMQualifier> qualifier = cls->LookupQualifier("DisplayName");
  if (qualifier && !qualifier->IsPropagated() && !qualifier->GetValue().IsNull() && !qualifier->GetValue().IsArray()) {
    const std::string text = qualifier->GetValue().ToString(10);
    if (!text.empty())
      return text;
  }
  return cls->GetName();
}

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

bool DeclaresProperty(const TClassPtr& cls, const std::string& name) {
  bool found = false;
  cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> decl) {
    found = decl && EqualNoCase(decl->GetName(), name);
    return !found;
  });
  return found;
}

// The percentage of column i of n, so that the n add up to `total`.
int SharePercent(size_t i, size_t n, int total = 100) {
  const size_t whole = static_cast<size_t>(total);
  return static_cast<int>(whole / n + (i < whole % n ? 1 : 0));
}

// Percentages of n columns that add up to `total`.
std::vector<int> SplitPercent(size_t n, int total = 100) {
  std::vector<int> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(SharePercent(i, n, total));
  return out;
}

TContextMap IndexContext(int index) {
  TReportClass describer;
  describer.SetNamespaceIndex(index);
  return describer.GetContext();
}

bool IsComparisonNamespace(const boost::shared_ptr<ICIMNamespace>& ns) {
  if (!ns)
    return false;
  try {
    boost::shared_ptr<INamespaceProvider> provider = ns->GetNamespaceProvider();
    return provider && provider->GetName() == "delta";
  } catch (const TTAVIXException&) {
    return false;
  }
}

boost::shared_ptr<ICIMProperty> ReferenceProperty(const TInstancePtr& instance, const char* name) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(instance, name);
  if (!property || property->GetValue().IsNull() || property->GetValue().IsArray() ||
      property->GetValue().GetType() != TCIMValue::TCIMType::eReference)
    return boost::shared_ptr<ICIMProperty>();
  return property;
}

std::vector<unsigned short> IndicesOf(const TInstancePtr& delta) {
  std::vector<unsigned short> out;
  boost::shared_ptr<ICIMProperty> property = FindProperty(delta, "NamespaceIndices");
  if (!property || property->GetValue().IsNull())
    return out;
  const TCIMValue& value = property->GetValue();
  try {
    if (!value.IsArray()) {
      out.push_back(static_cast<unsigned short>(value));
      return out;
    }
    for (const TCIMValue& element : value.GetArrayElements())
      if (!element.IsNull())
        out.push_back(static_cast<unsigned short>(element));
  } catch (const TTAVIXException&) {
    // An index that is no container number is left out.
  }
  return out;
}

long long DeltaType(const TInstancePtr& delta) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(delta, "Type");
  try {
    if (property && !property->GetValue().IsNull() && !property->GetValue().IsArray())
      return static_cast<long long>(property->GetValue());
  } catch (const TTAVIXException&) {
    // Not a number: no kind the report knows.
  }
  return 0;
}

// The difference records of a comparison namespace, read without "nsIndex"
// as they are its own.
struct TDeltaRecords {
  TInstanceList classRecords;                       // by class name
  std::map<std::string, TInstanceList> byClassPath; // difference records under their class record's path
  int highestIndex = 0;                             // of the containers the records name
};

TDeltaRecords ReadDeltaRecords(const boost::shared_ptr<ICIMNamespace>& ns) {
  TDeltaRecords records;
  TReportClass recordsClass(kDeltaClassClass);
  recordsClass.GetInstanceSorter().AddProperty("ClassName", false, false);
  records.classRecords = ReadInstances(ns, recordsClass);
  TClassPtr deltaClass = FindClass(ns, kDeltaClass, TContextMap());
  if (!deltaClass)
    return records;
  for (const TInstancePtr& link : ReadInstances(ns, TReportClass(kDeltaAssocClass))) {
    boost::shared_ptr<ICIMProperty> classRef = ReferenceProperty(link, "Class");
    boost::shared_ptr<ICIMProperty> deltaRef = ReferenceProperty(link, "Delta");
    if (!classRef || !deltaRef)
      continue;
    TInstancePtr delta;
    try {
      delta = deltaClass->GetInstance(static_cast<TCIMReference>(deltaRef->GetValue()));
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (!delta)
      continue;
    for (unsigned short k : IndicesOf(delta))
      records.highestIndex = std::max(records.highestIndex, static_cast<int>(k));
    records.byClassPath[static_cast<TCIMReference>(classRef->GetValue()).GetPath()].push_back(delta);
  }
  TReportParameters::TInstanceSorter order;
  order.AddProperty("Type", false, false);
  order.AddProperty("InstanceName", false, false);
  order.AddProperty("Property", false, false);
  for (auto& entry : records.byClassPath)
    order.Sort(entry.second);
  return records;
}

// The snapshot that container k of a comparison namespace holds; empty
// when the namespace cannot name it. Every snapshot has the operating
// system, which the comparison requires of each.
boost::shared_ptr<ICIMNamespace> ContainerNamespace(const boost::shared_ptr<ICIMNamespace>& ns, int k) {
  try {
    TClassPtr cls = FindClass(ns, TCIMSchemaHelper::kOperatingSystemClass, IndexContext(k));
    return cls ? cls->GetNamespace() : boost::shared_ptr<ICIMNamespace>();
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMNamespace>();
  }
}

// The device an instance belongs to, where the instance names it: its node
// and its model ("sg1, QDISK SAS 300GB"). A path text of log pages says
// neither.
std::string DeviceText(const TInstancePtr& instance) {
  std::string text;
  for (const char* name : {"deviceNode", "deviceModel"}) {
    const std::string part = PropertyText(instance, name);
    if (!part.empty())
      text += (text.empty() ? "" : ", ") + part;
  }
  return text;
}

// The heading of the tables and columns of compared snapshot k, the same
// on every page and in the overview's list of the earlier snapshots.
std::string SnapshotTitle(int k) {
  return k == 0 ? std::string("Current snapshot") : "Earlier snapshot " + std::to_string(k);
}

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
  void WriteComparison();
  // The snapshot is the current one of this comparison (the comparison
  // namespace itself when its current snapshot cannot be reached), with
  // the earlier snapshots' files as the run names them: its report also
  // names what differs, what was added and what vanished.
  void SetComparison(const boost::shared_ptr<ICIMNamespace>& comparison, const std::vector<std::string>& earlierFiles) {
    fComparison = comparison;
    fEarlierFiles = earlierFiles;
    fRecords = ReadDeltaRecords(comparison);
    // The run says how many it compared; the records tell only of those
    // that differ.
    fContainers = fNamespaceCount > 1 ? fNamespaceCount : fRecords.highestIndex + 1;
  }

private:
  // ---- Pages and tables ----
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
  // The first entry of the core log of the namespace (of compared
  // snapshot nsIndex of a comparison namespace, -1 for none).
  static std::string CollectionTime(const boost::shared_ptr<ICIMNamespace>& ns, int nsIndex);
  void WriteWindowsLog();
  TInstancePtr FindInstance(const std::string& className, int nsIndex, const std::string& path);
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

std::string TReportBuilder::UniqueLink(const std::string& prefix, const std::string& name) {
  // The link is a file name: only letters, digits, '_' and '-', bounded.
  std::string base = prefix;
  for (size_t i = 0; i < name.size() && i < 100; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    base += (std::isalnum(c) || c == '_' || c == '-') ? static_cast<char>(c) : '_';
  }
  // The first of base, base_2, base_3 ... that is free. Classes whose names
  // share their first 100 bytes share a base, and there can be thousands:
  // each base goes on from the suffix it reached, as names are never given
  // back and every one before it is still taken.
  unsigned int& next = fNextSuffix[LowerCase(base)]; // 0: the base itself
  for (;;) {
    const std::string link = next == 0 ? base : base + "_" + std::to_string(next);
    next = next == 0 ? 2 : next + 1;
    if (fLinks.insert(LowerCase(link)).second)
      return link;
  }
}

TClassTable TReportBuilder::DescribeClass(const TClassPtr& cls, int nsIndex, const std::set<std::string>& excluded,
                                          const TInstanceList* given) {
  TClassTable table;
  table.cls = cls;
  TReportClass& rc = table.description;
  const std::string name = cls->GetName();
  rc.SetClass(name);
  rc.SetTitle(ClassLabel(cls));
  rc.SetTableId(name);
  rc.SetSortable(true);
  rc.SetIncludeSubclasses(false);
  rc.SetNamespaceIndex(nsIndex);
  const TContextMap context = rc.GetContext();
  cls->EnumerateKeyNames(
      [&](const std::string* key) {
        if (key)
          rc.GetInstanceSorter().AddProperty(*key, false, false);
        return true;
      },
      context);
  if (given) {
    table.instances = *given;
    rc.GetInstanceSorter().Sort(table.instances);
  } else {
    table.instances = ReadInstances(fNamespace, rc);
  }

  const bool sensor = DeclaresProperty(cls, "CurrentReading") && DeclaresProperty(cls, "UnitModifier");
  bool rawData = false;
  // A class may have a column for each of many thousand properties: the
  // columns are counted out first and made in place, each naming its
  // property through the declaration, which keeps the name anyway.
  size_t declared = 0;
  cls->EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl>) {
        ++declared;
        return true;
      },
      context);
  std::vector<TReportProperty>& columns = rc.GetProperties();
  columns.reserve(declared);
  cls->EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> decl) {
        if (!decl)
          return true;
        const std::string& property = decl->GetName();
        if (!excluded.empty() && excluded.count(LowerCase(property)))
          return true;
        // A sensor's reading cell shows the scale and the unit itself.
        if (sensor && (EqualNoCase(property, "UnitModifier") || EqualNoCase(property, "BaseUnits")))
          return true;
        bool used = false;
        for (const TInstancePtr& instance : table.instances)
          if ((used = HasValue(instance, property)))
            break;
        if (!used)
          return true;
        columns.emplace_back(boost::shared_ptr<const std::string>(decl, &property));
        TReportProperty& column = columns.back();
        if (decl->IsArray())
          column.SetArrayValueSeparator(TReportProperty::LineBreak);
        if (sensor && EqualNoCase(property, "CurrentReading"))
          column.SetLabel("Reading");
        if (IsRawData(column)) {
          column.SetMonospaced(true);
          rawData = true;
        }
        return true;
      },
      context);
  // A dump does not fit a column cell, nor many columns one line.
  rc.SetRowTable(table.instances.size() == 1 || columns.size() > kMaxColumns || rawData);
  for (size_t i = 0; i < columns.size(); ++i)
    columns[i].SetColumnPercent(SharePercent(i, columns.size()));
  return table;
}

void TReportBuilder::WriteLabelledRows(const std::string& title, const TClassPtr& cls,
                                       const std::vector<std::pair<std::string, std::string>>& rows) {
  fWriter.WriteTableTitle(title, kNo, kNo);
  fWriter.WriteRowTableHeader("100%", "30%", title);
  for (const auto& row : rows) {
    TReportProperty property(row.first, "", "", "", "");
    property.SetLabel(row.first);
    fWriter.WriteTableRowBegin(kYes);
    fWriter.WriteTableHeaderLabel(cls, property);
    fWriter.WriteStringValue(fWriter.QuoteString(row.second), property);
    fWriter.WriteTableRowEnd();
  }
  fWriter.WriteTableFooter();
}

std::string TReportBuilder::CollectionTime(const boost::shared_ptr<ICIMNamespace>& ns, int nsIndex) {
  // The collection began with the first entry of the core log. The other
  // logs hold what devices recorded, often long before: their oldest entry
  // is no collection time, so without a core log the time is unknown.
  TReportClass rc(kCoreLogRecordClass);
  rc.SetNamespaceIndex(nsIndex);
  bool found = false;
  TCIMDateTime first;
  for (const TInstancePtr& record : ReadInstances(ns, rc)) {
    boost::shared_ptr<ICIMProperty> property = FindProperty(record, "MessageTimestamp");
    if (!property || property->GetValue().IsNull() || property->GetValue().IsArray() ||
        property->GetValue().GetType() != TCIMValue::TCIMType::eDateTime)
      continue;
    const TCIMDateTime stamp = static_cast<TCIMDateTime>(property->GetValue());
    if (stamp.IsInterval())
      continue;
    if (!found || stamp.ToMicroseconds() < first.ToMicroseconds())
      first = stamp;
    found = true;
  }
  return found ? first.ToUIString() : "Unknown";
}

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
  const TColumn columns[] = {{"RecordID", "8%", ""}, {"MessageTimestamp", "18%", "Time"},
                             {"Type", "7%", ""},     {"SourceName", "12%", ""},
                             {"EventID", "7%", ""},  {"Message", "48%", ""}};
  for (const TColumn& column : columns) {
    if (!DeclaresProperty(cls, column.property))
      continue;
    TReportProperty property(column.property, column.width, "", "", "");
    property.SetLabel(column.label);
    events.AddProperty(std::move(property));
  }
  TReportParameters parameters(kWindowsLogTitle, kWindowsLogLink, TReportParameters::eLogReport);
  parameters.AddClass(std::move(events));
  fWriter.WriteWindowsLogReport(parameters);
}

void TReportBuilder::WriteOverview(int nsIndex, const std::vector<std::pair<std::string, std::string>>& extraRows,
                                   const std::vector<TClassTable>* described) {
  const TContextMap context = IndexContext(nsIndex);
  typedef std::string (*TGetter)(boost::shared_ptr<ICIMNamespace>, TContextMap);
  const std::vector<std::pair<std::string, TGetter>> facts = {
      {"System name", &TCIMSchemaHelper::GetSystemName},
      {"Machine type and model", &TCIMSchemaHelper::GetRawMTMString},
      {"Serial number", &TCIMSchemaHelper::GetRawSerialNumberString},
      {"Product name", &TCIMSchemaHelper::GetSystemProductName},
      {"Operating system", &TCIMSchemaHelper::GetOperatingSystemName},
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& fact : facts) {
    std::string value;
    try {
      value = fact.second(fNamespace, context);
    } catch (const TTAVIXException&) {
      value = "Unknown";
    }
    rows.push_back(std::make_pair(fact.first, value));
  }
  rows.push_back(std::make_pair("Collection time", CollectionTime(fNamespace, nsIndex)));
  rows.insert(rows.end(), extraRows.begin(), extraRows.end());

  TClassPtr systemClass = FindClass(fNamespace, TCIMSchemaHelper::kSystemClass, context);
  BeginPage(kOverviewLink, kOverviewTitle);
  WriteLabelledRows("Snapshot", systemClass, rows);
  if (SeveralEarlier())
    WriteEarlierSnapshots();
  for (const char* className :
       {TCIMSchemaHelper::kSystemClass, TCIMSchemaHelper::kOperatingSystemClass, TCIMSchemaHelper::kDataSourceClass}) {
    TClassPtr cls = FindClass(fNamespace, className, context);
    if (!cls)
      continue;
    const TClassTable* known = nullptr;
    for (size_t i = 0; described && !known && i < described->size(); ++i)
      if ((*described)[i].cls == cls)
        known = &(*described)[i];
    if (known) {
      if (!known->instances.empty())
        WriteClassTable(*known);
      continue;
    }
    const TClassTable table = DescribeClass(cls, nsIndex, std::set<std::string>(), nullptr);
    if (!table.instances.empty())
      WriteClassTable(table);
  }
  EndPage(kOverviewLink, kOverviewTitle);
}

std::vector<TOneSided> TReportBuilder::ReadOneSided() {
  std::vector<TOneSided> out;
  if (!fComparison)
    return out;
  for (const TInstancePtr& record : fRecords.classRecords) {
    const std::string className = PropertyText(record, "ClassName");
    auto found = fRecords.byClassPath.find(record->GetReference().GetPath());
    if (className.empty() || found == fRecords.byClassPath.end())
      continue;
    for (const TInstancePtr& delta : found->second) {
      const long long type = DeltaType(delta);
      if (type != kDeltaOnlyCurrent && type != kDeltaOnlyEarlier)
        continue;
      // Where it is: the current snapshot, or the first earlier one that has it.
      const std::vector<unsigned short> indices = IndicesOf(delta);
      const int k = type == kDeltaOnlyCurrent || indices.empty() ? 0 : indices.front();
      const std::string path = PropertyText(delta, "InstanceName");
      out.push_back(TOneSided{type == kDeltaOnlyCurrent ? kAddedText : kRemovedText, className, path,
                              DeviceText(FindInstance(className, k, path))});
    }
  }
  return out;
}

void TReportBuilder::WriteOneSidedCount(const std::string& className, const std::vector<TOneSided>& oneSided) {
  if (!fComparison || SeveralEarlier())
    return;
  size_t added = 0;
  size_t removed = 0;
  for (const TOneSided& entry : oneSided) {
    if (!EqualNoCase(entry.className, className))
      continue;
    ++(entry.kind == kAddedText ? added : removed);
  }
  fWriter.WriteTableTitle(std::to_string(added) + (added == 1 ? " instance" : " instances") + " added, " +
                              std::to_string(removed) + " removed since the earlier snapshot",
                          kYes, kYes);
}

void TReportBuilder::WriteChanges(const std::vector<TClassTable>& tables, const std::vector<TOneSided>& oneSided) {
  struct TChange {
    std::string className;
    size_t instance; // its path text and device, in `changed`
    std::string property, current, earlier;
  };
  std::vector<TChange> changes;
  std::vector<std::pair<std::string, std::string>> changed; // each instance's path text and device, once
  const std::string comma = fWriter.GetSeparatorString(TReportProperty::Comma);
  for (const TClassTable& table : tables) {
    for (const TInstancePtr& instance : table.instances) {
      // Looked at one by one: an instance may have many thousand properties
      // and hardly any change.
      bool first = true;
      instance->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> property) {
        if (!property || !property->HasOldValue())
          return true;
        if (first)
          changed.emplace_back(PathText(instance->GetReference()), DeviceText(instance));
        first = false;
        changes.push_back(TChange{table.description.GetClass(), changed.size() - 1, property->GetName(),
                                  TWriter::FormatValue(property->GetValue(), property->GetPropertyDecl(), comma),
                                  TWriter::FormatValue(property->GetOldValue(), property->GetPropertyDecl(), comma)});
        return true;
      });
    }
  }
  // A comparison always has its page, so a reader can tell it ran.
  if (changes.empty() && oneSided.empty() && !fComparison)
    return;
  fWriter.WriteIndexCategory("Comparison");
  BeginPage(kChangesLink, kChangesTitle);
  if (changes.empty() && oneSided.empty())
    fWriter.WriteTableTitle("No differences from " +
                                fWriter.QuoteString(EarlierFile(1).empty() ? "the earlier snapshot" : EarlierFile(1)),
                            kNo, kNo);
  if (!changes.empty()) {
    TWriter::TTable table(static_cast<int>(changes.size()) + 1, 5);
    table.fColumnWidths = {16, 36, 16, 16, 16};
    table.fHeaderRow = true;
    table.fDelta = true;
    const char* headers[] = {"Class", "Instance", "Property", "Current value", "Earlier value"};
    for (int c = 0; c < 5; ++c)
      table.fCells(0, c).fText = headers[c];
    for (size_t i = 0; i < changes.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      table.fCells(r, 0).fText = fWriter.QuoteString(changes[i].className);
      table.fCells(r, 1).fText = InstanceCell(changed[changes[i].instance].first, changed[changes[i].instance].second);
      table.fCells(r, 2).fText = fWriter.QuoteString(changes[i].property);
      // Each value once, in its own column.
      table.fCells(r, 3).fText = fWriter.QuoteString(changes[i].current);
      table.fCells(r, 4).fText = fWriter.QuoteString(changes[i].earlier);
    }
    fWriter.WriteTableTitle("Values that differ from the earlier snapshot", kNo, kNo);
    fWriter.WriteCookedTable(table);
  }
  if (!oneSided.empty()) {
    TWriter::TTable table(static_cast<int>(oneSided.size()) + 1, 3);
    table.fColumnWidths = {16, 24, 60};
    table.fHeaderRow = true;
    table.fDelta = true;
    const char* headers[] = {"Difference", "Class", "Instance"};
    for (int c = 0; c < 3; ++c)
      table.fCells(0, c).fText = headers[c];
    for (size_t i = 0; i < oneSided.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      table.fCells(r, 0).fText = oneSided[i].kind;
      table.fCells(r, 1).fText = fWriter.QuoteString(oneSided[i].className);
      table.fCells(r, 2).fText = InstanceCell(oneSided[i].instance, oneSided[i].device);
    }
    fWriter.WriteTableTitle("Instances in only one of the snapshots", kNo, kNo);
    fWriter.WriteCookedTable(table);
  }
  WriteUncompared();
  EndPage(kChangesLink, kChangesTitle);
  fWriter.WriteIndexLine();
}

std::string TReportBuilder::InstanceCell(const std::string& path, const std::string& device) {
  if (device.empty())
    return fWriter.QuoteString(path);
  return fWriter.QuoteString(device) + fWriter.GetSeparatorString(TReportProperty::LineBreak) +
         fWriter.QuoteString(path);
}

// Several earlier snapshots: the changes page says what the comparison
// found and left out; the differences of each class are on its own page.
void TReportBuilder::WriteDifferences() {
  fWriter.WriteIndexCategory("Comparison");
  BeginPage(kChangesLink, kChangesTitle);
  size_t classes = 0;
  for (const TInstancePtr& record : fRecords.classRecords)
    if (!PropertyText(record, "ClassName").empty())
      ++classes;
  if (classes == 0)
    fWriter.WriteTableTitle("No differences from the earlier snapshots", kNo, kNo);
  else
    fWriter.WriteTableTitle(std::to_string(classes) + (classes == 1 ? " class differs" : " classes differ") +
                                " from the earlier snapshots; each has a page of its own",
                            kNo, kNo);
  WriteUncompared();
  EndPage(kChangesLink, kChangesTitle);
  WriteDeltaClassPages();
  fWriter.WriteIndexLine();
}

void TReportBuilder::WriteDeltaClassPages() {
  for (const TInstancePtr& record : fRecords.classRecords) {
    const std::string className = PropertyText(record, "ClassName");
    if (className.empty())
      continue;
    auto found = fRecords.byClassPath.find(record->GetReference().GetPath());
    WriteDeltaClassPage(className, found == fRecords.byClassPath.end() ? TInstanceList() : found->second);
  }
}

std::vector<std::pair<std::string, std::string>> TReportBuilder::DifferenceCounts() const {
  size_t total = 0;
  for (const auto& entry : fRecords.byClassPath)
    total += entry.second.size();
  return {{"Classes with differences", std::to_string(fRecords.classRecords.size())},
          {"Differences", std::to_string(total)}};
}

// What the comparison rules leave out, so that "no difference" is read for
// what it is: sensor readings, clocks and log entries are never compared.
void TReportBuilder::WriteUncompared() {
  TReportClass described(kUncomparedClass);
  described.GetInstanceSorter().AddProperty("ClassName", false, false);
  TInstanceList records;
  try {
    records = ReadInstances(fComparison, described);
  } catch (const TTAVIXException& e) {
    // A comparison that keeps no such records passes the question on to a
    // snapshot, without saying which.
    if (e.GetCode() != TTAVIXStatusCode::eStatusMissingNamespaceIndex)
      throw;
  }
  if (records.empty())
    return;
  TWriter::TTable table(static_cast<int>(records.size()) + 1, 2);
  table.fColumnWidths = {30, 70};
  table.fHeaderRow = true;
  table.fDelta = true;
  table.fCells(0, 0).fText = "Class";
  table.fCells(0, 1).fText = "Properties left out";
  const std::string comma = fWriter.GetSeparatorString(TReportProperty::Comma);
  for (size_t i = 0; i < records.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    boost::shared_ptr<ICIMProperty> compared = FindProperty(records[i], "Compared");
    const bool none = compared && !compared->GetValue().IsNull() && !compared->GetValue().IsArray() &&
                      compared->GetValue().GetType() == TCIMValue::TCIMType::eBoolean &&
                      !static_cast<bool>(compared->GetValue());
    boost::shared_ptr<ICIMProperty> properties = FindProperty(records[i], "Properties");
    const std::string list =
        properties ? TWriter::FormatValue(properties->GetValue(), properties->GetPropertyDecl(), comma) : "";
    table.fCells(r, 0).fText = fWriter.QuoteString(PropertyText(records[i], "ClassName"));
    table.fCells(r, 1).fText = none ? "All: its instances are not compared" : fWriter.QuoteString(list);
  }
  fWriter.WriteTableTitle("Left out by the comparison rules", kNo, kNo);
  fWriter.WriteCookedTable(table);
}

// The earlier snapshots by the numbers the pages give them.
void TReportBuilder::WriteEarlierSnapshots() {
  TWriter::TTable table(fContainers, 3);
  table.fColumnWidths = {20, 50, 30};
  table.fHeaderRow = true;
  const char* headers[] = {"Snapshot", "File", "Collection time"};
  for (int c = 0; c < 3; ++c)
    table.fCells(0, c).fText = headers[c];
  for (int k = 1; k < fContainers; ++k) {
    table.fCells(k, 0).fText = SnapshotTitle(k);
    table.fCells(k, 1).fText = fWriter.QuoteString(EarlierFile(k).empty() ? "Unknown" : EarlierFile(k));
    table.fCells(k, 2).fText = fWriter.QuoteString(CollectionTime(fComparison, k));
  }
  fWriter.WriteTableTitle("Earlier snapshots", kNo, kNo);
  fWriter.WriteCookedTable(table);
}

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
  const std::set<std::string> raidExcluded = {"hexhardevent", "hexsoftevent"};

  // Every class with instances, or whose instances all vanished, each held
  // once: the changes read them all, the pages and the overview theirs.
  std::vector<TClassTable> tables;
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
      tables.push_back(DescribeClass(cls, -1, isRaid ? raidExcluded : none, nullptr));
      if (EqualNoCase(name, TCIMSchemaHelper::kSystemClass) ||
          EqualNoCase(name, TCIMSchemaHelper::kOperatingSystemClass) ||
          EqualNoCase(name, TCIMSchemaHelper::kDataSourceClass))
        continue; // on the overview
      (isRaid ? raid : group).push_back(tables.size() - 1);
    }
    if (!group.empty())
      groups.push_back(std::make_pair(root, std::move(group)));
  }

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

  if (SeveralEarlier())
    WriteDifferences();
  else
    WriteChanges(tables, oneSided);

  if (!groups.empty()) {
    fWriter.WriteIndexCategory("Inventory");
    for (const auto& group : groups) {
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
    std::string linkText;
    std::string linkName;
    // The raw-data page is a page of its own, written before this one links to it.
    fWriter.WriteVaultrayRawDataReport(linkText, linkName);
    BeginPage(kRaidLink, kRaidTitle, linkText, linkName);
    for (size_t index : raid) {
      const TClassTable& table = tables[index];
      WriteClassTable(table);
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
    records.GetInstanceSorter().AddProperty("MessageTimestamp", true, false);
    records.GetInstanceSorter().AddProperty("RecordID", true, false);
    const std::vector<std::pair<const char*, const char*>> columns = {
        {"MessageTimestamp", "Time"}, {"LogName", "Log"}, {"Message", "Message"}};
    const char* widths[] = {"15%", "15%", "70%"};
    for (size_t i = 0; i < columns.size(); ++i) {
      TReportProperty column(columns[i].first, widths[i], "", "", "");
      column.SetLabel(columns[i].second);
      records.AddProperty(std::move(column));
    }
    bool any = false;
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
      WriteWindowsLog();
      fWriter.WriteIndexLine();
    }
  }
  fWriter.WriteIndexFooter();
}

// ---- Comparison namespaces ---------------------------------------------------

TInstancePtr TReportBuilder::FindInstance(const std::string& className, int nsIndex, const std::string& path) {
  if (!fComparison)
    return TInstancePtr();
  try {
    const TContextMap context = IndexContext(nsIndex);
    TClassPtr cls = FindClass(fComparison, className, context);
    if (!cls)
      return TInstancePtr();
    return cls->GetInstance(TCIMReference::ParsePath(path), context);
  } catch (const TTAVIXException&) {
    // Not in that snapshot (15), or a path that names no instance.
    return TInstancePtr();
  }
}

void TReportBuilder::WriteDeltaClassPage(const std::string& className, const TInstanceList& deltas) {
  const std::string link = UniqueLink("delta_", className);
  const std::string title = "Differences in " + className;
  BeginPage(link, title);

  // One column per compared snapshot, headed as its table below and in the
  // overview's list; a snapshot the difference concerns is shown bold.
  const int containers = std::max(fContainers, 2);
  const std::string comma = fWriter.GetSeparatorString(TReportProperty::Comma);
  TWriter::TTable table(static_cast<int>(deltas.size()) + 1, 3 + containers);
  table.fColumnWidths = {10, 30, 12};
  for (int width : SplitPercent(static_cast<size_t>(containers), 48))
    table.fColumnWidths.push_back(width);
  table.fHeaderRow = true;
  table.fDelta = true;
  const char* headers[] = {"Difference", "Instance", "Property"};
  for (int c = 0; c < 3; ++c)
    table.fCells(0, c).fText = headers[c];
  for (int k = 0; k < containers; ++k)
    table.fCells(0, 3 + k).fText = SnapshotTitle(k);

  std::vector<std::string> paths; // the instances concerned, each once, in order
  std::set<std::string> concerned;
  for (size_t i = 0; i < deltas.size(); ++i) {
    const TInstancePtr& delta = deltas[i];
    const int row = static_cast<int>(i) + 1;
    const std::string path = PropertyText(delta, "InstanceName");
    const std::string propertyName = PropertyText(delta, "Property");
    std::vector<unsigned short> indices = IndicesOf(delta);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (concerned.insert(path).second)
      paths.push_back(path);

    const long long type = DeltaType(delta);
    const std::string typeText = type == kDeltaOnlyCurrent   ? kAddedText
                                 : type == kDeltaOnlyEarlier ? kRemovedText
                                 : type == kDeltaChanged     ? "Changed"
                                                             : std::to_string(type);
    table.fCells(row, 0).fText = typeText;
    table.fCells(row, 2).fText = fWriter.QuoteString(propertyName);
    std::string device;
    for (int k = 0; k < containers; ++k) {
      const bool concerned = k > 0 && std::find(indices.begin(), indices.end(), k) != indices.end();
      const TInstancePtr instance = FindInstance(className, k, path);
      if (device.empty())
        device = DeviceText(instance);
      std::string text;
      if (type == kDeltaChanged) {
        boost::shared_ptr<ICIMProperty> value = FindProperty(instance, propertyName);
        text = value ? TWriter::FormatValue(value->GetValue(), value->GetPropertyDecl(), comma) : "(absent)";
      } else if (type == kDeltaOnlyCurrent || type == kDeltaOnlyEarlier) {
        // Added: in the current snapshot, absent from the earlier ones
        // concerned; removed: only in the earlier ones concerned.
        const bool present = type == kDeltaOnlyCurrent ? k == 0 || !concerned : concerned;
        text = present ? "(present)" : "(absent)";
      }
      TWriter::TTableCell& cell = table.fCells(row, 3 + k);
      cell.fText = fWriter.QuoteString(text);
      cell.fBold = concerned;
    }
    table.fCells(row, 1).fText = InstanceCell(path, device);
  }
  fWriter.WriteTableTitle("Differences", kNo, kNo);
  fWriter.WriteCookedTable(table);

  // The instances concerned as each compared snapshot holds them.
  for (int k = 0; k < containers; ++k) {
    TClassPtr cls;
    try {
      cls = FindClass(fComparison, className, IndexContext(k));
    } catch (const TTAVIXException&) {
      continue;
    }
    if (!cls)
      continue;
    TInstanceList instances;
    std::set<const ICIMInstance*> found;
    for (const std::string& path : paths) {
      TInstancePtr instance = FindInstance(className, k, path);
      if (instance && found.insert(instance.get()).second)
        instances.push_back(instance);
    }
    if (instances.empty())
      continue;
    TClassTable described = DescribeClass(cls, k, std::set<std::string>(), &instances);
    described.description.SetTitle(SnapshotTitle(k));
    described.description.SetTableId(className + "_" + std::to_string(k));
    WriteClassTable(described);
  }
  EndPage(link, className);
}

// A comparison whose current snapshot cannot be reached as a namespace of
// its own: its overview and the differences, read through the comparison.
void TReportBuilder::WriteComparison() {
  std::vector<std::pair<std::string, std::string>> rows = {{"Snapshots compared", std::to_string(fContainers)}};
  const std::vector<std::pair<std::string, std::string>> counts = DifferenceCounts();
  rows.insert(rows.end(), counts.begin(), counts.end());
  fWriter.WriteIndexHeader();
  fWriter.WriteIndexCategory("Comparison");
  WriteOverview(0, rows);
  WriteDeltaClassPages();
  fWriter.WriteIndexLine();
  fWriter.WriteIndexFooter();
}

} // namespace

TReport::TReport(boost::shared_ptr<ICIMNamespace> ns, TContextMap context, const std::string& rootPath)
    : fNamespace(ns), fRootPath(rootPath), fOutputDir(), fMode("default"), fNamespaceCount(1) {
  auto filename = context.find("filename");
  if (filename != context.end())
    fOutputDir = Text(filename->second);
  auto mode = context.find("mode");
  if (mode != context.end())
    fMode = Text(mode->second);
  auto count = context.find("nNamespaces");
  if (count != context.end() && !count->second.IsNull() && !count->second.IsArray()) {
    try {
      fNamespaceCount = static_cast<unsigned short>(count->second);
    } catch (const TTAVIXException&) {
      fNamespaceCount = 1;
    }
  }
  auto files = context.find("compareFiles");
  if (files != context.end() && !files->second.IsNull()) {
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
  if (comparison)
    builder.SetComparison(fNamespace, fCompareFiles);
  if (comparison && !current)
    builder.WriteComparison();
  else
    builder.WriteSnapshot();
}

} // namespace NQORVTAVIX20
