/*
 * Compares and lowers text by the ASCII letters A to Z alone, whatever the locale; other bytes,
 * such as those of accented UTF-8 letters, must match exactly.
 */
#include <tavixcore/NoCase.h>

namespace NQORVTAVIX20 {

namespace {
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    c = Lower(c);
  return text;
}

} // namespace NQORVTAVIX20
