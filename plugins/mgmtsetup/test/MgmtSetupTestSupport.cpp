/*
 * Keeps one plug-in run and one directly driven entry object for the whole test program, and turns
 * what a test produces into values it can compare. TheRun() builds both on first use, and Plugin()
 * and Snapshot() go through it, so a test may start with either. The log and request helpers copy
 * from process-wide records: a test takes a mark or clears the records before the call it
 * examines, then reads back what was added. gRun is dropped in the environment's TearDown, after
 * the last test.
 */
#include "MgmtSetupTestSupport.h"

#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;

namespace mgmtsetuptest {

namespace {

std::unique_ptr<tavixtest::PluginRun> gRun;

// The plug-ins are shut down before the program's exit.
class TRunEnvironment : public ::testing::Environment {
public:
  void TearDown() override { gRun.reset(); }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TRunEnvironment);

} // namespace

TMgmtSetupPluginCallbacks* gPlugin = nullptr;

tavixtest::PluginRun& TheRun() {
  if (!gRun) {
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libmgmtsetup.pi.so"};
    gRun.reset(new tavixtest::PluginRun(options));
    // The manager has to exist before the entry object is constructed, since the object registers
    // with it.
    gRun->Keeper();
    gPlugin = new TMgmtSetupPluginCallbacks();
    // The manager asks a plug-in registered outside a load for its identity,
    // and calls its Init, at its next use: here, not inside a test's log.
    boost::dynamic_pointer_cast<TPluginManagerNamespace>(gRun->Keeper().plugins)->SearchForPluginByName("");
  }
  return *gRun;
}

TMgmtSetupPluginCallbacks& Plugin() {
  TheRun();
  return *gPlugin;
}

boost::shared_ptr<ICIMNamespace> Snapshot(const std::string& systemName, const std::string& mtm) {
  boost::shared_ptr<ICIMNamespace> repository = TheRun().Allocate().repository;
  if (!systemName.empty())
    tavixtest::AddInstance(repository, "QORVEX_ComputerSystem",
                           {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                            {"Name", TCIMValue(systemName)},
                            {"MachineTypeModel", TCIMValue(mtm)}});
  return repository;
}

std::vector<boost::shared_ptr<ICIMClass>> Classes(const boost::shared_ptr<ICIMNamespace>& ns, const Strings& names) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const std::string& name : names) {
    boost::shared_ptr<ICIMClass> cls;
    // GetClass throws for a class the schema lacks. Catching that here and making the class gives
    // the result one entry per name, in the order of `names`.
    try {
      cls = ns->GetClass(name);
    } catch (const TTAVIXException&) {
      cls = tavixtest::AddClass(ns, name, "", {});
    }
    classes.push_back(cls);
  }
  return classes;
}

std::unique_ptr<tavixtest::MachineProfile> Machine(const std::string& statements) {
  return std::unique_ptr<tavixtest::MachineProfile>(
      new tavixtest::MachineProfile("tavix-machine-profile 1\n# synthetic\n" + statements));
}

std::vector<TLogLine> LogSince(size_t mark) {
  std::vector<TLogLine> lines;
  for (const auto& entry : tavixtest::CoreLogEntries(mark))
    lines.push_back({entry.first, entry.second});
  return lines;
}

std::string Describe(const std::vector<TLogLine>& lines) {
  std::string text;
  for (const TLogLine& l : lines)
    text += "  [" + std::to_string(l.severity) + "] " + l.text + "\n";
  return text;
}

// A single forward pass: each wanted line is searched from just after the previous match, so a
// line wanted twice must occur twice. The first one not found goes to *missing, which may be null.
bool InOrder(const std::vector<TLogLine>& lines, const std::vector<TLogLine>& wanted, std::string* missing) {
  size_t at = 0;
  for (const TLogLine& w : wanted) {
    while (at < lines.size() && !(lines[at] == w))
      ++at;
    if (at == lines.size()) {
      if (missing)
        *missing = "[" + std::to_string(w.severity) + "] " + w.text;
      return false;
    }
    ++at;
  }
  return true;
}

size_t CountText(const std::vector<TLogLine>& lines, const std::string& prefix) {
  size_t n = 0;
  // Counts the lines that start with the prefix, not those that merely contain it.
  for (const TLogLine& l : lines)
    if (l.text.compare(0, prefix.size(), prefix) == 0)
      ++n;
  return n;
}

std::vector<boost::shared_ptr<ICIMInstance>> Instances(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& className) {
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  ns->GetClass(className)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        out.push_back(i);
        return true;
      },
      false);
  return out;
}

// A null value and an absent property both give "", so a test that must tell them apart asks
// GetProperty itself.
std::string Value(const boost::shared_ptr<ICIMInstance>& instance, const std::string& property) {
  boost::shared_ptr<ICIMProperty> p = instance->GetProperty(property);
  if (!p || p->GetValue().IsNull())
    return "";
  return p->GetValue().ToString();
}

std::vector<mgmtdriver::TRequestRecord> DotRequests() {
  std::vector<mgmtdriver::TRequestRecord> out;
  for (const auto& r : mgmtdriver::RequestLogRecords())
    if (r.kind == mgmtdriver::ERequestKind::eDot)
      out.push_back(r);
  return out;
}

} // namespace mgmtsetuptest
