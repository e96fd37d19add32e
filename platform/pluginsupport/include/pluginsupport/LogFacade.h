#pragma once
/*
 * The one core of the plug-ins' log facades. Each plug-in keeps its own
 * facade class with its own name and its own rule for when it stays silent
 * (no plug-in record yet, say); all of them end here, so the behaviour they
 * share is written once:
 *  - an empty text is dropped at every severity;
 *  - a text the caller's rule drops (`drop` true) is dropped;
 *  - otherwise the text goes unchanged (no prefix, no line end) to the core
 *    logger, fetched anew on every call, at the given severity.
 */

#include <string>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
namespace pluginsupport {

void WriteFacadeLog(const std::string& text, ILogger::ETAVIXLogSeverity severity, bool drop = false);

// What every facade class is besides its name: its one object, the plug-in
// manager's record of the plug-in, and one entry point per severity. A
// facade derives from TLogFacade<itself, rule>; with `kSilentUntilRegistered`
// it drops every text while no record is set. Both statics are null when
// the library is loaded (plain zero-initialised data, before any load-time
// constructor of the plug-in runs), and the object is never destroyed.
template <class TFacade, bool kSilentUntilRegistered> class TLogFacade {
public:
  static TFacade* getInstance() {
    if (!pLogMsg)
      pLogMsg = new TFacade();
    return pLogMsg;
  }
  // Null included.
  static void setPluginInstance(TPluginManagerProvider* record) { pluginInstance = record; }

  void write(const std::string& text, ILogger::ETAVIXLogSeverity severity) const {
    WriteFacadeLog(text, severity, kSilentUntilRegistered && pluginInstance == nullptr);
  }
  void writeError(const std::string& text) const { write(text, ILogger::eError); }
  void writeWarning(const std::string& text) const { write(text, ILogger::eWarning); }
  void writeStatus(const std::string& text) const { write(text, ILogger::eStatus); }
  void writeDebug(const std::string& text) const { write(text, ILogger::eDebug); }
  void writeVerbose(const std::string& text) const { write(text, ILogger::eVerbose); }
  void writeHeavyHitter(const std::string& text) const { write(text, ILogger::eHeavyHitter); }

protected:
  static TFacade* pLogMsg;
  static TPluginManagerProvider* pluginInstance;
};

template <class TFacade, bool kSilentUntilRegistered> TFacade* TLogFacade<TFacade, kSilentUntilRegistered>::pLogMsg =
    nullptr;
template <class TFacade, bool kSilentUntilRegistered>
TPluginManagerProvider* TLogFacade<TFacade, kSilentUntilRegistered>::pluginInstance = nullptr;

} // namespace pluginsupport
} // namespace NQORVTAVIX20
