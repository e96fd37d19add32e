#pragma once
// Which path reaches this machine's LED states.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {
class SPLibrary;
}
class LogMessage;

enum EAccessMethod {
  Generic_IPMI = 0,
  Generic_Skarn = 1,
  KVB_SkarnPassThru = 2,
  KVB_VTCPassThru = 3,
  MTM_I2C = 4,
  AccessMethod_None = 5,
  AccessMethod_Unset = 6
};

class TAccessMethod {
public:
  TAccessMethod();
  ~TAccessMethod();

  // Probes in a fixed order and only as far as the decision needs. The
  // card-instance count is written only for the three card paths.
  EAccessMethod GetAccessMethod(std::string machineType, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                unsigned char* spCount);
  bool IsBMCMachine();
  bool IsVTCMachine(std::string machineType);
  bool IsSkarnMachine(std::string machineType);

private:
  TAccessMethod(const TAccessMethod&) = delete;
  TAccessMethod& operator=(const TAccessMethod&) = delete;

  EAccessMethod CardPath(EAccessMethod method, const char* useText, unsigned char* spCount);

  LogMessage* fLog;
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  EAccessMethod fAccessMethod;
};
