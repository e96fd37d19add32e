#pragma once
// The LED plug-in's log facade: silent until the plug-in is registered,
// empty texts dropped, one entry point per severity.
#include <string>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class LogMessage {
public:
  virtual ~LogMessage();

  static LogMessage* getInstance();
  static void setPluginInstance(NQORVTAVIX20::TPluginManagerProvider* record);

  void write(const std::string& text, NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity) const;
  void writeError(const std::string& text) const;
  void writeWarning(const std::string& text) const;
  void writeStatus(const std::string& text) const;
  void writeDebug(const std::string& text) const;
  void writeVerbose(const std::string& text) const;
  void writeHeavyHitter(const std::string& text) const;

private:
  LogMessage() {}
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  static LogMessage* pLogMsg;
  static NQORVTAVIX20::TPluginManagerProvider* pluginInstance;
};
