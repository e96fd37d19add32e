#include "GlowBoardDataDocument.h"
#include <utility>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>
#include "LogMessage.h"

using namespace NQORVTAVIX20;

namespace {

const char kLEDClass[] = "QORVEX_SP_LED";

// The Values texts of one property of the LED class. A namespace may answer
// a missing class, declaration or qualifier with an empty pointer rather
// than status 15; both mean the schema lacks it.
std::vector<std::string> ReadValues(ICIMNamespace& ns, const char* property) {
  boost::shared_ptr<ICIMClass> cls = ns.GetClass(kLEDClass, TContextMap());
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<const ICIMPropertyDecl> decl = cls->GetPropertyDecl(property, TContextMap());
  if (!decl)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<const ICIMQualifier> values = decl->GetQualifier("Values", TContextMap());
  if (!values)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  const std::vector<TCIMValue> elements = static_cast<const std::vector<TCIMValue>&>(values->GetValue());
  std::vector<std::string> texts;
  texts.reserve(elements.size());
  for (const TCIMValue& element : elements)
    texts.push_back(static_cast<std::string>(element));
  return texts;
}

} // namespace

TGlowBoardDataDocument::TGlowBoardDataDocument() : fLog(nullptr) {}

TGlowBoardDataDocument::TGlowBoardDataDocument(std::string name, boost::shared_ptr<ICIMNamespace> ns)
    : fName(std::move(name)), fLog(LogMessage::getInstance()) {
  std::vector<std::string> sensorTypes, locationNames, nominalStates;
  try {
    if (!ns)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    sensorTypes = ReadValues(*ns, "SensorType");
    locationNames = ReadValues(*ns, "LocationName");
    nominalStates = ReadValues(*ns, "NominalState");
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to get QORVEX_SP_LED Values due to caught exception ") + e.what());
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
  fSensorTypeValues = std::move(sensorTypes);
  fLocationNameValues = std::move(locationNames);
  fNominalStateValues = std::move(nominalStates);
}

std::ostream& operator<<(std::ostream& out, const TGlowBoardDataDocument& document) {
  out << "TGlowBoardDataDocument:" << std::endl;
  out << "Name: " << document.fName << ", Version " << document.fVersion << std::endl;
  return out;
}
