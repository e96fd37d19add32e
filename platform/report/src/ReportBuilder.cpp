#include "ReportBuilder.h"

#include <cctype>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace report {

namespace {

const char* const kCoreLogRecordClass = "QORVEX_TAVIXLogRecord";
const char* const kOverviewTitle = "System Overview";

// More columns than this do not fit one line of a column table.
const size_t kMaxColumns = 6;

} // namespace

std::string Text(const TCIMValue& value) {
  if (value.IsNull())
    return std::string();
  try {
    return static_cast<std::string>(value);
  } catch (const TTAVIXException&) {
    return value.ToString(10);
  }
}

std::string ClassLabel(const TClassPtr& cls) {
  boost::shared_ptr<const ICIMQualifier> qualifier = cls->LookupQualifier("DisplayName");
  if (qualifier && !qualifier->IsPropagated() && !qualifier->GetValue().IsNull() && !qualifier->GetValue().IsArray()) {
    const std::string text = qualifier->GetValue().ToString(10);
    if (!text.empty())
      return text;
  }
  return cls->GetName();
}

bool DeclaresProperty(const TClassPtr& cls, const std::string& name) {
  bool found = false;
  cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> decl) {
    found = decl && EqualNoCase(decl->GetName(), name);
    return !found;
  });
  return found;
}

int SharePercent(size_t i, size_t n, int total) {
  const size_t whole = static_cast<size_t>(total);
  return static_cast<int>(whole / n + (i < whole % n ? 1 : 0));
}

TContextMap IndexContext(int index) {
  TReportClass describer;
  describer.SetNamespaceIndex(index);
  return describer.GetContext();
}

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

} // namespace report
} // namespace NQORVTAVIX20
