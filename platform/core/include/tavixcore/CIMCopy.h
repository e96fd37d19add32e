#pragma once
#include <tavixcore/Export.h>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Copies between namespaces of any kind, through the model interfaces only.
class TAVIXCORE_EXPORT TCIMCopy {
public:
  // Declares every qualifier declaration and then every class of `source`
  // in `destination`, each class after its superclass, with its own
  // qualifiers, property and method declarations. A qualifier declaration
  // or class whose name the destination already has is left as it is there
  // (its subclasses are still copied below it).
  static void CopyClasses(boost::shared_ptr<ICIMNamespace> source, boost::shared_ptr<ICIMNamespace> destination,
                          TContextMap context = TContextMap());
  // Makes an instance of the class of the same name in `destination` with
  // the set properties of `instance` (unset ones keep the destination's
  // defaults; references are bound to `destination`), adds it and returns
  // it. Failures: 15 when the destination lacks the class or a property,
  // 3 when a value does not fit or the keys are taken.
  static boost::shared_ptr<ICIMInstance> CopyInstance(boost::shared_ptr<ICIMInstance> instance,
                                                      boost::shared_ptr<ICIMNamespace> destination,
                                                      TContextMap context = TContextMap());
};

} // namespace NQORVTAVIX20
