#include "ReportBuilder.h"

#include <algorithm>
#include <string_view>
#include <tavixcore/CIMReference.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "PathText.h"

namespace NQORVTAVIX20 {
namespace report {

namespace {

const char* const kDeltaClassClass = "QORVEX_DeltaClass";
const char* const kDeltaClass = "QORVEX_Delta";
const char* const kDeltaAssocClass = "QORVEX_DeltaClassAssocToDelta";
const char* const kChangesTitle = "Changed Values";
const char* const kUncomparedClass = "QORVEX_DeltaUncompared";

// A difference record's `Type`: an instance only in the current snapshot,
// one only in an earlier snapshot, a value that changed.
const long long kDeltaOnlyCurrent = 1;
const long long kDeltaOnlyEarlier = 2;
const long long kDeltaChanged = 4;

std::string PropertyText(const TInstancePtr& instance, const char* name) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(instance, name);
  return property ? Text(property->GetValue()) : std::string();
}

// Whether two names are one text: those of one instance's records share
// their bytes.
bool SameName(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// A record's InstanceName where the record holds it; empty when it is
// not a string.
std::string_view NameBytes(const TInstancePtr& delta) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(delta, "InstanceName");
  if (!property || property->GetValue().IsNull() || property->GetValue().IsArray() ||
      property->GetValue().GetType() != TCIMValue::TCIMType::eString)
    return std::string_view();
  return property->GetValue().GetStringBytes();
}

// Percentages of n columns that add up to `total`.
std::vector<int> SplitPercent(size_t n, int total = 100) {
  std::vector<int> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(SharePercent(i, n, total));
  return out;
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

} // namespace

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

// Every snapshot has the operating system, which the comparison requires
// of each.
boost::shared_ptr<ICIMNamespace> ContainerNamespace(const boost::shared_ptr<ICIMNamespace>& ns, int k) {
  try {
    TClassPtr cls = FindClass(ns, TCIMSchemaHelper::kOperatingSystemClass, IndexContext(k));
    return cls ? cls->GetNamespace() : boost::shared_ptr<ICIMNamespace>();
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMNamespace>();
  }
}

void TReportBuilder::SetComparison(const boost::shared_ptr<ICIMNamespace>& comparison,
                                   const std::vector<std::string>& earlierFiles) {
  fComparison = comparison;
  fEarlierFiles = earlierFiles;
  fRecords = ReadDeltaRecords(comparison);
  // The run says how many it compared; the records tell only of those
  // that differ.
  fContainers = fNamespaceCount > 1 ? fNamespaceCount : fRecords.highestIndex + 1;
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
      const std::string name = PropertyText(delta, "InstanceName");
      const TInstancePtr instance = FindInstance(className, k, name);
      out.push_back(TOneSided{type == kDeltaOnlyCurrent ? kAddedText : kRemovedText, className,
                              instance ? PathText(instance->GetReference()) : name, DeviceText(instance)});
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
      // An instance's path once, in the first of its rows: a path may be
      // as long as its keys, and an instance may have thousands of rows.
      if (i == 0 || changes[i].instance != changes[i - 1].instance)
        table.fCells(r, 1).fText =
            InstanceCell(changed[changes[i].instance].first, changed[changes[i].instance].second);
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

TInstancePtr TReportBuilder::FindInstance(const std::string& className, int nsIndex, const std::string& name) {
  if (!fComparison)
    return TInstancePtr();
  try {
    const TContextMap context = IndexContext(nsIndex);
    TClassPtr cls = FindClass(fComparison, className, context);
    if (!cls)
      return TInstancePtr();
    return cls->GetInstance(TCIMReference::ParsePath(name), context);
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

  // The instances concerned, each once, in order: the first record of each
  // by its name, whose text the set shares with the records.
  std::vector<TInstancePtr> firsts;
  std::set<std::string_view> concerned;
  // Each snapshot's instance of the rows' instance, found once for its run
  // of rows: its path is as long as its keys.
  std::vector<TInstancePtr> rowInstances(static_cast<size_t>(containers));
  std::string_view foundFor;
  bool anyFound = false;
  for (size_t i = 0; i < deltas.size(); ++i) {
    const TInstancePtr& delta = deltas[i];
    const int row = static_cast<int>(i) + 1;
    const std::string_view name = NameBytes(delta);
    const bool newRun = !anyFound || !SameName(name, foundFor);
    if (newRun) {
      const std::string text(name);
      for (int k = 0; k < containers; ++k)
        rowInstances[static_cast<size_t>(k)] = FindInstance(className, k, text);
      foundFor = name;
      anyFound = true;
    }
    const std::string propertyName = PropertyText(delta, "Property");
    std::vector<unsigned short> indices = IndicesOf(delta);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (newRun && concerned.insert(name).second)
      firsts.push_back(delta);

    const long long type = DeltaType(delta);
    const std::string typeText = type == kDeltaOnlyCurrent   ? kAddedText
                                 : type == kDeltaOnlyEarlier ? kRemovedText
                                 : type == kDeltaChanged     ? "Changed"
                                                             : std::to_string(type);
    table.fCells(row, 0).fText = typeText;
    table.fCells(row, 2).fText = fWriter.QuoteString(propertyName);
    TInstancePtr shown; // the first snapshot's instance that has it
    for (int k = 0; k < containers; ++k) {
      const bool concerned = k > 0 && std::find(indices.begin(), indices.end(), k) != indices.end();
      const TInstancePtr& instance = rowInstances[static_cast<size_t>(k)];
      if (!shown)
        shown = instance;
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
    // The instance's path once, in the first of its rows.
    if (i == 0 || !SameName(name, NameBytes(deltas[i - 1])))
      table.fCells(row, 1).fText =
          InstanceCell(shown ? PathText(shown->GetReference()) : std::string(name), DeviceText(shown));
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
    for (const TInstancePtr& first : firsts) {
      TInstancePtr instance = FindInstance(className, k, PropertyText(first, "InstanceName"));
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

} // namespace report
} // namespace NQORVTAVIX20
