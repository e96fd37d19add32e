#pragma once
// Pieces shared by the writer helpers and the report driver.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <report/ReportParameters.h>
#include <report/Writer.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NoCase.h>

namespace NQORVTAVIX20 {
namespace report {

typedef boost::shared_ptr<ICIMInstance> TInstancePtr;
typedef std::vector<TInstancePtr> TInstanceList;
typedef TReportParameters::TReportProperty TReportProperty;
typedef TReportParameters::TReportClass TReportClass;

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix);

// The class a report class names, read with its context; empty when the
// namespace has no such class (status 15 or an empty answer).
boost::shared_ptr<ICIMClass> FindClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                                       const TContextMap& context);

// The instances of a report class, sorted and limited as it says.
TInstanceList ReadInstances(const boost::shared_ptr<ICIMNamespace>& ns, const TReportClass& reportClass);

// The instance's property of that name; empty when it has none.
boost::shared_ptr<ICIMProperty> FindProperty(const TInstancePtr& instance, const std::string& name);
// True when the instance has the property with a value that is not null.
bool HasValue(const TInstancePtr& instance, const std::string& name);

// A column of the reading of a numeric sensor (a "CurrentReading" column
// of its own, not reached through an association).
bool IsSensorReading(const TReportProperty& property);
// A column dumped through WriteRawData.
bool IsRawData(const TReportProperty& property);

// Writes the tables of one report class: its title, then one column table
// of the instances, or one row table per instance (rows of the columns the
// instance has a value for). The class may be empty (labels then come
// from the report properties alone).
void WriteTables(TWriter& writer, const boost::shared_ptr<ICIMClass>& cls, const TReportClass& reportClass,
                 const TInstanceList& instances);

// dir + "/" + link, or the link alone without a directory.
std::string PagePath(const std::string& dir, const std::string& link);

} // namespace report
} // namespace NQORVTAVIX20
