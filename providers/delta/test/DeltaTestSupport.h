#pragma once
// Helpers of the comparison tests: fixture snapshots, delta namespaces from
// the provider, the records of a comparison as text, and the core log.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include "DeltaNamespace.h"
#include <tavixcore/CIMModel.h>

namespace deltatest {

using NQORVTAVIX20::ICIMNamespace;
using NQORVTAVIX20::TDeltaNamespace;

// A fixture file of test/data.
std::string Fixture(const std::string& name);

// A new "scratch" namespace filled from fixture files, in order.
boost::shared_ptr<ICIMNamespace> LoadSnapshot(const std::vector<std::string>& fixtures);
// schema.xml, binding.xml and snap<n>.xml.
boost::shared_ptr<ICIMNamespace> Snapshot(int n);

// A delta namespace of the provider "delta".
boost::shared_ptr<TDeltaNamespace> NewDeltaNamespace();

// Every difference record of a delta namespace, in the order written, as
//   <ClassName>|<Type>|<InstanceName>|<Property>|<indices joined by ",">
// each reached from its association to its class record.
std::vector<std::string> Records(const boost::shared_ptr<TDeltaNamespace>& delta);
// The InstanceName of each record of `className` and `type`, in the order
// written.
std::vector<std::string> InstanceNames(const boost::shared_ptr<TDeltaNamespace>& delta, const std::string& className,
                                       int type);
// The ClassName of each QORVEX_DeltaClass record, in the order written.
std::vector<std::string> ClassRecords(const boost::shared_ptr<TDeltaNamespace>& delta);
// Each QORVEX_DeltaUncompared record, in the order written, as
//   <ClassName>|<Compared>|<Properties joined by ",">
std::vector<std::string> UncomparedRecords(const boost::shared_ptr<TDeltaNamespace>& delta);

// The Error entries the core log received since the last call (the log is
// emptied).
std::vector<std::string> TakeErrorLog();

} // namespace deltatest
