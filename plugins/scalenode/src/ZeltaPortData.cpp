/*
 * Turns the collected port maps into CIM instances, one port at a time. Nothing here reads memory:
 * the shared list fZELTAPortMapData must be filled before the request, and an empty list simply
 * gives false.
 */
#include "ZeltaPortData.h"
#include <sstream>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace NScalenode {

TZeltaPortData::TZeltaPortData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider)
    : TScalenodeData(cls, provider) {}
TZeltaPortData::TZeltaPortData(boost::shared_ptr<ICIMClass> cls) : TScalenodeData(cls) {}
TZeltaPortData::~TZeltaPortData() {}

bool TZeltaPortData::GetCIMInstances(std::string className) {
  WriteDebug("Entering TZeltaPortData::GetCIMInstances routine");
  bool created = false;
  for (const TPropertyMap& port : fZELTAPortMapData) {
    // The try sits inside the loop, so a refused port, such as a duplicate key, does not stop
    // those after it.
    try {
      GenerateCIMInstance(port, className);
      created = true;
    } catch (const TTAVIXException& e) {
      std::ostringstream text;
      text << "TZeltaPortData encountered an error" << std::string(8, '\t') << "generating CIM instances for "
           << className << " Error Code: " << e.what();
      WriteStatus(text.str());
    }
  }
  WriteDebug("Exiting TZeltaPortData::GetCIMInstances routine");
  return created;
}

} // namespace NScalenode
} // namespace NQORVTAVIX20
