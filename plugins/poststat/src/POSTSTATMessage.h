#pragma once
// The self-test plug-in's log facade. Unlike the LED plug-in's it writes
// also before the plug-in is registered, so what the load-time constructor
// logs is not lost.
#include <string>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class POSTSTATMessage {
public:
  virtual ~POSTSTATMessage() {}

  static POSTSTATMessage* getInstance();
  static void setPluginInstance(NQORVTAVIX20::TPluginManagerProvider* provider);

  void write(const std::string& message, NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity) const;
  void writeError(const std::string& message) const;
  void writeWarning(const std::string& message) const;
  void writeStatus(const std::string& message) const;
  void writeDebug(const std::string& message) const;
  void writeVerbose(const std::string& message) const;
  void writeHeavyHitter(const std::string& message) const;

private:
  POSTSTATMessage() {}
  static POSTSTATMessage* pLogMsg;
  static NQORVTAVIX20::TPluginManagerProvider* pluginInstance;
};
