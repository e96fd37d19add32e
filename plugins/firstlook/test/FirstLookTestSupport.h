#pragma once
// What the basic-analysis tests share: namespaces holding the system's own
// schema or classes of a case's own, a synthetic machine, and the entries
// the core logger gets while a case runs.
#include <string>
#include <utility>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include "FirstLookPlugin.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"

namespace firstlooktest {

typedef std::pair<int, std::string> TEntry;
typedef std::vector<TEntry> TEntries;
typedef std::vector<std::pair<std::string, NQORVTAVIX20::TCIMValue>> TValues;
typedef boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> TNs;
typedef boost::shared_ptr<NQORVTAVIX20::ICIMInstance> TInst;

// The machine-type caveat of the two systems whose SMBIOS slot data is wrong.
const char kCaveat[] = "For the Sorvane 386 and Wrenbench K74 systems, the PCI Information report may misrepresent "
                       "which slot a PCI device is in due to an SMBIOS issue.";
// What a plug-in made outside a plug-in manager is given.
inline TFirstLookPluginCallbacks::TUnregistered kNoManager;

const int kDebug = NQORVTAVIX20::ILogger::eDebug;
const int kFinding = NQORVTAVIX20::ILogger::eHeavyHitter;

inline NQORVTAVIX20::TCIMValue U16(unsigned v) { return NQORVTAVIX20::TCIMValue(static_cast<unsigned short>(v)); }
inline NQORVTAVIX20::TCIMValue U32(unsigned v) { return NQORVTAVIX20::TCIMValue(static_cast<unsigned int>(v)); }
inline NQORVTAVIX20::TCIMValue S(const std::string& v) { return NQORVTAVIX20::TCIMValue(v); }
inline NQORVTAVIX20::TCIMValue NullU16() {
  return NQORVTAVIX20::TCIMValue::Null(NQORVTAVIX20::TCIMValue::TCIMType::eUint16);
}
inline NQORVTAVIX20::TCIMValue NullS() {
  return NQORVTAVIX20::TCIMValue::Null(NQORVTAVIX20::TCIMValue::TCIMType::eString);
}

// The system's schema, as the collector loads it.
inline TNs Schema() {
  TNs ns = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
  NQORVTAVIX20::TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
  return ns;
}

// A namespace with the standard qualifiers only.
inline TNs Bare() {
  TNs ns = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  return ns;
}

// The scanned system of a schema namespace: machine type (empty: no system
// instance) and operating-system type (-1: no operating-system instance).
inline void Machine(const TNs& ns, const std::string& machineType, int osType) {
  using NQORVTAVIX20::TCIMValue;
  if (!machineType.empty())
    tavixtest::AddInstance(ns, "QORVEX_ComputerSystem",
                           {{"CreationClassName", S("QORVEX_ComputerSystem")},
                            {"Name", S("demo")},
                            {"MachineTypeModel", S(machineType + "-1AB")}});
  if (osType >= 0)
    tavixtest::AddInstance(ns, "QORVEX_OperatingSystem",
                           {{"CSCreationClassName", S("QORVEX_ComputerSystem")},
                            {"CSName", S("demo")},
                            {"CreationClassName", S("QORVEX_OperatingSystem")},
                            {"Name", S("os")},
                            {"OSType", U16(static_cast<unsigned>(osType))}});
}

// A class of a case's own whose properties take the types of the values
// given (a null value gives its own type), with one instance holding them.
inline TInst OwnInstance(const TNs& ns, const std::string& className, const std::string& superclass,
                         const TValues& values) {
  std::vector<tavixtest::TPropertySpec> specs;
  for (const auto& v : values)
    specs.push_back(tavixtest::Prop(v.first, NQORVTAVIX20::TCIMValue::Null(v.second.GetType())));
  tavixtest::AddClass(ns, className, superclass, specs);
  return tavixtest::AddInstance(ns, className, values);
}

// The log entries written from its creation on.
class TLogMark {
public:
  TLogMark() : fMark(tavixtest::CoreLogSize()) {
    NQORVTAVIX20::TRootObject::GetCoreLogger()->SetLogLevel(NQORVTAVIX20::ILogger::eVerbose);
  }
  TEntries Entries() const { return tavixtest::CoreLogEntries(fMark); }
  TEntries Findings() const { return Only(kFinding); }
  TEntries Debugs() const { return Only(kDebug); }
  TEntries Only(int severity) const {
    TEntries out;
    for (const TEntry& e : Entries())
      if (e.first == severity)
        out.push_back(e);
    return out;
  }

private:
  size_t fMark;
};

inline TEntries Findings(const std::vector<std::string>& texts) {
  TEntries out;
  for (const std::string& t : texts)
    out.push_back(TEntry(kFinding, t));
  return out;
}

inline TEntries Debugs(const std::vector<std::string>& texts) {
  TEntries out;
  for (const std::string& t : texts)
    out.push_back(TEntry(kDebug, t));
  return out;
}

} // namespace firstlooktest
