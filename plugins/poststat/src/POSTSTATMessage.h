#pragma once
// The self-test plug-in's log facade. Unlike the LED plug-in's it writes
// also before the plug-in is registered, so what the load-time constructor
// logs is not lost.
#include <pluginsupport/LogFacade.h>

class POSTSTATMessage : public NQORVTAVIX20::pluginsupport::TLogFacade<POSTSTATMessage, false> {
public:
  virtual ~POSTSTATMessage() {}

private:
  friend class NQORVTAVIX20::pluginsupport::TLogFacade<POSTSTATMessage, false>;
  POSTSTATMessage() {}
};
