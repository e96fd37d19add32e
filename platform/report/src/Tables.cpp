/*
 * Finds classes, instances and properties for a report and lays them out as tables through a
 * TWriter. ReadInstances resolves the class, then reads, sorts and limits its instances;
 * WriteTables takes such a list and writes it as one column table or as a row table per instance.
 * Both layouts send their cells through WriteCell, so a column is shown the same way in either. A
 * property that does not exist comes back as an empty pointer, not as an exception.
 */
#include "ReportImpl.h"

#include <cctype>
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace report {

// The size test rejects a text shorter than the prefix; an empty prefix matches everything. For a
// prefix of 9 characters only the first 9 of the text are compared.
bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

boost::shared_ptr<ICIMClass> FindClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                                       const TContextMap& context) {
  if (!ns || name.empty())
    return boost::shared_ptr<ICIMClass>();
  return ns->LookupClass(name, context);
}

TInstanceList ReadInstances(const boost::shared_ptr<ICIMNamespace>& ns, const TReportClass& reportClass) {
  TInstanceList instances;
  const TContextMap context = reportClass.GetContext();
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, reportClass.GetClass(), context);
  if (!cls)
    return instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), reportClass.GetIncludeSubclasses(), context);
  // Sorting must come before the cut, or the limit would keep the instances read first instead of
  // those that sort first. A limit of 10 on 50 instances keeps the first 10 in sorted order; zero
  // or a negative limit keeps them all.
  reportClass.GetInstanceSorter().Sort(instances);
  if (reportClass.GetMaxInstances() > 0 && instances.size() > static_cast<size_t>(reportClass.GetMaxInstances()))
    instances.resize(static_cast<size_t>(reportClass.GetMaxInstances()));
  return instances;
}

boost::shared_ptr<ICIMProperty> FindProperty(const TInstancePtr& instance, const std::string& name) {
  if (!instance || name.empty())
    return boost::shared_ptr<ICIMProperty>();
  // A missing property is reported by an exception, which is an ordinary answer here. Other status
  // codes are real failures and go on to the caller.
  try {
    return instance->GetProperty(name);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
    return boost::shared_ptr<ICIMProperty>();
  }
}

bool HasValue(const TInstancePtr& instance, const std::string& name) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(instance, name);
  return property && !property->GetValue().IsNull();
}

bool IsSensorReading(const TReportProperty& property) {
  // WriteNumericSensorValue is given only the row's own instance, so a reading reached through an
  // association has to be written as a plain property.
  return property.GetAssociationClass().empty() && !property.HasAssociationTarget() &&
         EqualNoCase(property.GetProperty(), "CurrentReading");
}

bool IsRawData(const TReportProperty& property) {
  return property.GetAssociationClass().empty() && !property.HasAssociationTarget() &&
         EqualNoCase(property.GetProperty(), "rawData");
}

namespace {

void WriteCell(TWriter& writer, const TInstancePtr& instance, const TReportProperty& property) {
  if (IsSensorReading(property))
    writer.WriteNumericSensorValue(instance, property);
  else if (IsRawData(property))
    writer.WriteRawData(instance);
  else
    writer.WriteProperty(instance, property);
}

// Whether a row of a row table has something to show for the instance.
bool HasCellValue(const TInstancePtr& instance, const TReportProperty& property) {
  // An own property counts as soon as it is not null, even if its text is empty. Through an
  // association the joined text must not be empty; the secondary target is asked only when the
  // first gave nothing.
  if (property.GetAssociationClass().empty() && !property.HasAssociationTarget())
    return HasValue(instance, property.GetProperty());
  return !TWriter::GetPropertyValueFromAssociation(instance, property.GetProperty(), property.GetAssociationClass(),
                                                   property.GetAssociationTarget(), ",")
              .empty() ||
         (property.HasSecondaryAssociationTarget() &&
          !TWriter::GetPropertyValueFromAssociation(instance, property.GetProperty(), "",
                                                    property.GetSecondaryAssociationTarget(), ",")
               .empty());
}

std::string TableId(const TReportClass& reportClass) {
  return reportClass.GetTableId().empty() ? reportClass.GetClass() : reportClass.GetTableId();
}

} // namespace

void WriteTables(TWriter& writer, const boost::shared_ptr<ICIMClass>& cls, const TReportClass& reportClass,
                 const TInstanceList& instances) {
  // Names for the bare flags in the writer calls below.
  const bool no = false;
  const bool yes = true;
  if (!reportClass.GetTitle().empty())
    writer.WriteTableTitle(reportClass.GetTitle(), no, no);
  if (!reportClass.GetSubtitle().empty())
    writer.WriteTableTitle(reportClass.GetSubtitle(), yes, no);
  // Without an empty text the code goes on: a column table then shows its header row alone, and a
  // row table writes nothing more.
  if (instances.empty() && !reportClass.GetEmptyText().empty()) {
    writer.WriteTableTitle(reportClass.GetEmptyText(), yes, yes);
    return;
  }
  const std::vector<TReportProperty>& columns = reportClass.GetProperties();
  if (columns.empty()) {
    // A table without a column would be borders around nothing.
    writer.WriteTableTitle(std::to_string(instances.size()) + (instances.size() == 1 ? " instance" : " instances") +
                               " without values to show",
                           yes, yes);
    return;
  }

  if (reportClass.IsRowTable()) {
    for (size_t i = 0; i < instances.size(); ++i) {
      // A single instance needs no number. With three, the first is headed "Instance 1 of 3".
      if (instances.size() > 1)
        writer.WriteTableTitle("Instance " + std::to_string(i + 1) + " of " + std::to_string(instances.size()), yes,
                               no);
      writer.WriteRowTableHeader(reportClass.GetTableWidth(), reportClass.GetLabelWidth(), TableId(reportClass));
      for (const TReportProperty& column : columns) {
        // Tested before the row is begun, so a skipped column leaves no opened row behind. An
        // instance with no values still gets its table header and footer.
        if (!HasCellValue(instances[i], column))
          continue;
        writer.WriteTableRowBegin(yes);
        writer.WriteTableHeaderLabel(cls, column);
        WriteCell(writer, instances[i], column);
        writer.WriteTableRowEnd();
      }
      writer.WriteTableFooter();
    }
    return;
  }

  writer.WriteColTableHeader(reportClass.GetTableWidth(), TableId(reportClass), reportClass.IsSortable());
  writer.WriteTableRowBegin(no);
  for (const TReportProperty& column : columns)
    writer.WriteTableHeaderLabel(cls, column);
  writer.WriteTableRowEnd();
  writer.WriteTableHeaderFooter();
  // No column is skipped here, unlike in a row table: each row needs a cell for every column, or
  // later cells would slide under the wrong header.
  for (const TInstancePtr& instance : instances) {
    writer.WriteTableRowBegin(yes);
    for (const TReportProperty& column : columns)
      WriteCell(writer, instance, column);
    writer.WriteTableRowEnd();
  }
  writer.WriteTableFooter();
}

std::string PagePath(const std::string& dir, const std::string& link) { return dir.empty() ? link : dir + "/" + link; }

} // namespace report
} // namespace NQORVTAVIX20
