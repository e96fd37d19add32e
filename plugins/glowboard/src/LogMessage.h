#pragma once
// The LED plug-in's log facade: silent until the plug-in is registered,
// empty texts dropped, one entry point per severity.
#include <pluginsupport/LogFacade.h>

class LogMessage : public NQORVTAVIX20::pluginsupport::TLogFacade<LogMessage, true> {
public:
  virtual ~LogMessage() {}

private:
  friend class NQORVTAVIX20::pluginsupport::TLogFacade<LogMessage, true>;
  LogMessage() {}
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
};
