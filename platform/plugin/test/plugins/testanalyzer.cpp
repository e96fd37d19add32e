// Test plug-in: an analyzer answering through the advanced query interface.
//
//   TEST_Context   one instance C1: KqPath = the request's "kqPath" (or
//                  "(none)"), Widgets = the TEST_Widget names it can read,
//                  Providers = what its namespace's EnumerateProviders gave,
//                  System = the system name TCIMSchemaHelper reads from it,
//                  Upcall = what SetUpcallNamespace on it did. With the
//                  context key "removeWidget" it first removes that widget.
//                  TESTANALYZER_DELIVERS in the environment changes what it
//                  gives: "nothing" (no instance at all), or "widget" (also
//                  the widget W9, a class the schema gives another plug-in).
//   TEST_Reenter   one instance R1 whose Result tells what happened when it
//                  asked the manager's own namespace for another plug-in's data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>

using namespace NQORVTAVIX20;

namespace {

void Say(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eStatus, "testanalyzer: " + text); }

std::string WidgetNames(boost::shared_ptr<ICIMNamespace> ns) {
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
  return text;
}

class TTestAnalyzer : public IPluginCallbacks, public IPluginAdvancedQueryCallbacks {
public:
  TTestAnalyzer() {
    boost::shared_ptr<TPluginManagerNamespace> manager =
        boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
    if (manager)
      manager->RegisterPlugin(this);
  }

  qpxPluginType GetType() override { return eAnalyzer; }
  std::string GetName() override { return "Test Analyzer"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override {
    Say("PrepareForUnload");
    delete this;
  }
  void Init() override { Say("Init"); }
  void DeInit() override { Say("DeInit"); }
  std::string GetPropertySpecificationDocument() override { return std::string(); }

  void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes,
               std::map<std::string, TCIMValue> context) override {
    Say("GetData " + std::to_string(classes.size()) + " " + classes.at(0)->GetName());
    const char* delivers = std::getenv("TESTANALYZER_DELIVERS");
    if (delivers && std::strcmp(delivers, "nothing") == 0)
      return;
    if (delivers && std::strcmp(delivers, "widget") == 0 && classes.at(0)->GetName() == "TEST_Context") {
      boost::shared_ptr<ICIMInstance> widget = ns->GetClass("TEST_Widget")->AllocateInstance();
      widget->SetPropertyValue("Name", TCIMValue(std::string("W9")));
      widget->AddToNamespace();
    }
    for (const auto& c : classes) {
      boost::shared_ptr<ICIMInstance> out = c->AllocateInstance();
      if (c->GetName() == "TEST_Context") {
        auto remove = context.find("removeWidget");
        if (remove != context.end()) {
          boost::shared_ptr<ICIMClass> widgets = ns->GetClass("TEST_Widget");
          TCIMReference ref(widgets->GetName());
          ref.AddKeyValue("Name", remove->second);
          widgets->GetInstance(ref)->RemoveFromNamespace();
        }
        auto kq = context.find("kqPath");
        int providers = 0;
        ns->EnumerateProviders([&](boost::shared_ptr<IProvider>) {
          ++providers;
          return true;
        });
        std::string upcall = "accepted";
        try {
          ns->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>());
        } catch (const TTAVIXException& e) {
          upcall = "refused " + std::to_string(e.GetCode());
        }
        out->SetPropertyValue("Name", TCIMValue(std::string("C1")));
        out->SetPropertyValue("KqPath", kq == context.end() ? TCIMValue("(none)") : kq->second);
        out->SetPropertyValue("Widgets", TCIMValue(WidgetNames(ns)));
        out->SetPropertyValue("Providers", TCIMValue(std::to_string(providers)));
        out->SetPropertyValue("Upcall", TCIMValue(upcall));
        std::string system;
        try {
          system = TCIMSchemaHelper::GetSystemName(ns);
        } catch (const TTAVIXException& e) {
          system = "(none " + std::to_string(e.GetCode()) + ")";
        }
        // Optional: schemas written before it existed do not declare it.
        if (out->GetProperty("System"))
          out->SetPropertyValue("System", TCIMValue(system));
      } else if (c->GetName() == "TEST_Reenter") {
        std::string result = "no provider";
        boost::shared_ptr<ICIMNamespace> manager = TRootObject::GetPluginManager();
        manager->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
          if (p->GetName() != "libtestcollector")
            return true;
          p->EnumerateClasses([&](boost::shared_ptr<ICIMClass> cls) {
            try {
              cls->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
              result = "served";
            } catch (const TTAVIXException& e) {
              result = "refused " + std::to_string(e.GetCode());
            }
            return false;
          });
          return false;
        });
        out->SetPropertyValue("Name", TCIMValue(std::string("R1")));
        out->SetPropertyValue("Result", TCIMValue(result));
      } else {
        continue;
      }
      out->AddToNamespace();
    }
  }
};

struct TLoad {
  TLoad() {
    try {
      new TTestAnalyzer();
    } catch (...) {
      Say("registration failed");
    }
  }
} gLoad;

} // namespace
