#pragma once
// How path text quotes a key's value: the reference's own text and the
// repository's index text quote alike.
#include <string>

namespace NQORVTAVIX20 {

inline void AppendQuotedPathValue(std::string& out, const std::string& text) {
  // A long key is written into room made at its size, rather than grown
  // into by doubling, which would take up to three times it on the way.
  if (text.size() > 4096 && out.capacity() - out.size() < text.size() + 2)
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  out += '"';
}

} // namespace NQORVTAVIX20
