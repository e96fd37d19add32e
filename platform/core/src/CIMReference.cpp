/*
 * Implements a reference to a CIM object: a class name, a weak pointer to a namespace and a set of
 * key bindings, with a path text that can be written and parsed. The keys are a vector sorted by
 * name without duplicates, which both the binary search and the comparison by path rely on. Key
 * values may be references themselves, and fNesting records how deep they go. ParsePath and the
 * constructor from a map add keys through AddKeyValue, so the same name and depth rules apply to
 * both.
 */
#include <tavixcore/CIMReference.h>

#include <algorithm>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>
#include "PathQuoting.h"

namespace NQORVTAVIX20 {

namespace {

typedef std::vector<std::pair<std::string, TCIMValue>> TKeyVector;

struct TKeyNameLess {
  bool operator()(const std::pair<std::string, TCIMValue>& entry, const std::string& name) const {
    return entry.first < name;
  }
};

// lower_bound gives the first key not less than the name, which may be a different key, so the
// name is compared again.
TKeyVector::const_iterator FindKey(const TKeyVector& keys, const std::string& name) {
  TKeyVector::const_iterator it = std::lower_bound(keys.begin(), keys.end(), name, TKeyNameLess());
  return (it != keys.end() && it->first == name) ? it : keys.end();
}

[[noreturn]] void ThrowMalformed() { throw TTAVIXException(TTAVIXStatusCode::eStatusParseError); }

// Names in path text are written unquoted, so they cannot hold the path's
// own punctuation, blanks or control characters.
// Every name of every reference made is checked: one table look per byte.
struct TNameChars {
  bool allowed[256];
  // The table starts out all false and the loop begins at 0x21, so control characters and the
  // blank stay refused. Bytes from 0x80 up are allowed, which lets UTF-8 names through.
  constexpr TNameChars() : allowed() {
    for (int u = 0x21; u < 0x100; ++u)
      allowed[u] = u != 0x7F && u != '.' && u != ',' && u != '=' && u != '"' && u != '\\' && u != '(' && u != ')';
  }
};
constexpr TNameChars kNameChars;

// Plain char may be signed, and a byte from 0x80 up would then be a negative index without the
// cast.
inline bool IsNameChar(char c) { return kNameChars.allowed[static_cast<unsigned char>(c)]; }

void CheckName(const std::string& name) {
  if (!TCIMReference::IsName(name))
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
}

// A key written in parentheses; null and array values are quoted text.
bool HoldsReference(const TCIMValue& value) {
  return !value.IsNull() && !value.IsArray() && value.GetType().GetCode() == TCIMValue::TCIMType::eReference;
}

} // namespace

bool TCIMReference::IsName(const std::string& name) {
  for (char c : name)
    if (!IsNameChar(c))
      return false;
  return !name.empty();
}

TCIMReference::TCIMReference() : fNesting(0) {}

TCIMReference::TCIMReference(const std::string& className) : fClassName(className), fNesting(0) {
  CheckName(className);
}

TCIMReference::TCIMReference(const std::string& className, const boost::shared_ptr<ICIMNamespace>& ns)
    : fClassName(className), fNamespace(ns), fNesting(0) {
  CheckName(className);
}

TCIMReference::TCIMReference(const boost::shared_ptr<ICIMNamespace>& ns,
                             const std::map<std::string, TCIMValue>& keyBindings)
    : fNamespace(ns), fNesting(0) {
  fKeys.reserve(keyBindings.size());
  // The map is in name order already: each binding goes at the end.
  for (const auto& binding : keyBindings)
    AddKeyValue(binding.first, binding.second);
}

TCIMReference::TCIMReference(const TCIMReference&) = default;
TCIMReference::TCIMReference(TCIMReference&&) noexcept = default;
TCIMReference& TCIMReference::operator=(const TCIMReference&) = default;
TCIMReference& TCIMReference::operator=(TCIMReference&&) noexcept = default;
TCIMReference::~TCIMReference() {}

void TCIMReference::SetClassName(const std::string& name) {
  CheckName(name);
  fClassName = name;
}

// fKeys stays sorted whatever the order of the calls. Checks come first, so a refused key leaves
// the reference unchanged.
void TCIMReference::AddKeyValue(const std::string& name, const TCIMValue& value) {
  CheckName(name);
  unsigned int nesting = 0;
  if (HoldsReference(value)) {
    // ParseAt cannot read parentheses without a class name, so an inner reference must have one.
    // On depth, with a limit of 4 ParseAt accepts three levels of parentheses: an inner reference
    // of nesting 2 passes (2 + 2 = 4), one of nesting 3 does not.
    const TCIMReference inner = static_cast<TCIMReference>(value);
    // One more level must still be within what ParsePath reads back.
    if (inner.fClassName.empty() || inner.fNesting + 2 > kMaxPathDepth)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    nesting = inner.fNesting + 1;
  }
  TKeyVector::iterator it = std::lower_bound(fKeys.begin(), fKeys.end(), name, TKeyNameLess());
  if (it != fKeys.end() && it->first == name)
    return; // the first binding of a name stays
  fKeys.insert(it, std::make_pair(name, value));
  fNesting = std::max(fNesting, nesting);
}

void TCIMReference::EnumerateKeyBindings(const boost::function<bool(const std::string&, const TCIMValue&)>& cb) const {
  if (!cb)
    return;
  // Iterate over a copy: a callback may change this very reference.
  const TKeyVector keys(fKeys);
  for (const auto& entry : keys)
    if (!cb(entry.first, entry.second))
      return;
}

void TCIMReference::EnumerateKeyBindings(const boost::function<bool(std::pair<std::string, TCIMValue>)>& cb) const {
  if (!cb)
    return;
  const TKeyVector keys(fKeys);
  for (const auto& entry : keys)
    if (!cb(entry))
      return;
}

bool TCIMReference::HasKey(const std::string& name) const { return FindKey(fKeys, name) != fKeys.end(); }

// The returned reference points into fKeys, so it lasts until a key is added or this object is
// changed or destroyed.
const TCIMValue& TCIMReference::GetKeyValue(const std::string& name) const {
  TKeyVector::const_iterator it = FindKey(fKeys, name);
  if (it == fKeys.end())
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return it->second;
}

size_t TCIMReference::GetKeyCount() const { return fKeys.size(); }

std::string TCIMReference::GetPath() const {
  std::string path;
  AppendPath(path);
  return path;
}

// A class A with key k1 = 5 and key k2 referring to a class B without keys gives A.k1="5",k2=(B).
// Keys come out in name order, so the order in which they were added does not show in the text.
void TCIMReference::AppendPath(std::string& out) const {
  out += fClassName;
  char separator = '.';
  for (const auto& entry : fKeys) {
    out += separator;
    separator = ',';
    out += entry.first;
    out += '=';
    const TCIMValue& value = entry.second;
    if (HoldsReference(value)) {
      out += '(';
      static_cast<TCIMReference>(value).AppendPath(out);
      out += ')';
    } else {
      // A null value gives "".
      AppendQuotedPathValue(out, value.ToString(10));
    }
  }
}

// ParseAt stops at the first character it cannot use, so text left over after a complete reference
// is an error here.
TCIMReference TCIMReference::ParsePath(const std::string& path) {
  size_t pos = 0;
  TCIMReference ref = ParseAt(path, pos, 0);
  if (pos != path.size())
    ThrowMalformed();
  return ref;
}

// Reads one reference starting at pos and leaves pos just behind it. The caller checks what
// follows: the end of the text in ParsePath, a closing parenthesis in the recursive call.
TCIMReference TCIMReference::ParseAt(const std::string& path, size_t& pos, unsigned int depth) {
  // The grammar is the header's; `depth` counts the parentheses around.
  const size_t n = path.size();
  const size_t classStart = pos;
  while (pos < n && IsNameChar(path[pos]))
    ++pos;
  if (pos == classStart)
    ThrowMalformed();
  TCIMReference ref(path.substr(classStart, pos - classStart));
  if (pos == n || path[pos] != '.')
    return ref;
  for (;;) {
    ++pos; // past '.' or ','
    const size_t nameStart = pos;
    while (pos < n && IsNameChar(path[pos]))
      ++pos;
    // The test of pos + 1 also makes sure that a character follows the '=', so path[pos] may be
    // read after the step below.
    if (pos == nameStart || pos + 1 >= n || path[pos] != '=')
      ThrowMalformed();
    const std::string name = path.substr(nameStart, pos - nameStart);
    ++pos;
    if (path[pos] == '(') {
      // Tested before the recursive call, so that input with many open parentheses cannot drive
      // the recursion deeper than the limit.
      if (depth + 1 >= kMaxPathDepth)
        ThrowMalformed();
      ++pos;
      TCIMReference inner = ParseAt(path, pos, depth + 1);
      if (pos >= n || path[pos] != ')')
        ThrowMalformed();
      ++pos;
      ref.AddKeyValue(name, TCIMValue(inner));
    } else {
      if (path[pos] != '"')
        ThrowMalformed();
      ++pos;
      std::string value;
      for (;;) {
        if (pos >= n)
          ThrowMalformed(); // unterminated value
        const char c = path[pos++];
        if (c == '"')
          break;
        // A backslash may stand before a quote or another backslash; before anything else the path
        // is malformed.
        if (c == '\\') {
          if (pos >= n || (path[pos] != '"' && path[pos] != '\\'))
            ThrowMalformed();
          value += path[pos++];
        } else {
          value += c;
        }
      }
      // A quoted key comes back as a string whatever type it had when written, because the path
      // text does not carry types. If a name appears twice, AddKeyValue keeps the first value.
      ref.AddKeyValue(name, TCIMValue(value));
    }
    if (pos == n || path[pos] != ',')
      return ref;
  }
}

void TCIMReference::SetClass(const boost::shared_ptr<ICIMClass>& cls) {
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  SetClassName(cls->GetName());
  // A namespace that is still alive is kept. The class's own is taken if none was set or the one
  // set has gone.
  if (!fNamespace.lock())
    fNamespace = cls->GetNamespace();
}

// Equality and order both go by the path text, so they agree with each other. The namespace does
// not count, nor does the type of a quoted key: a key of integer 5 equals a key of string "5".
bool TCIMReference::operator==(const TCIMReference& other) const { return GetPath() == other.GetPath(); }

bool TCIMReference::operator<(const TCIMReference& other) const { return GetPath() < other.GetPath(); }

} // namespace NQORVTAVIX20
