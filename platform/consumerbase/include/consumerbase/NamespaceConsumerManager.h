#pragma once
#include <consumerbase/Export.h>
#include <boost/shared_ptr.hpp>
#include <consumerbase/NamespaceConsumer.h>
#include <map>
#include <string>

namespace NQORVTAVIX20 {

// Finds namespace consumers by name. The consumer "<name>" is the one that
// lib<name>.nsc.so in the program directory (TOSSpecific::GetTAVIXRootPath)
// hands out through <name>_CreateINamespaceConsumer. A library, once
// loaded, stays loaded until the process ends; the factory is called once
// per name and its answer kept.
class CONSUMERBASE_EXPORT TNamespaceConsumerManager {
public:
  // The one manager of the process; made on first use, never destroyed.
  static boost::shared_ptr<TNamespaceConsumerManager> GetInstance();

  // The consumer of that name, or an empty pointer when there is none: the
  // name is empty or holds "/", the library is missing or cannot be loaded,
  // it lacks the factory, or the factory gave nothing or threw. The reason
  // goes to the core log. The pointer does not own the consumer: the
  // library keeps it until the process ends.
  boost::shared_ptr<INamespaceConsumer> GetConsumer(const std::string& name);

  // The file the consumer of that name is loaded from.
  static std::string LibraryPath(const std::string& name);

private:
  TNamespaceConsumerManager() {}
  std::map<std::string, boost::shared_ptr<INamespaceConsumer>> fConsumers;
};

} // namespace NQORVTAVIX20
