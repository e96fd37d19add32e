// The service processor as a computer system of its own, with its clock.
#include <cstring>
#include <memory>
#include <pluginsupport/CardZone.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>
#include "CardTime.h"
#include "MgmtSetupPlugin.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;

namespace {

const char kClassName[] = "QORVEX_SP_ComputerSystem";
const unsigned char kClockPath[3] = {4, 4, 1};
const unsigned char kTimezonePath[3] = {4, 4, 2};
const unsigned char kNoData[1] = {0};
const int kClockCapacity = 2048;

} // namespace

// Returns 0 when the class was not requested, when the namespace lacks it and when the instance
// was added, so a 0 does not prove that an instance exists. Failures other than a missing class
// leave as exceptions.
int32_t TMgmtSetupPluginCallbacks::CreateQORVEXComputerSystem(boost::shared_ptr<ICIMNamespace> ns,
                                                              std::string systemName, SPLibrary* spLibrary,
                                                              uint8_t spInstance) {
  writeVerbose("CreateQORVEXComputerSystem() entered.");
  if (!fSP_ComputerSystem)
    return 0;

  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = ns->GetClass(kClassName);
  } catch (const TTAVIXException& e) {
    // Not-found leaves cls empty for the check below; any other status goes on to the caller.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  if (!cls) {
    writeWarning(std::string("The namespace has no class ") + kClassName + "; no instance created.");
    return 0;
  }
  boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance();
  instance->SetPropertyValue("CreationClassName", TCIMValue(kClassName));
  // Driver instances count from 0 and nodes from 1: instance 0 of system "ABC" gets SourceNode 1
  // and the name "ABC:Node1".
  const uint8_t node = static_cast<uint8_t>(spInstance + 1);
  instance->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
  const std::string name = systemName + ":Node" + root_sputil::dataToString<unsigned int>(node);
  writeVerbose("FinalSystemName = " + name);
  instance->SetPropertyValue("Name", TCIMValue(name));

  {
    dotCmd clock(2, 3, 0, kClockPath, kNoData);
    dotCmd timezone(2, 3, 0, kTimezonePath, kNoData);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kClockCapacity]);
    int length = 0;
    std::memset(buffer.get(), 0, kClockCapacity);
    bool passed = spLibrary->sendDotCommand(&clock, buffer.get(), &length, spInstance, kClockCapacity);
    if (!passed || length <= 0) {
      writeWarning("Command to read SP clock failed.");
    } else {
      // Bytes a short reply leaves unfilled read as 0 (the buffer is
      // cleared).
      const TCardTime t = ReadCardTime(buffer.get(), kClockCapacity);

      // Stays 0 when the time zone cannot be read, so the clock is still stored, with no UTC
      // offset.
      short offset = 0;
      // The clock is already copied into t, so the buffer can be reused. Clearing it keeps clock
      // bytes from being taken for zone bytes after a short reply.
      std::memset(buffer.get(), 0, kClockCapacity);
      length = 0;
      passed = spLibrary->sendDotCommand(&timezone, buffer.get(), &length, spInstance, kClockCapacity);
      if (passed && length > 0)
        offset = pluginsupport::CardZoneMinutes(buffer.get(), kClockCapacity);
      else
        writeStatus("Command to read SP timezone failed.");

      // A date that Set rejects costs only the SPClock property; the instance is still added below
      // with its keys.
      try {
        TCIMDateTime clockValue;
        clockValue.Set(t.year, t.month, t.day, t.hour, t.minute, t.second, 0, offset);
        writeDebug("SPtime = " + clockValue.ToString());
        instance->SetPropertyValue("SPClock", TCIMValue(clockValue));
      } catch (const TTAVIXException& e) {
        writeWarning(std::string("Unable to set SP Clock due to caught exception ") + e.what());
      }
    }
  }

  // Reached whatever the two clock commands gave, so a card with an unreadable clock still appears
  // in the namespace.
  instance->AddToNamespace();
  writeVerbose("CreateQORVEXComputerSystem() completed.");
  return 0;
}
