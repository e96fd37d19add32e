#pragma once
// Names of elements and attributes are a few bytes long and mostly differ in
// the first: a plain loop settles them sooner than a call of strlen, strcmp
// or memcmp.
#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace saxreader {

inline bool SameName(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (!*a)
      return true;
  return false;
}

inline bool SameName(const std::string& a, const char* b) {
  const size_t size = a.size();
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i] || !b[i])
      return false;
  return b[size] == '\0';
}

inline bool SameName(const std::string& a, const std::string& b) {
  const size_t size = a.size();
  if (b.size() != size)
    return false;
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i])
      return false;
  return true;
}

} // namespace saxreader
} // namespace NQORVTAVIX20
