#pragma once
// From the LED description file beside the plug-in to the two sensor lists
// of one collection request: the machine's LEDs and those of an attached
// expansion unit.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>
#include "AccessMethod.h"
#include "GlowBoardDataDocument.h"
#include "Sensor.h"

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

extern const char kGlowBoardDescriptionFile[]; // "glowboard.pnldd.xml"
// Description files larger than this are refused rather than read.
extern const unsigned long long kGlowBoardDescriptionLimit;

// The description file's path: the directory of the plug-in library (the
// whole path when it holds no separator), the separator and the file name.
std::string GlowBoardDescriptionPath(const std::string& libraryPath);

// Reads and parses the description and picks the lists: the last entry of
// the machine type supplies `machineSensors`, the last expansion-unit entry
// `brennickSensors`. `document` is the caller's document member; it is
// replaced once a new document could be made. False ends the request
// without instances (the reason is logged).
bool GetGlowBoardSensorTables(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, const std::string& machineType,
                              EAccessMethod method, NQORVTAVIX20::TPluginManagerProvider* provider,
                              boost::shared_ptr<TGlowBoardDataDocument>& document, TSensorList& machineSensors,
                              TSensorList& brennickSensors);

// The debug description of one sensor. Once the first hexadecimal field is
// written, every number after it is hexadecimal too.
std::string DescribeSensor(const TSensor& sensor);
