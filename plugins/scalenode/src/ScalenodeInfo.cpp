/*
 * Answers the plug-in manager. For each requested class GetData builds the matching data object,
 * RetrieveDataForClass lets it collect and then publish, and the object is deleted before the next
 * class is looked at. The collected ports outlive these objects in static members of their base
 * class, so a second class works from the same collection.
 */
#include "ScalenodeInfo.h"
#include <exception>
#include <boost/pointer_cast.hpp>
#include <plugin/Registration.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "ScalenodeConstants.h"
#include "ZeltaConnectionData.h"
#include "ZeltaPortData.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

namespace {

const char kPluginName[] = "ZELTA Port Information Collector";

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace

TScalenodeInfoCallbacks::TScalenodeInfoCallbacks() { fProvider = RegisterWithPluginManager(this, kPluginName); }

TScalenodeInfoCallbacks::~TScalenodeInfoCallbacks() {}

qpxPluginType TScalenodeInfoCallbacks::GetType() { return eCollector; }
std::string TScalenodeInfoCallbacks::GetName() { return kPluginName; }
std::string TScalenodeInfoCallbacks::GetVersion() { return kPluginVersion; }
std::string TScalenodeInfoCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object deletes itself, so it must have been created with new and must not be touched after
// this call.
void TScalenodeInfoCallbacks::PrepareForUnload() { delete this; }

void TScalenodeInfoCallbacks::Init() {
  Log(ILogger::eDebug, "TScalenodeInfoCallbacks::Init - Initializing the plugin.");
}

void TScalenodeInfoCallbacks::DeInit() {
  Log(ILogger::eDebug, "TScalenodeInfoCallbacks::DeInit - De-initializing the plugin.");
}

void TScalenodeInfoCallbacks::GetData(boost::shared_ptr<ICIMNamespace>,
                                      std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  for (const boost::shared_ptr<ICIMClass>& cls : classes) {
    const std::string name = cls->GetName(TContextMap());
    Log(ILogger::eDebug, "TScalenodeInfoCallbacks::GetData - Received request for class " + name + ".");
    // Stays null for a class that is not served here, which is then skipped without an error.
    TScalenode* data = nullptr;
    if (name == CLASS_ZELTAPORT)
      data = new TZeltaPortData(cls, fProvider);
    else if (name == CLASS_ZELTACONN)
      data = new TZeltaConnectionData(cls, fProvider);
    if (data) {
      RetrieveDataForClass(data);
      deletePtr(data);
    }
  }
  Log(ILogger::eDebug, "TScalenodeInfoCallbacks::GetData - Normal exit from plugin.");
}

int TScalenodeInfoCallbacks::RetrieveDataForClass(TScalenode* data) {
  bool created = false;
  try {
    // Collection comes first because the instances are built from the collected ports.
    data->CollectData();
    created = data->GetCIMInstances();
  } catch (...) {
    // An exception ends the work for this class only: GetData still deletes the object and goes
    // on.
    Log(ILogger::eStatus, "ScalenodeInfo plugin threw unknown exception");
    created = false;
  }
  if (created)
    Log(ILogger::eDebug, "TScalenodeInfoCallbacks::retrieveDataForClass - Data successfully retrieved.");
  else
    Log(ILogger::eDebug,
        "TScalenodeInfoCallbacks::retrieveDataForClass - No instances of the requested class were created.");
  // Returns 0 on success and failure alike; the log alone tells them apart.
  return 0;
}

void TScalenodeInfoInit() { StartPlugin<TScalenodeInfoCallbacks>(kPluginName); }

} // namespace NScalenode
} // namespace NQORVTAVIX20
