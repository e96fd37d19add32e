/*
 * Reads the text lists of the LED schema class and keeps them in the document, where the position
 * of a text serves as its numeric code. The constructor that takes a namespace fetches three lists
 * through ReadLEDValues and turns a TTAVIXException on the way into a single failed status.
 */
#include "GlowBoardDataDocument.h"
#include <utility>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>
#include "LogMessage.h"

using namespace NQORVTAVIX20;

std::vector<TCIMValue> ReadLEDValues(const boost::shared_ptr<ICIMNamespace>& ns, const char* property) {
  // An empty namespace pointer yields an empty class pointer, so it ends in the same not-found
  // exception as a missing class.
  boost::shared_ptr<ICIMClass> cls = ns ? ns->GetClass("QORVEX_SP_LED", TContextMap()) : nullptr;
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<const ICIMPropertyDecl> decl = cls->GetPropertyDecl(property, TContextMap());
  if (!decl)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<const ICIMQualifier> values = decl->GetQualifier("Values", TContextMap());
  if (!values)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  // The return type is a value, so the list is copied out and outlives the qualifier pointer held
  // here.
  return static_cast<const std::vector<TCIMValue>&>(values->GetValue());
}

namespace {

std::vector<std::string> ReadValueTexts(const boost::shared_ptr<ICIMNamespace>& ns, const char* property) {
  std::vector<std::string> texts;
  for (const TCIMValue& element : ReadLEDValues(ns, property))
    texts.push_back(static_cast<std::string>(element));
  return texts;
}

} // namespace

TGlowBoardDataDocument::TGlowBoardDataDocument() : fLog(nullptr) {}

TGlowBoardDataDocument::TGlowBoardDataDocument(std::string name, boost::shared_ptr<ICIMNamespace> ns)
    : fName(std::move(name)), fLog(LogMessage::getInstance()) {
  // fAccessTypeValues is not read from the schema; the parser fills it from the LED description
  // itself.
  std::vector<std::string> sensorTypes, locationNames, nominalStates;
  try {
    sensorTypes = ReadValueTexts(ns, "SensorType");
    locationNames = ReadValueTexts(ns, "LocationName");
    nominalStates = ReadValueTexts(ns, "NominalState");
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to get QORVEX_SP_LED Values due to caught exception ") + e.what());
    // Replaces the not-found status with the failed one; the original reason remains in the debug
    // log.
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
