#pragma once
// The in-memory repository: the one implementation of the object model that
// every kind of namespace uses, directly ("scratch") or wrapped.
#include <tavixcore/Export.h>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Behaviour of a repository namespace beyond what CIMModel.h states:
//  - classes are found by name without regard to case; the synthetic root
//    has the empty name and is reachable only through GetRootClass();
//  - instances are indexed by their canonical path (TCIMReference::GetPath of
//    the class and key values), so adding and finding an instance cost the
//    same whatever the namespace holds;
//  - SetUpcallNamespace and AddUnderlyingNamespace give 31, Subscribe 1;
//    EnumerateProviders delivers nothing; ModifyClass and a class's
//    RemoveFromNamespace give 31;
//  - the namespace owns its classes, qualifier declarations and instances;
//    nothing in it holds the namespace, so it goes away with its last outside
//    holder. A class or instance kept after that answers 15 to everything
//    that needs the namespace.
//  - a namespace is used from one thread at a time.
class TAVIXCORE_EXPORT TCIMRepository {
public:
  // A new empty namespace; GetNamespaceProvider answers `provider`.
  static boost::shared_ptr<ICIMNamespace>
  AllocateNamespace(boost::shared_ptr<INamespaceProvider> provider = boost::shared_ptr<INamespaceProvider>());
};

} // namespace NQORVTAVIX20
