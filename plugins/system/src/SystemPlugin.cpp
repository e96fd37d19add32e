// libsystem.pi: the system collector. It delivers the one computer-system
// and operating-system instance of the snapshot, and the data-source record
// that names the program that wrote the data; the other collectors read the
// system's machine type and name from them, and result files are named after
// them.
#include <string>
#include <vector>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include "SystemInfo.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NSystemPlugin;

namespace {

const char kDataSourceName[] = "Harvester";
#ifndef HARVESTER_DATA_MAJOR_VERSION
#error "the build defines HARVESTER_DATA_MAJOR_VERSION"
#endif
// The major version of the data this collector writes, the program's own
// major version; readers refuse data of major version 1.
const char kDataSourceMajorVersion[] = HARVESTER_DATA_MAJOR_VERSION;
const unsigned short kOSTypeLinux = 36;

void Debug(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, text); }

// Properties the schema does not declare are left out rather than failing
// the whole instance.
void SetIfDeclared(ICIMInstance& instance, const char* name, const TCIMValue& value) {
  if (instance.GetProperty(name))
    instance.SetPropertyValue(name, value);
  else
    Debug(std::string("System: the schema declares no property ") + name);
}

void SetTextIfKnown(ICIMInstance& instance, const char* name, const std::string& value) {
  if (!value.empty())
    SetIfDeclared(instance, name, TCIMValue(value));
}

bool Exists(ICIMClass& cls, const std::vector<std::pair<const char*, std::string>>& keys) {
  TCIMReference ref(cls.GetName());
  for (const auto& k : keys)
    ref.AddKeyValue(k.first, TCIMValue(k.second));
  try {
    return cls.GetInstance(ref) != nullptr;
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return false;
    throw;
  }
}

void AddComputerSystem(ICIMClass& cls, const TSystemFacts& facts) {
  if (Exists(cls, {{"CreationClassName", cls.GetName()}, {"Name", facts.hostName}}))
    return;
  boost::shared_ptr<ICIMInstance> i = cls.AllocateInstance();
  SetIfDeclared(*i, "CreationClassName", TCIMValue(cls.GetName()));
  SetIfDeclared(*i, "Name", TCIMValue(facts.hostName));
  // Without SMBIOS data these stay unset, so the collector's own fallbacks
  // name the result file.
  SetTextIfKnown(*i, "MachineTypeModel", facts.machineTypeModel);
  SetTextIfKnown(*i, "SerialNumber", facts.serialNumber);
  SetTextIfKnown(*i, "ProductName", facts.productName);
  i->AddToNamespace();
}

void AddOperatingSystem(ICIMClass& cls, const TSystemFacts& facts) {
  const std::string system = TCIMSchemaHelper::kSystemClass;
  if (Exists(cls, {{"CSCreationClassName", system},
                   {"CSName", facts.hostName},
                   {"CreationClassName", cls.GetName()},
                   {"Name", facts.osName}}))
    return;
  boost::shared_ptr<ICIMInstance> i = cls.AllocateInstance();
  SetIfDeclared(*i, "CSCreationClassName", TCIMValue(system));
  SetIfDeclared(*i, "CSName", TCIMValue(facts.hostName));
  SetIfDeclared(*i, "CreationClassName", TCIMValue(cls.GetName()));
  SetIfDeclared(*i, "Name", TCIMValue(facts.osName));
  SetIfDeclared(*i, "OSType", TCIMValue(kOSTypeLinux));
  SetTextIfKnown(*i, "Version", facts.osRelease);
  i->AddToNamespace();
}

void AddDataSource(ICIMClass& cls) {
  if (Exists(cls, {{"Name", kDataSourceName}}))
    return;
  boost::shared_ptr<ICIMInstance> i = cls.AllocateInstance();
  SetIfDeclared(*i, "Name", TCIMValue(kDataSourceName));
  SetIfDeclared(*i, "MajorVersion", TCIMValue(kDataSourceMajorVersion));
  i->AddToNamespace();
}

class TSystemPluginCallbacks : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  TSystemPluginCallbacks() { fRecord = RegisterWithPluginManager(this, "System"); }

  bool Registered() const { return fRecord != nullptr; }

  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "System Information"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override { delete this; }
  void Init() override { Debug("Initializing System Information Collector"); }
  void DeInit() override { Debug("De-Initializing System Information Collector"); }

  void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes) override {
    const TSystemFacts facts = CollectFacts();
    for (const auto& cls : classes) {
      const std::string& name = cls->GetName();
      if (name == TCIMSchemaHelper::kSystemClass) {
        AddComputerSystem(*cls, facts);
        // The data-source record travels with the system instance unless the
        // schema gives its class a provider of its own.
        AddDataSourceWithSystem(ns);
      } else if (name == TCIMSchemaHelper::kOperatingSystemClass) {
        AddOperatingSystem(*cls, facts);
      } else if (name == TCIMSchemaHelper::kDataSourceClass) {
        AddDataSource(*cls);
      }
    }
  }

private:
  static void AddDataSourceWithSystem(const boost::shared_ptr<ICIMNamespace>& ns) {
    boost::shared_ptr<ICIMClass> cls;
    try {
      cls = ns->GetClass(TCIMSchemaHelper::kDataSourceClass);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
      Debug("System: the schema has no data-source class");
      return;
    }
    AddDataSource(*cls);
  }

  TPluginManagerProvider* fRecord = nullptr;
};

struct TLoad {
  TLoad() { StartPlugin<TSystemPluginCallbacks>("System"); }
} gLoad;

} // namespace
