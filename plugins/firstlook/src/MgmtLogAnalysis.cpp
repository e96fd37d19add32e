// The event-log rule: messages.xml beside the library names, for each
// service-processor and IPMI log class, the patterns of known trouble; every
// distinct log message that one of them finds is reported once, with the
// time it was first logged.
#include "FirstLookPlugin.h"

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <boost/pointer_cast.hpp>
#include <boost/regex.hpp>
#include <plugin/PluginManager.h>
#include <report/ReportParameters.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NFirstLook;

namespace {

const char kZDKClass[] = "QORVEX_ZDKLog";
const char kVLMClass[] = "QORVEX_VLMLog";
const char kIPMIClass[] = "QORVEX_IPMILogRecord";
const char kCannotOpen[] = "Cannot open messages.xml file";

void Debug(const std::string& text) { Log(ILogger::eDebug, text); }

// The folder of the plug-in's own library; empty when the manager does not
// know the library.
std::string PluginFolder() {
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
  if (!manager)
    return std::string();
  TPluginManagerProvider* record = manager->SearchForPluginByName(kPluginName);
  if (!record)
    return std::string();
  const std::string path = record->GetPath();
  const std::string::size_type separator = path.rfind(TOSSpecific::kFileSeparator);
  return separator == std::string::npos ? path : path.substr(0, separator);
}

// The whole file; false when it cannot be read or is larger than its cap.
bool ReadPatternFile(const std::string& path, std::string& buffer) {
  TFileReadError error;
  if (ReadWholeFile(path, kMaxPatternFileBytes, buffer, &error))
    return true;
  Debug(error.Text());
  return false;
}

// One usable log entry: its message and the display time of its stamp.
struct TLogEntry {
  std::string message;
  std::string time;
};

// The entries in the order given; an entry without a text message or a
// time stamp is passed over.
std::vector<TLogEntry> EntriesOf(const TInstances& instances) {
  std::vector<TLogEntry> entries;
  entries.reserve(instances.size());
  for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
    TCIMValue message;
    TCIMValue stamp;
    if (ReadProperty(instance, "Message", TCIMValue::TCIMType::eString, message) != EPropertyRead::eFound ||
        ReadProperty(instance, "MessageTimestamp", TCIMValue::TCIMType::eDateTime, stamp) != EPropertyRead::eFound)
      continue;
    entries.push_back(TLogEntry{static_cast<std::string>(message), static_cast<TCIMDateTime>(stamp).ToUIString()});
  }
  return entries;
}

} // namespace

// ---- The pattern file ---------------------------------------------------------

TMgmtLogDataParser::TMgmtLogDataParser() : fCurrentKind(eNoKind) {}

TMgmtLogDataParser::~TMgmtLogDataParser() {}

TSPHeavyHitterLogMessages* TMgmtLogDataParser::CurrentRecord() {
  switch (fCurrentKind) {
  case eZDK:
    return &fZDK;
  case eVLM:
    return &fVLM;
  case eIPMI:
    return &fIPMI;
  case eNoKind:
    break;
  }
  return nullptr;
}

void TMgmtLogDataParser::DebugOutput(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  Log(severity, "SP Data SPDD Parser line " + std::to_string(GetCurLine()) + ":" + text);
}

void TMgmtLogDataParser::FatalError(const char* message) { DebugOutput(ILogger::eError, message ? message : ""); }

void TMgmtLogDataParser::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  DebugOutput(ILogger::eVerbose, std::string("++ ELEMENT: ") + name);
  for (const auto& attribute : attributes)
    DebugOutput(ILogger::eVerbose, "    " + attribute.first + ":" + attribute.second);
  fCurrentElement = LowerCase(name);

  if (fCurrentElement == "loganalysis") {
    if (attributes.find("version") == attributes.end())
      FatalError("No Version Specified for LOGANALYSIS identifier");
  } else if (fCurrentElement == "log") {
    for (const auto& attribute : attributes) {
      if (attribute.first != "name") {
        FatalError("Unrecognized Attribute.");
        continue;
      }
      const std::string& value = attribute.second;
      if (value == kZDKClass) {
        fZDK.fClassName = kZDKClass;
        fCurrentKind = eZDK;
      } else if (value == kVLMClass) {
        fVLM.fClassName = kVLMClass;
        fCurrentKind = eVLM;
      } else if (value == kIPMIClass) {
        fIPMI.fClassName = kIPMIClass;
        fCurrentKind = eIPMI;
      } else {
        FatalError("Unrecognized Log Name");
        continue;
      }
      return;
    }
    FatalError("No Name Specified for Object identifier");
  } else if (fCurrentElement == "logentry") {
    for (const auto& attribute : attributes) {
      if (attribute.first != "message") {
        FatalError("Unrecognized Attribute.");
        continue;
      }
      if (TSPHeavyHitterLogMessages* record = CurrentRecord()) {
        record->fPatterns.push_back(attribute.second);
        return;
      }
    }
    FatalError("No Name Specified for LOG identifier");
  } else {
    FatalError("Unrecognized identifier");
  }
}

void TMgmtLogDataParser::EndElement(const char* name) {
  DebugOutput(ILogger::eVerbose, std::string("-- ELEMENT: ") + name);
  fCurrentElement = LowerCase(name);
  if (fCurrentElement == "loganalysis")
    return;
  if (fCurrentElement == "log") {
    if (TSPHeavyHitterLogMessages* record = CurrentRecord())
      fResults.push_back(*record);
  } else if (fCurrentElement != "logentry") {
    FatalError("Unrecognized identifier");
  }
  fCurrentElement.clear();
}

void TMgmtLogDataParser::processingInstruction(const char*, const char*) {}
void TMgmtLogDataParser::characters(const char*, unsigned int) {}
void TMgmtLogDataParser::notationDecl(const char*, const char*, const char*) {}

// ---- The rule -----------------------------------------------------------------

void TFirstLookPluginCallbacks::MgmtLogAnalysis(TNamespace ns) {
  Debug("In MgmtLogAnalysis");
  const std::string folder = PluginFolder();
  const std::string path = folder + TOSSpecific::kFileSeparator + kPatternFile;
  std::string buffer;
  if (folder.empty() || !ReadPatternFile(path, buffer)) {
    Log(ILogger::eStatus, kCannotOpen);
    return;
  }
  std::vector<TSPHeavyHitterLogMessages> records;
  {
    TMgmtLogDataParser parser;
    if (!ParseDataFile(parser, path, buffer))
      return;
    records = parser.getSPHeavyHitterMessages();
  }
  std::string().swap(buffer);
  for (TSPHeavyHitterLogMessages& record : records)
    AnalyzeMgmtLog(ns, record);
}

void TFirstLookPluginCallbacks::AnalyzeMgmtLog(TNamespace ns, TSPHeavyHitterLogMessages& record) {
  Debug("in AnalyzeMgmtLog");
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, record.fClassName);
  if (!cls)
    return;
  TInstances instances = InstancesOf(cls);
  if (instances.empty())
    return;
  TReportParameters::TInstanceSorter sorter;
  sorter.AddProperty("MessageTimestamp", false, false);
  // Stable, so entries of one time keep their order.
  sorter.Sort(instances);
  const std::vector<TLogEntry> entries = EntriesOf(instances);

  // Earliest first: the first insertion of a text keeps its time.
  std::map<std::string, std::string> found;
  for (const std::string& pattern : record.fPatterns) {
    boost::regex expression;
    try {
      expression.assign(pattern, boost::regex::normal);
    } catch (const std::exception& e) {
      // One bad line of the file must not hide what the others find.
      Log(ILogger::eError, "Bad pattern in messages.xml: " + pattern + ": " + e.what());
      continue;
    }
    bool warned = false;
    for (const TLogEntry& entry : entries) {
      try {
        if (boost::regex_search(entry.message, expression))
          found.emplace(entry.message, entry.time);
      } catch (const std::exception& e) {
        // The library gives up on a search that grows too costly; the
        // message then counts as not matched.
        if (!warned)
          Log(ILogger::eWarning, "Pattern in messages.xml gave up on a log message: " + pattern + ": " + e.what());
        warned = true;
      }
    }
  }

  std::string prefix;
  if (record.fClassName.find(kZDKClass) != std::string::npos)
    prefix = "KVB:";
  else if (record.fClassName.find(kIPMIClass) != std::string::npos)
    prefix = "IPMI:";
  for (const auto& entry : found)
    Finding(prefix.empty() ? "(" + entry.second + ") " + entry.first
                           : prefix + " (" + entry.second + ") " + entry.first);
}
