/*
 * Turns the description file beside the plug-in library into the LED lists for one request. The
 * path is derived from the library's own path, the file is read whole under a size limit, and the
 * text goes through the parser into a document whose machine entries are then searched. A failed
 * step ends the request with false. The lists handed out share their sensor objects with the
 * document, so a change made through one is seen through the other.
 */
#include "SensorTables.h"
#include <cerrno>
#include <cstdio>
#include <iomanip>
#include <new>
#include <sstream>
#include <boost/lexical_cast.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/MachineTables.h>
#include "GlowBoardDataParser.h"
#include "LogMessage.h"

using namespace NQORVTAVIX20;

const char kGlowBoardDescriptionFile[] = "glowboard.pnldd.xml";
// 16 MiB, 16777216 bytes; the value fits a 32-bit size_t, so the cast at the read loses nothing.
const unsigned long long kGlowBoardDescriptionLimit = 16ull * 1024 * 1024;

namespace {

// The file's bytes, or false when it is missing, unreadable or larger than
// the limit.
bool ReadDescription(const std::string& path, LogMessage* log, std::string& text) {
  log->writeDebug("Reading xmlfile.");
  TFileReadError error;
  if (ReadWholeFile(path, static_cast<std::size_t>(kGlowBoardDescriptionLimit), text, &error))
    return true;
  // The detailed reason goes to the debug log only; the caller adds the status entry that names
  // the path.
  log->writeDebug(error.Text());
  return false;
}

} // namespace

std::string GlowBoardDescriptionPath(const std::string& libraryPath) {
  // With '/' as separator, "/opt/test/libglowboard.pi.so" is cut to "/opt/test" and gives
  // "/opt/test/glowboard.pnldd.xml". An empty library path gives "/glowboard.pnldd.xml".
  const size_t cut = libraryPath.rfind(TOSSpecific::kFileSeparator);
  const std::string directory = cut == std::string::npos ? libraryPath : libraryPath.substr(0, cut);
  return directory + TOSSpecific::kFileSeparator + kGlowBoardDescriptionFile;
}

std::string DescribeSensor(const TSensor& sensor) {
  std::ostringstream text;
  // The one-byte fields are cast to unsigned throughout because a stream would otherwise print
  // them as characters.
  text << "Name = " << sensor.fName << "\n";
  text << "        Index " << static_cast<unsigned>(sensor.fIndex) << " EntityType "
       << static_cast<unsigned>(sensor.fEntity.fType) << " EntityIndex " << static_cast<unsigned>(sensor.fEntity.fIndex)
       << " AccessType " << static_cast<unsigned>(sensor.fAccess.fType) << " AccessAggregate "
       << (sensor.fAccess.kAggregate ? 1 : 0) << "\n";
  text << "        Default " << static_cast<unsigned>(sensor.fDefault.fValue) << " Current "
       << static_cast<unsigned>(sensor.fCurrent.fValue) << " LocationName "
       << static_cast<unsigned>(sensor.fLocation.fName) << " LocationIndex "
       << static_cast<unsigned>(sensor.fLocation.fIndex) << "\n";
  // From here on the stream stays in hexadecimal, and the zero fill stays
  // too, for whatever is written with a width.
  text << "       AccessBitMask = " << std::hex << std::setfill('0') << std::setw(2)
       << static_cast<unsigned>(sensor.fAccess.fBitMask) << " Data (" << sensor.fAccess.fData.size() << " items) = ";
  // A width holds for one output only, so it is set again for each byte, while the base and fill
  // persist: 0x0A and 0xC0 come out as "0a c0 ".
  for (unsigned char byte : sensor.fAccess.fData)
    text << std::setw(2) << static_cast<unsigned>(byte) << " ";
  text << "\n       Aggregate Sensors (" << sensor.fAccess.fAggregateSensors.size() << " items) = ";
  // Goes one level deep: a child's own children are not listed. The zero fill also applies to
  // names, so a child called "A" is written "0A".
  for (const auto& child : sensor.fAccess.fAggregateSensors) {
    text << std::setw(2) << child->fName << " " << static_cast<unsigned>(child->fIndex) << "\n"
         << "       AccessBitMask = " << std::setw(2) << static_cast<unsigned>(child->fAccess.fBitMask) << " Data ("
         << child->fAccess.fData.size() << " items) = ";
    for (unsigned char byte : child->fAccess.fData)
      text << std::setw(2) << static_cast<unsigned>(byte) << " ";
    text << "\n";
  }
  text << "\n";
  return text.str();
}

bool GetGlowBoardSensorTables(boost::shared_ptr<ICIMNamespace> ns, const std::string& machineType, EAccessMethod method,
                              TPluginManagerProvider* provider, boost::shared_ptr<TGlowBoardDataDocument>& document,
                              TSensorList& machineSensors, TSensorList& brennickSensors) {
  LogMessage* log = LogMessage::getInstance();
  // Emptied before anything can fail, so a return ahead of the machine loop never leaves LEDs from
  // an earlier request.
  machineSensors.clear();
  brennickSensors.clear();

  log->writeDebug("Getting tables from parser.");
  const std::string libraryPath = provider ? provider->GetPath() : std::string();
  log->writeDebug("Got path.");
  const std::string path = GlowBoardDescriptionPath(libraryPath);

  std::string text;
  if (!ReadDescription(path, log, text)) {
    log->writeStatus("Unable to read GlowBoard description file " + path);
    return false;
  }

  log->writeDebug("Creating PNLDD.");
  try {
    // The new document is constructed before reset runs, so when the constructor throws, the
    // caller keeps the document it had.
    document.reset(new TGlowBoardDataDocument("QORVEX GlowBoard Data", ns));
  } catch (const TTAVIXException& e) {
    log->writeStatus(std::string("Unable to Create PNLDD due to caught exception ") + e.what());
    return false;
  }

  log->writeDebug("Creating parser.");
  TGlowBoardDataParser parser(document, provider);
  log->writeDebug("Beginning PNLDD Parse");
  // An index that is not a number stops the parser; the request then makes
  // no instances rather than leaving with the exception.
  try {
    if (!ParseDataFile(parser, path, text))
      return false;
  } catch (const boost::bad_lexical_cast& e) {
    log->writeStatus(std::string("Unable to parse GlowBoard description due to caught exception ") + e.what());
    return false;
  } catch (const TTAVIXException& e) {
    log->writeStatus(std::string("Unable to parse GlowBoard description due to caught exception ") + e.what());
    return false;
  }
  log->writeDebug("PNLDD Parse Complete");

  // Takes back whichever document the parser ended with. If that is empty, the caller's member is
  // now empty too.
  document = parser.getGlowBoardDataDocument();
  if (!document) {
    log->writeWarning("Invalid GlowBoard Data Document returned from Parser");
    return false;
  }

  const std::list<boost::shared_ptr<TSensorMachine>> machines = document->fMachines;
  log->writeDebug("Printing out Machines.");
  bool matched = false;
  size_t counter = 0;
  // The loop has no early exit, so a later entry of the same type replaces the list of an earlier
  // one. The two type tests are independent: one entry can fill both lists.
  for (const auto& machine : machines) {
    std::ostringstream line;
    // The width applies to the machine type, not the counter: a type "7A" is logged as "007A".
    line << "Machine Type#" << counter << ":" << std::setw(4) << std::setfill('0') << machine->fMachineType;
    log->writeDebug(line.str());
    ++counter;
    if (machine->fMachineType == kGlowBoardExpansionUnitType)
      brennickSensors = machine->fSensors;
    if (machine->fMachineType == machineType) {
      matched = true;
      log->writeDebug("Found MTM ---------------------");
      machineSensors = machine->fSensors;
      for (const auto& sensor : machine->fSensors)
        log->writeDebug(DescribeSensor(*sensor));
      log->writeDebug("Done with MTM ---------------------");
    }
  }
  // Generic_IPMI may go on with an empty machine list; with other methods an unlisted machine ends
  // the request. brennickSensors may already be filled when this returns false.
  if (!matched && method != Generic_IPMI) {
    log->writeDebug("No matching MTM found in pnldd.");
    return false;
  }
  return true;
}
