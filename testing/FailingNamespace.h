#pragma once
// A namespace that forwards every call to another one, except that looking
// up one chosen class fails: for tests of how code copes with a lookup that
// throws a given status, or (status 0) answers with an empty pointer as
// namespaces of other kinds may.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace tavixtest {

// `className` is matched without regard to case, as the model matches
// names; every other class, and everything else, comes from `inner`. The
// lookups of the class before the `fromLookup`-th one (counted from 1)
// still succeed, for code that looks the class up once per item.
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>
FailingClassNamespace(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& inner, const std::string& className,
                      int status, int fromLookup = 1);

} // namespace tavixtest
