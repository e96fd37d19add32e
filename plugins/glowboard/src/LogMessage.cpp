#include "LogMessage.h"
#include <pluginsupport/LogFacade.h>

using namespace NQORVTAVIX20;

// Plain zero-initialised data: null before any load-time constructor of the
// plug-in runs, so a message written that early is dropped.
LogMessage* LogMessage::pLogMsg = nullptr;
TPluginManagerProvider* LogMessage::pluginInstance = nullptr;

LogMessage::~LogMessage() {}

LogMessage* LogMessage::getInstance() {
  if (!pLogMsg)
    pLogMsg = new LogMessage();
  return pLogMsg;
}

void LogMessage::setPluginInstance(TPluginManagerProvider* record) { pluginInstance = record; }

void LogMessage::write(const std::string& text, ILogger::ETAVIXLogSeverity severity) const {
  // Silent until the plug-in has been registered.
  pluginsupport::WriteFacadeLog(text, severity, pluginInstance == nullptr);
}

void LogMessage::writeError(const std::string& text) const { write(text, ILogger::eError); }
void LogMessage::writeWarning(const std::string& text) const { write(text, ILogger::eWarning); }
void LogMessage::writeStatus(const std::string& text) const { write(text, ILogger::eStatus); }
void LogMessage::writeDebug(const std::string& text) const { write(text, ILogger::eDebug); }
void LogMessage::writeVerbose(const std::string& text) const { write(text, ILogger::eVerbose); }
void LogMessage::writeHeavyHitter(const std::string& text) const { write(text, ILogger::eHeavyHitter); }
