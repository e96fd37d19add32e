#pragma once
// What the event-log plug-in's tests share: a recorder in place of the
// request's output handle and a view of the core log.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "sel.h"
#include "testing/PluginRun.h"

namespace mgmtlogtest {

struct TRecordedInstance {
  std::string className;
  // In the order set; date-times in their CIM text.
  std::vector<std::pair<std::string, std::string>> properties;
  bool added = false;

  // The value of the property set last under that name; "<unset>" if none.
  std::string Get(const std::string& name) const {
    std::string value = "<unset>";
    for (const auto& p : properties)
      if (p.first == name)
        value = p.second;
    return value;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& p : properties)
      names.push_back(p.first);
    return names;
  }
};

// Records what a reader builds. Properties named in `refuse` are refused
// with status 3, as the manager refuses an undeclared property.
class TRecorder : public IMgmtLogOutput {
public:
  std::vector<TRecordedInstance> instances;
  std::set<std::string> refuse;

  qpxStatus GetInstance(const char* className) override {
    if (refuse.count(className))
      return qpxStatus{3};
    instances.push_back(TRecordedInstance{className, {}, false});
    return qpxStatus{0};
  }
  qpxStatus AddProperty(const char* name, const char* value) override {
    if (instances.empty() || refuse.count(name))
      return qpxStatus{3};
    instances.back().properties.emplace_back(name, value);
    return qpxStatus{0};
  }
  qpxStatus AddDateTimeProperty(const char* name, const TCIMDateTime* value) override {
    if (instances.empty() || refuse.count(name) || !value)
      return qpxStatus{3};
    instances.back().properties.emplace_back(name, value->ToString());
    return qpxStatus{0};
  }
  qpxStatus AddInstance() override {
    if (instances.empty())
      return qpxStatus{3};
    instances.back().added = true;
    return qpxStatus{0};
  }
  // The instances handed over.
  std::vector<TRecordedInstance> Added() const {
    std::vector<TRecordedInstance> added;
    for (const auto& i : instances)
      if (i.added)
        added.push_back(i);
    return added;
  }
};

struct TLogged {
  int severity;
  std::string message;
};

// The core log from now on, at every level.
class TLogWatch {
public:
  TLogWatch() {
    NQORVTAVIX20::TLogger::Initialize();
    NQORVTAVIX20::TRootObject::GetCoreLogger()->SetLogLevel(4);
    fMark = tavixtest::CoreLogSize();
  }
  std::vector<TLogged> Entries() const {
    std::vector<TLogged> out;
    for (const auto& e : tavixtest::CoreLogEntries(fMark))
      out.push_back(TLogged{e.first, e.second});
    return out;
  }
  // How often the message was written with that severity.
  int Count(int severity, const std::string& message) const {
    int n = 0;
    for (const auto& e : Entries())
      n += e.severity == severity && e.message == message;
    return n;
  }
  // How many messages of that severity start with the text.
  int CountPrefix(int severity, const std::string& prefix) const {
    int n = 0;
    for (const auto& e : Entries())
      n += e.severity == severity && e.message.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::string Dump() const {
    std::string text;
    for (const auto& e : Entries())
      text += std::to_string(e.severity) + ": " + e.message + "\n";
    return text;
  }

private:
  size_t fMark = 0;
};

} // namespace mgmtlogtest
