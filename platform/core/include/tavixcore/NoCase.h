#pragma once
#include <tavixcore/Export.h>
#include <string>

namespace NQORVTAVIX20 {

// Whether two names are the same but for the case of ASCII letters, as the
// names of the model (classes, properties, qualifiers) compare.
TAVIXCORE_EXPORT bool EqualNoCase(const std::string& a, const std::string& b);

// `text` with its ASCII letters lowered, the form a name is looked up in
// where case does not matter. Every other byte stays as it is: a device's
// 8-bit text keeps its bytes, whatever the locale.
TAVIXCORE_EXPORT std::string LowerCase(std::string text);

} // namespace NQORVTAVIX20
