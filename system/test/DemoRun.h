#pragma once
// What the whole-system tests share: runs of the real program from the run
// directory over a demo machine, and looking into what a run wrote.
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

#include "testing/ChildProcess.h"

namespace systemtest {

const std::string kDist = TAVIX_DIST_DIR;
const std::string kSource = TAVIX_SOURCE_DIR;
// The clock of every run, so what a run writes has known names.
const char kFixedTime[] = "20110302070509.000000+060";

// One run of build/dist/harvester.
struct THarvesterRun {
  tavixtest::ChildResult child;
  std::string out;        // its output directory (-d)
  std::string resultFile; // as the console names it; empty when none
};

// Runs the program of the run directory `runDir` with `args` and
// "-d <dir>/<name>" in `dir`, over its demo machine `machine` (none when
// empty): the fixed clock, an empty standard input and a time limit; `env`
// is set on top.
THarvesterRun RunHarvester(const std::string& dir, const std::string& name, const std::string& machine,
                           const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                           const std::string& runDir = kDist);

// A namespace holding the document at `path` (plain or gzip).
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> Load(const std::string& path);
// A namespace holding the installed schema (build/dist/data/schema).
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> InstalledSchema();

// Every class of a namespace, each before its subclasses.
std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>
Classes(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);

// The set properties of an instance as text; a null value reads "(null)".
typedef std::map<std::string, std::string> TProperties;
// The instances of a class itself (deep: and of its subclasses), sorted so
// two snapshots compare regardless of enumeration order; empty when the
// namespace lacks the class.
std::vector<TProperties> Instances(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                   const std::string& className, bool deep = false);
// The messages of the heavy-hitter records, in enumeration order.
std::vector<std::string> Findings(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);

// How the console line and the log record of a snapshot taken from
// stand-ins for the machine begin.
const char kStandInsLead[] = "This snapshot was taken from stand-ins, not from the hardware: ";
// How the console line and the log record of the test-only settings in
// force begin.
const char kTestSettingsLead[] = "Test settings in force: ";
// The core log records of `ns` whose message begins with `lead` (by
// default: those that say what stood in): their Type, a blank and their
// message, sorted as Instances sorts.
std::vector<std::string> StandInRecords(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                        const char* lead = kStandInsLead);
// How often `part` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& part);

// The regular files below `dir`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& dir);

bool Contains(const std::string& text, const std::string& part);

// The texts of the cells of a page's tables, in page order.
std::vector<std::string> CellTexts(const std::string& page);

} // namespace systemtest
