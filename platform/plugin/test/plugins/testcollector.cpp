// Test plug-in: a collector answering through the basic query interface.
//
// Classes it serves (the test's schema maps them to "libtestcollector"):
//   TEST_Widget       adds W1 and W2 when missing, and TEST_WidgetDetail D1
//                     (a class the schema does not give it)
//   TEST_ThrowTavix   adds one instance, then throws TTAVIXException 15
//   TEST_ThrowStd     adds one instance, then throws std::runtime_error
//   TEST_ThrowOther   adds one instance, then throws an int
//   TEST_Link         (association) records the TEST_Widget names it can read
// Every call is written to the core logger at Status as "testcollector: ...".
#include <algorithm>
#include <stdexcept>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>

using namespace NQORVTAVIX20;

namespace {

void Say(const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eStatus, "testcollector: " + text);
}

bool Exists(boost::shared_ptr<ICIMClass> cls, const std::string& name) {
  TCIMReference ref(cls->GetName());
  ref.AddKeyValue("Name", TCIMValue(name));
  try {
    return cls->GetInstance(ref) != nullptr;
  } catch (const TTAVIXException&) {
    return false;
  }
}

void Add(boost::shared_ptr<ICIMNamespace> ns, const std::string& className, const std::string& name) {
  boost::shared_ptr<ICIMInstance> i = ns->GetClass(className)->AllocateInstance();
  i->SetPropertyValue("Name", TCIMValue(name));
  i->AddToNamespace();
}

class TTestCollector : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  TTestCollector() {
    boost::shared_ptr<TPluginManagerNamespace> manager =
        boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
    if (!manager) {
      Say("no plugin manager");
      return;
    }
    fRecord = manager->RegisterPlugin(this);
    Say("registered, path " + (fRecord ? fRecord->GetPath() : std::string("(none)")));
  }

  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "Test Collector"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override {
    Say("PrepareForUnload");
    delete this;
  }
  void Init() override { Say("Init"); }
  void DeInit() override { Say("DeInit"); }

  void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes) override {
    std::string names;
    for (const auto& c : classes)
      names += (names.empty() ? "" : ",") + c->GetName();
    Say("GetData " + std::to_string(classes.size()) + " " + names);
    for (const auto& c : classes) {
      const std::string& name = c->GetName();
      if (name == "TEST_Widget") {
        for (const char* w : {"W1", "W2"})
          if (!Exists(c, w))
            Add(ns, name, w);
        if (!Exists(ns->GetClass("TEST_WidgetDetail"), "D1"))
          Add(ns, "TEST_WidgetDetail", "D1");
      } else if (name == "TEST_ThrowTavix") {
        Add(ns, name, "before-tavix");
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      } else if (name == "TEST_ThrowStd") {
        Add(ns, name, "before-std");
        throw std::runtime_error("collector failure");
      } else if (name == "TEST_ThrowOther") {
        Add(ns, name, "before-other");
        throw 42;
      } else if (name == "TEST_Link") {
        std::vector<std::string> seen;
        ns->GetClass("TEST_Widget")
            ->EnumerateInstances(
                [&](boost::shared_ptr<ICIMInstance> i) {
                  seen.push_back(i->GetProperty("Name")->ToString());
                  return true;
                },
                true);
        std::sort(seen.begin(), seen.end());
        std::string text;
        for (const auto& s : seen)
          text += (text.empty() ? "" : ",") + s;
        boost::shared_ptr<ICIMInstance> link = c->AllocateInstance();
        link->SetPropertyValue("Name", TCIMValue(std::string("L1")));
        link->SetPropertyValue("Seen", TCIMValue(text));
        link->AddToNamespace();
      }
    }
  }

private:
  TPluginManagerProvider* fRecord = nullptr;
};

struct TLoad {
  TLoad() {
    try {
      new TTestCollector();
    } catch (...) {
      Say("registration failed");
    }
  }
} gLoad;

} // namespace
