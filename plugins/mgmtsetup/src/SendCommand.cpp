// The one sender of the settings readers' dot commands.
#include <pluginsupport/Dump.h>
#include <mgmtdriver/SPLibrary.h>
#include "MgmtSetupPlugin.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;

// The reply length is the return value and the outcome goes to *passed. A caller has to look at
// both, because a command can pass and still bring back 0 bytes.
int32_t TMgmtSetupPluginCallbacks::sendCommand(uint8_t type, int32_t pathLength, int32_t dataLength,
                                               const unsigned char* path, const unsigned char* data,
                                               unsigned char* reply, int32_t capacity, bool* passed,
                                               SPLibrary* spLibrary, uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::sendCommand entered.");
  int length = 0;
  *passed = false;
  dotCmd command(type, pathLength, dataLength, path, data);
  // The path text comes from the path bytes and the length alone; a length
  // of 0 or below gives an empty text.
  const std::string pathText =
      pluginsupport::PathText(path, pathLength > 0 ? static_cast<size_t>(pathLength) : 0, pathLength);
  // When isDotcommand() is false nothing is sent: *passed keeps the false set above, length stays
  // 0, and the else branch only logs.
  if (spLibrary->isDotcommand()) {
    *passed = spLibrary->sendDotCommand(&command, reply, &length, spInstance, capacity);
    // spInstance is a uint8_t, which a stream writes as a character; converted to unsigned int,
    // instance 1 is logged as "1".
    writeVerbose("Sent command: " + pathText + " Status: " + root_sputil::dataToString<bool>(*passed) +
                 ". ReturnDataLen:" + root_sputil::dataToString<int>(length) +
                 " for spInstance#: " + root_sputil::dataToString<unsigned int>(spInstance) + ".");
    if (!*passed)
      writeDebug("Unable to communicate with system management hardware for dot command: " + pathText);
  } else {
    writeDebug("This command is not a valid dot command: " + pathText);
  }
  writeVerbose("TMgmtSetupPluginCallbacks::sendCommand completed.");
  return length;
}
