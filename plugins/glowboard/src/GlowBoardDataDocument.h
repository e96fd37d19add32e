#pragma once
// The LED description in memory: the LEDs and machine entries of the file,
// its version, and the text lists whose positions are the LED codes.
#include <ostream>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMValue.h>
#include <tavixcore/Fwd.h>
#include "Sensor.h"

class LogMessage;

class TGlowBoardDataDocument {
public:
  // An empty document; reads no schema.
  TGlowBoardDataDocument();
  // Reads the Values lists of SensorType, LocationName and NominalState of
  // QORVEX_SP_LED from `ns`; throws TTAVIXException(3) when it cannot.
  TGlowBoardDataDocument(std::string name, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);

  TSensorList fSensors;
  std::list<boost::shared_ptr<TSensorMachine>> fMachines;
  std::vector<std::string> fSensorTypeValues;
  std::vector<std::string> fLocationNameValues;
  std::vector<std::string> fNominalStateValues;
  std::vector<std::string> fAccessTypeValues;
  std::string fVersion;
  std::string fName;
  LogMessage* fLog;
};

std::ostream& operator<<(std::ostream& out, const TGlowBoardDataDocument& document);

// The elements of the Values qualifier of one property of QORVEX_SP_LED.
// A class, declaration or qualifier that is not there throws
// TTAVIXException(15), also where the namespace answers an empty pointer.
std::vector<NQORVTAVIX20::TCIMValue> ReadLEDValues(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                                   const char* property);
