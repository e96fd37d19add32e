#pragma once
// What the LED plug-in's tests share: a registered log facade over the core
// logger, its entries with their severities, a plug-in record with a path,
// and the shipped schema in a fresh namespace.
#include <string>
#include <utility>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include "LogMessage.h"
#include "testing/CimXmlNamespace.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

namespace glowtest {

// The plug-in manager's record of a plug-in, with the library path a test
// chooses.
class TTestRecord : public NQORVTAVIX20::TPluginManagerProvider {
public:
  explicit TTestRecord(const std::string& path = "/opt/test/libglowboard.pi.so") { fPath = path; }
};

// The head of a small description: the root and an access-type list.
const char kDescriptionHead[] =
    "<pnldd version=\"1.0\">\n"
    "<property name=\"accesstype\" type=\"string\"><qualifier name=\"values\" type=\"string\">"
    "<value.array><value>ipmi</value><value>skarn</value></value.array></qualifier></property>\n";

typedef std::pair<int, std::string> TEntry; // severity, text

// Registers the facade (so it writes) and keeps every severity.
inline void StartLogging() {
  static TTestRecord record;
  NQORVTAVIX20::TLogger::Initialize();
  NQORVTAVIX20::TRootObject::GetCoreLogger()->SetLogLevel(4);
  LogMessage::setPluginInstance(&record);
}

inline size_t LogMark() { return tavixtest::CoreLogSize(); }

// The entries written since `mark`.
inline std::vector<TEntry> LogSince(size_t mark) { return tavixtest::CoreLogEntries(mark); }

// The texts of the entries since `mark`, of one severity (-1: any).
inline std::vector<std::string> TextsSince(size_t mark, int severity = -1) {
  std::vector<std::string> texts;
  for (const TEntry& e : LogSince(mark))
    if (severity < 0 || e.first == severity)
      texts.push_back(e.second);
  return texts;
}

inline bool Logged(size_t mark, const std::string& text, int severity = -1) {
  for (const std::string& t : TextsSince(mark, severity))
    if (t == text)
      return true;
  return false;
}

// A namespace holding the shipped qualifier declarations and LED classes;
// with `system`, also the system classes and one system named "host1".
inline boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ShippedSchema(bool system = false) {
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns = NQORVTAVIX20::TCIMRepository::AllocateNamespace();
  std::vector<std::string> files = {"00_qualifiers.xml", "41_leds.xml"};
  if (system)
    files.insert(files.begin() + 1, "10_system.xml");
  for (const std::string& file : files)
    tavixtest::AddCimXml(ns, tavixtest::ReadFile(std::string(TAVIX_SOURCE_DIR) + "/data/schema/" + file));
  if (system)
    tavixtest::AddCimXml(ns, "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\"><DECLARATION>"
                             "<DECLGROUP><VALUE.OBJECT><INSTANCE CLASSNAME=\"QORVEX_ComputerSystem\">"
                             "<PROPERTY NAME=\"CreationClassName\" TYPE=\"string\"><VALUE>QORVEX_ComputerSystem"
                             "</VALUE></PROPERTY><PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>host1</VALUE>"
                             "</PROPERTY></INSTANCE></VALUE.OBJECT></DECLGROUP></DECLARATION></CIM>");
  return ns;
}

} // namespace glowtest
