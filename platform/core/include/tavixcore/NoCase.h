#pragma once
#include <tavixcore/Export.h>
#include <string>

namespace NQORVTAVIX20 {

// Whether two names are the same but for the case of ASCII letters, as the
// names of the model (classes, properties, qualifiers) compare.
TAVIXCORE_EXPORT bool EqualNoCase(const std::string& a, const std::string& b);

} // namespace NQORVTAVIX20
