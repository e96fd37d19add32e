#pragma once
// Path texts of references, as TCIMReference::GetPath writes them, made only
// as far as the report needs them. A path text holds every key of the
// instance it names, a long one too: an order needs its first bytes and,
// where those agree, a comparison part by part; a cell needs it whole, made
// at its size (GetPath's text grows as it is written, and a long key's
// passes through several times its length on the way).
#include <cstddef>
#include <string>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>

namespace NQORVTAVIX20 {
namespace report {

// A reference value that is neither null nor an array.
bool HoldsReference(const TCIMValue& value);

// Appends the path text's first `room` bytes to `out`; false when the text
// goes on beyond them. A key's text is made only when the head reaches it.
bool AppendPathHead(const TCIMReference& reference, std::string& out, size_t room);

// The path text whole, in a string made at its size.
std::string PathText(const TCIMReference& reference);

// True when the two values' texts (ToString(10)) are the same for certain,
// found without making them: strings compared where they are kept,
// references key by key (their own equality makes both path texts).
bool SameText(const TCIMValue& a, const TCIMValue& b);

// The path texts of two references compared byte by byte (ASCII letters
// without regard to case when `ignoreCase`), the shorter of two alike
// first: -1, 0 or 1. Only the texts of keys that differ are made.
int ComparePathTexts(const TCIMReference& a, const TCIMReference& b, bool ignoreCase);

} // namespace report
} // namespace NQORVTAVIX20
