#pragma once
// A walk over a hierarchy of classes that keeps a work list, not a stack
// frame per level: a document decides how deep a hierarchy goes (a chain of
// thousands of classes is read), so no walk over one may recurse with it.
#include <tavixcore/Export.h>
#include <functional>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Visits each class of `roots` and every class below them, depth first: a
// class, then its subclasses (EnumerateSubClasses, not deep, with
// `context`) in the order given, each with all below it, and then the
// class is left. `enter` returning false leaves out the classes below that
// one; `leave`, when given, is called for every class entered. A callback's
// exception ends the walk and reaches the caller.
TAVIXCORE_EXPORT void WalkClassTree(const std::vector<boost::shared_ptr<ICIMClass>>& roots,
                                    const std::function<bool(const boost::shared_ptr<ICIMClass>&)>& enter,
                                    const std::function<void(const boost::shared_ptr<ICIMClass>&)>& leave = nullptr,
                                    const TContextMap& context = TContextMap());

} // namespace NQORVTAVIX20
