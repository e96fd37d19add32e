/*
 * Links service processor systems to firmware elements through an association class. The
 * constructor takes that class and the namespace to work in, GetCIMInstances runs the step, and
 * MakeAssociation returns property maps for one firmware class.
 */
#pragma once
// Links the service processors with their firmware elements.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class TSystemFirmware {
public:
  typedef std::map<std::string, NQORVTAVIX20::TCIMValue> TPropertyMap;

  TSystemFirmware(boost::shared_ptr<NQORVTAVIX20::ICIMClass> associationClass,
                  NQORVTAVIX20::TPluginManagerProvider* provider, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  ~TSystemFirmware() {}

  bool GetCIMInstances();
  std::vector<TPropertyMap> MakeAssociation(std::string firmwareClass);

private:
  // A plain pointer does not keep the association class alive, whereas fNamespace shares
  // ownership.
  NQORVTAVIX20::ICIMClass* fClass;
  NQORVTAVIX20::TPluginManagerProvider* fProvider;
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> fNamespace;
};
