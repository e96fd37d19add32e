#pragma once
// The collector's small lookup callbacks. Each is bound, as a member
// function of one object, into an enumeration callback and stops the
// enumeration as soon as it has its answer.
#include <string>

#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Whether a provider of the given name is among those enumerated.
class TFindProvider {
public:
  explicit TFindProvider(const std::string& pluginName) : fPluginName(pluginName), fFound(false) {}
  bool HandleProvider(boost::shared_ptr<IProvider> provider);

  std::string fPluginName;
  bool fFound;
};

// The first instance enumerated.
class TEnumerateSystemCreation {
public:
  bool HandleInstance(boost::shared_ptr<ICIMInstance> instance);

  boost::shared_ptr<ICIMInstance> fInstance;
};

// Whether any instance is enumerated at all.
class QueryInstanceExists {
public:
  QueryInstanceExists() : fExists(false) {}
  bool HandleInstance(boost::shared_ptr<ICIMInstance> instance);

  bool fExists;
};

} // namespace NQORVTAVIX20
