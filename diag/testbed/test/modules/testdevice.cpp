// Test plug-in: serves QORVEX_TestDevice with the two devices dev0 and dev1,
// named and captioned as the diagnostics programs show a device
// (the stack test's schema maps the class to "libtestdevice").
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>

using namespace NQORVTAVIX20;

namespace {

// Looks the device up by both of its keys. A null result and a TTAVIXException alike count as
// absent.
bool Exists(const boost::shared_ptr<ICIMClass>& cls, const std::string& id) {
  TCIMReference ref(cls->GetName());
  ref.AddKeyValue("CreationClassName", TCIMValue(cls->GetName()));
  ref.AddKeyValue("DeviceID", TCIMValue(id));
  try {
    return cls->GetInstance(ref) != nullptr;
  } catch (const TTAVIXException&) {
    return false;
  }
}

class TTestDevice : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  // Registers itself with the plug-in manager; if the cast to TPluginManagerNamespace gives null,
  // it stays unregistered.
  TTestDevice() {
    boost::shared_ptr<TPluginManagerNamespace> manager =
        boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
    if (manager)
      manager->RegisterPlugin(this);
  }
  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "Test Device"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  // Requires an object made with new, as TLoad does, and nobody may touch it after this call.
  void PrepareForUnload() override { delete this; }
  void Init() override {}
  void DeInit() override {}

  void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes) override {
    for (const auto& c : classes) {
      if (c->GetName() != "QORVEX_TestDevice")
        continue;
      for (const char* id : {"dev0", "dev1"}) {
        // Keeps a repeated collection pass from adding dev0 or dev1 a second time.
        if (Exists(c, id))
          continue;
        // The keys and texts are filled in first; AddToNamespace comes last, so the instance is
        // complete when added.
        boost::shared_ptr<ICIMInstance> i = ns->GetClass(c->GetName())->AllocateInstance();
        i->SetPropertyValue("CreationClassName", TCIMValue(c->GetName()));
        i->SetPropertyValue("DeviceID", TCIMValue(std::string(id)));
        i->SetPropertyValue("Name", TCIMValue(std::string("Drive ") + id));
        i->SetPropertyValue("Caption", TCIMValue(std::string("Test drive ") + id));
        i->AddToNamespace();
      }
    }
  }
};

// The global gLoad runs this constructor when the library is loaded. Exceptions are swallowed
// because one that escapes a static initialiser ends the process.
struct TLoad {
  TLoad() {
    try {
      new TTestDevice();
    } catch (...) {
    }
  }
} gLoad;

} // namespace
