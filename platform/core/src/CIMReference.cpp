#include <tavixcore/CIMReference.h>

#include <algorithm>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

typedef std::vector<std::pair<std::string, TCIMValue>> TKeyVector;

struct TKeyNameLess {
  bool operator()(const std::pair<std::string, TCIMValue>& entry, const std::string& name) const {
    return entry.first < name;
  }
};

TKeyVector::const_iterator FindKey(const TKeyVector& keys, const std::string& name) {
  TKeyVector::const_iterator it = std::lower_bound(keys.begin(), keys.end(), name, TKeyNameLess());
  return (it != keys.end() && it->first == name) ? it : keys.end();
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  out += '"';
}

[[noreturn]] void ThrowMalformed() { throw TTAVIXException(TTAVIXStatusCode::eStatusParseError); }

// Names in path text are written unquoted, so they cannot hold the path's
// own punctuation, blanks or control characters.
bool IsNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F)
    return false;
  return c != '.' && c != ',' && c != '=' && c != '"' && c != '\\';
}

} // namespace

TCIMReference::TCIMReference() {}

TCIMReference::TCIMReference(const std::string& className) : fClassName(className) {}

TCIMReference::TCIMReference(const std::string& className, const boost::shared_ptr<ICIMNamespace>& ns)
    : fClassName(className), fNamespace(ns) {}

TCIMReference::TCIMReference(const boost::shared_ptr<ICIMNamespace>& ns,
                             const std::map<std::string, TCIMValue>& keyBindings)
    : fKeys(keyBindings.begin(), keyBindings.end()), fNamespace(ns) {}

TCIMReference::TCIMReference(const TCIMReference&) = default;
TCIMReference::TCIMReference(TCIMReference&&) noexcept = default;
TCIMReference& TCIMReference::operator=(const TCIMReference&) = default;
TCIMReference& TCIMReference::operator=(TCIMReference&&) noexcept = default;
TCIMReference::~TCIMReference() {}

void TCIMReference::AddKeyValue(const std::string& name, const TCIMValue& value) {
  TKeyVector::iterator it = std::lower_bound(fKeys.begin(), fKeys.end(), name, TKeyNameLess());
  if (it != fKeys.end() && it->first == name)
    return; // the first binding of a name stays
  fKeys.insert(it, std::make_pair(name, value));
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

const TCIMValue& TCIMReference::GetKeyValue(const std::string& name) const {
  TKeyVector::const_iterator it = FindKey(fKeys, name);
  if (it == fKeys.end())
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return it->second;
}

size_t TCIMReference::GetKeyCount() const { return fKeys.size(); }

std::string TCIMReference::GetPath() const {
  std::string path;
  AppendPath(path, false);
  return path;
}

// Inside the path of a key (`nested`) a reference key is written in
// parentheses; only the outermost quotes and escapes it as a whole, so the
// text grows with what it names and not by a factor per level. Where no key
// nests further this is the quoted path text of the reference itself.
void TCIMReference::AppendPath(std::string& out, bool nested) const {
  out += fClassName;
  char separator = '.';
  for (const auto& entry : fKeys) {
    out += separator;
    separator = ',';
    out += entry.first;
    out += '=';
    const TCIMValue& value = entry.second;
    if (value.IsNull() || value.IsArray() || value.GetType().GetCode() != TCIMValue::TCIMType::eReference) {
      // A null value gives "".
      AppendQuoted(out, value.ToString(10));
      continue;
    }
    const TCIMReference inner = static_cast<TCIMReference>(value);
    if (nested) {
      out += '(';
      inner.AppendPath(out, true);
      out += ')';
    } else {
      std::string text;
      inner.AppendPath(text, true);
      AppendQuoted(out, text);
    }
  }
}

TCIMReference TCIMReference::ParsePath(const std::string& path) {
  size_t pos = 0;
  TCIMReference ref = ParseAt(path, pos, 0);
  if (pos != path.size())
    ThrowMalformed();
  return ref;
}

TCIMReference TCIMReference::ParseAt(const std::string& path, size_t& pos, unsigned int depth) {
  //   path    := name [ '.' binding { ',' binding } ]
  //   binding := name '=' ( '"' { byte but " and \ | '\"' | '\\' } '"' | '(' path ')' )
  // A nested path (depth > 0) ends at its ')', which its names cannot hold.
  const size_t n = path.size();
  auto nameChar = [&](char c) { return IsNameChar(c) && (depth == 0 || (c != '(' && c != ')')); };
  const size_t classStart = pos;
  while (pos < n && nameChar(path[pos]))
    ++pos;
  if (pos == classStart)
    ThrowMalformed();
  TCIMReference ref(path.substr(classStart, pos - classStart));
  if (pos == n || path[pos] != '.')
    return ref;
  for (;;) {
    ++pos; // past '.' or ','
    const size_t nameStart = pos;
    while (pos < n && nameChar(path[pos]))
      ++pos;
    if (pos == nameStart || pos + 1 >= n || path[pos] != '=')
      ThrowMalformed();
    const std::string name = path.substr(nameStart, pos - nameStart);
    ++pos;
    if (path[pos] == '(') {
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
        if (c == '\\') {
          if (pos >= n || (path[pos] != '"' && path[pos] != '\\'))
            ThrowMalformed();
          value += path[pos++];
        } else {
          value += c;
        }
      }
      ref.AddKeyValue(name, TCIMValue(value));
    }
    if (pos == n || path[pos] != ',')
      return ref;
  }
}

void TCIMReference::SetClass(const boost::shared_ptr<ICIMClass>& cls) {
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  fClassName = cls->GetName();
  if (!fNamespace.lock())
    fNamespace = cls->GetNamespace();
}

bool TCIMReference::operator==(const TCIMReference& other) const { return GetPath() == other.GetPath(); }

bool TCIMReference::operator<(const TCIMReference& other) const { return GetPath() < other.GetPath(); }

} // namespace NQORVTAVIX20
