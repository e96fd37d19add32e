/*
 * Holds the plug-in's single log object and sends each message, whatever its severity, through
 * write to WriteFacadeLog.
 */
#include "POSTSTATMessage.h"
#include <pluginsupport/LogFacade.h>

using namespace NQORVTAVIX20;

// Both pointers start from a constant, so they are set before load-time constructors run; gLoad
// can therefore log through getInstance whatever order the units are initialised in.
POSTSTATMessage* POSTSTATMessage::pLogMsg = nullptr;
TPluginManagerProvider* POSTSTATMessage::pluginInstance = nullptr;

POSTSTATMessage* POSTSTATMessage::getInstance() {
  if (!pLogMsg)
    pLogMsg = new POSTSTATMessage();
  return pLogMsg;
}

void POSTSTATMessage::setPluginInstance(TPluginManagerProvider* provider) { pluginInstance = provider; }

// Does not look at pluginInstance, so a message is passed on before setPluginInstance too.
void POSTSTATMessage::write(const std::string& message, ILogger::ETAVIXLogSeverity severity) const {
  pluginsupport::WriteFacadeLog(message, severity);
}

void POSTSTATMessage::writeError(const std::string& message) const { write(message, ILogger::eError); }
void POSTSTATMessage::writeWarning(const std::string& message) const { write(message, ILogger::eWarning); }
void POSTSTATMessage::writeStatus(const std::string& message) const { write(message, ILogger::eStatus); }
void POSTSTATMessage::writeDebug(const std::string& message) const { write(message, ILogger::eDebug); }
void POSTSTATMessage::writeVerbose(const std::string& message) const { write(message, ILogger::eVerbose); }
void POSTSTATMessage::writeHeavyHitter(const std::string& message) const { write(message, ILogger::eHeavyHitter); }
