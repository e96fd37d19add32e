// The update-package index (index.xml of an update directory, or the one
// fetched from the update service): the input is the file. The plug-in reads
// it into a namespace holding its class definitions (kq.definitions.xml, as
// shipped), and its packages go through the same filters, kinds and levels
// the comparison reads, each result delivered into a snapshot.
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"
#include "KQPlugin.h"
#include "PluginFuzz.h"

using namespace NQORVTAVIX20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  static plugfuzz::TSnapshot snapshot("QI01-ABC");
  static TKQPluginCallbacks* plugin = new TKQPluginCallbacks();
  const std::string path = tavixfuzz::InputFile(data, size, "index.xml");

  boost::shared_ptr<ICIMNamespace> scratch = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(scratch, plugfuzz::Source("plugins/kq/data/kq.definitions.xml"));
  try {
    plugin->PopulateContainerFromKQFile(path, scratch);
  } catch (const TTAVIXException&) {
    return 0; // refused: the check ends there
  }
  boost::shared_ptr<ICIMClass> packageClass;
  try {
    packageClass = scratch->GetClass("QORVUM_SystemUpdateElement");
  } catch (const TTAVIXException&) {
    return 0;
  }
  if (!packageClass)
    return 0;
  TKQPluginCallbacks::TInstances packages;
  packageClass->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(packages), true);
  try {
    TKQPluginCallbacks::TInstances kept = plugin->MatchMachineInstances("QI01", packages);
    kept = plugin->MatchOSInstances("Linux", packages);
    for (const auto& package : packages) {
      for (const char* name :
           {"description", "category", "installDirectory", "applicableMachineTypes", "applicableOperatingSystems"})
        (void)plugin->PropertyContains(package, name, "BIOS");
      const std::string level = plugin->ExtractVersion(plugin->GetPropertyValue(package, "Version"));
      plugin->DeliverInstance(snapshot.Namespace(), "Firmware", plugin->GetPropertyValue(package, "description"),
                              plugin->GetPropertyValue(package, "installDirectory"), level);
    }
  } catch (const TTAVIXException&) {
  }
  snapshot.Sweep();
  return 0;
}
