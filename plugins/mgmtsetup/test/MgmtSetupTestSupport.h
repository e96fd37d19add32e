#pragma once
// What the plug-in's tests share: one plug-in run for the test program, the
// entry object driven directly, synthetic machine profiles, and the core
// log and driver request log as the tests read them.
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <mgmtdriver/RequestLog.h>
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "MgmtSetupPlugin.h"

namespace mgmtsetuptest {

using Strings = std::vector<std::string>;

// The run of libmgmtsetup.pi.so under the plug-in manager (kept alive until
// the test program ends).
tavixtest::PluginRun& TheRun();

// An entry object made by the test and registered with the run's manager
// (which owns it): GetData can be called with any class list.
TMgmtSetupPluginCallbacks& Plugin();

// A repository with the schema and, unless `systemName` is empty, the
// system instance that names the machine.
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> Snapshot(const std::string& systemName = "SYS",
                                                        const std::string& mtm = "QI01D7Z");

// The classes of these names in `ns` (made, without properties, when the
// schema has no such class).
std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>
Classes(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const Strings& names);

// A synthetic machine: the text of sp.profile after its two head lines.
std::unique_ptr<tavixtest::MachineProfile> Machine(const std::string& statements);

struct TLogLine {
  int severity;
  std::string text;
  bool operator==(const TLogLine& o) const { return severity == o.severity && text == o.text; }
};
inline void PrintTo(const TLogLine& line, std::ostream* os) { *os << "[" << line.severity << "] " << line.text; }
std::vector<TLogLine> LogSince(size_t mark);
std::string Describe(const std::vector<TLogLine>& lines);
// Whether `wanted` appears in `lines` in this order (other lines between).
bool InOrder(const std::vector<TLogLine>& lines, const std::vector<TLogLine>& wanted, std::string* missing);
size_t CountText(const std::vector<TLogLine>& lines, const std::string& prefix);

// The instances of a class in `ns`.
std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>>
Instances(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const std::string& className);
// A property's value as text ("" when null or absent).
std::string Value(const boost::shared_ptr<NQORVTAVIX20::ICIMInstance>& instance, const std::string& property);

// The dot-command records of the driver's request log.
std::vector<NQORVTAVIX20::mgmtdriver::TRequestRecord> DotRequests();

} // namespace mgmtsetuptest
