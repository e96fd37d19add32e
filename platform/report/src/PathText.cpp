#include "PathText.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>
#include <vector>

namespace NQORVTAVIX20 {
namespace report {

namespace {

// Class and key names hold none of the path's punctuation, and a key
// value's text ends with its closing quote or parenthesis: two path texts
// differ first in the first part in which they differ, or at the byte after
// a name that ends first.

// The first `room` bytes of a path text, appended piece by piece, or only
// counted without a text to append them to.
class TPathWriter {
public:
  TPathWriter(std::string* out, size_t room) : fOut(out), fSize(0), fRoom(room) {}
  size_t Size() const { return fSize; }

  // The path text as GetPath writes it; false when it goes on beyond the room.
  bool AddPath(const TCIMReference& reference) {
    if (!Add(reference.GetClassName()))
      return false;
    char separator = '.';
    bool whole = true;
    reference.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
      whole = Add(separator) && Add(name) && Add('=') &&
              (HoldsReference(value) ? Add('(') && AddPath(static_cast<TCIMReference>(value)) && Add(')')
                                     : AddQuoted(value.ToString(10)));
      separator = ',';
      return whole;
    });
    return whole;
  }

private:
  bool Add(const char* bytes, size_t count) {
    const size_t taken = std::min(count, fRoom - fSize);
    if (fOut)
      fOut->append(bytes, taken);
    fSize += taken;
    return taken == count;
  }
  bool Add(const std::string& text) { return Add(text.data(), text.size()); }
  bool Add(char c) { return Add(&c, 1); }
  // A key's text in quotes, a quote or backslash in it after a backslash.
  bool AddQuoted(const std::string& text) {
    if (!Add('"'))
      return false;
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '"' && text[i] != '\\')
        continue;
      if (!Add(text.data() + run, i - run) || !Add('\\'))
        return false;
      run = i;
    }
    return Add(text.data() + run, text.size() - run) && Add('"');
  }

  std::string* fOut;
  size_t fSize;
  size_t fRoom;
};

// Most path texts are short: made at once, without counting them first.
const size_t kShortPath = 4096;

// A byte of a text as the comparison weighs it; -1 for the text's end.
int Weight(int c, bool ignoreCase) {
  if (c < 0)
    return c;
  return ignoreCase ? std::tolower(c) : c;
}

int Sign(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Two names, each followed by its next byte (`nextA`, `nextB`, -1 for the
// end), compared as the texts they begin; 0 when the names are the same.
int CompareNames(const std::string& a, int nextA, const std::string& b, int nextB, bool ignoreCase) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int c = Sign(Weight(static_cast<unsigned char>(a[i]), ignoreCase),
                       Weight(static_cast<unsigned char>(b[i]), ignoreCase));
    if (c != 0)
      return c;
  }
  if (a.size() == b.size())
    return 0;
  if (a.size() < b.size())
    return Sign(Weight(nextA, ignoreCase), Weight(static_cast<unsigned char>(b[n]), ignoreCase));
  return Sign(Weight(static_cast<unsigned char>(a[n]), ignoreCase), Weight(nextB, ignoreCase));
}

// Two key texts compared as they stand quoted in path texts.
int CompareQuoted(const std::string& a, const std::string& b, bool ignoreCase) {
  // The bytes of a quoted text after its opening quote.
  struct TReader {
    const std::string& text;
    size_t at;
    bool escaped; // the backslash before text[at] is read
    int Next() {
      if (at >= text.size())
        return at++ == text.size() ? '"' : -1;
      const char c = text[at];
      if ((c == '"' || c == '\\') && !escaped) {
        escaped = true;
        return '\\';
      }
      escaped = false;
      ++at;
      return static_cast<unsigned char>(c);
    }
  };
  TReader ra{a, 0, false};
  TReader rb{b, 0, false};
  for (;;) {
    const int ca = ra.Next();
    const int cb = rb.Next();
    const int c = Sign(Weight(ca, ignoreCase), Weight(cb, ignoreCase));
    if (c != 0 || ca < 0)
      return c;
  }
}

typedef std::vector<std::pair<std::string, TCIMValue>> TKeys;

TKeys KeysOf(const TCIMReference& reference) {
  TKeys keys;
  keys.reserve(reference.GetKeyCount());
  reference.EnumerateKeyBindings([&](std::pair<std::string, TCIMValue> key) {
    keys.push_back(std::move(key));
    return true;
  });
  return keys;
}

// The path texts compared, each followed by `next`: -1 where the text ends,
// ')' inside another reference's key.
int ComparePaths(const TCIMReference& a, const TCIMReference& b, int next, bool ignoreCase) {
  const TKeys keysA = KeysOf(a);
  const TKeys keysB = KeysOf(b);
  int c = CompareNames(a.GetClassName(), keysA.empty() ? next : '.', b.GetClassName(), keysB.empty() ? next : '.',
                       ignoreCase);
  for (size_t i = 0; c == 0 && i < keysA.size() && i < keysB.size(); ++i) {
    const TCIMValue& va = keysA[i].second;
    const TCIMValue& vb = keysB[i].second;
    c = CompareNames(keysA[i].first, '=', keysB[i].first, '=', ignoreCase);
    if (c != 0 || SameText(va, vb))
      continue;
    if (HoldsReference(va) != HoldsReference(vb))
      c = Sign(HoldsReference(va) ? '(' : '"', HoldsReference(vb) ? '(' : '"');
    else if (HoldsReference(va))
      c = ComparePaths(static_cast<TCIMReference>(va), static_cast<TCIMReference>(vb), ')', ignoreCase);
    else
      c = CompareQuoted(va.ToString(10), vb.ToString(10), ignoreCase);
  }
  if (c != 0 || keysA.size() == keysB.size())
    return c;
  // One has more keys: there a separator, where the other ends.
  return keysA.size() < keysB.size() ? Sign(Weight(next, ignoreCase), ',') : Sign(',', Weight(next, ignoreCase));
}

bool SameTextAt(const TCIMValue& a, const TCIMValue& b, unsigned int depth) {
  if (!HoldsReference(a) || !HoldsReference(b))
    return !HoldsReference(a) && !HoldsReference(b) && a == b;
  if (depth >= TCIMReference::kMaxPathDepth)
    return false;
  const TCIMReference ra = static_cast<TCIMReference>(a);
  const TCIMReference rb = static_cast<TCIMReference>(b);
  if (ra.GetClassName() != rb.GetClassName() || ra.GetKeyCount() != rb.GetKeyCount())
    return false;
  bool same = true;
  ra.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
    same = rb.HasKey(name) && SameTextAt(value, rb.GetKeyValue(name), depth + 1);
    return same;
  });
  return same;
}

} // namespace

bool HoldsReference(const TCIMValue& value) {
  return !value.IsNull() && !value.IsArray() && value.GetType().GetCode() == TCIMValue::TCIMType::eReference;
}

bool AppendPathHead(const TCIMReference& reference, std::string& out, size_t room) {
  TPathWriter writer(&out, room);
  return writer.AddPath(reference);
}

std::string PathText(const TCIMReference& reference) {
  std::string text;
  if (AppendPathHead(reference, text, kShortPath))
    return text;
  TPathWriter counter(nullptr, std::numeric_limits<size_t>::max());
  counter.AddPath(reference);
  text.clear();
  text.shrink_to_fit();
  text.reserve(counter.Size());
  AppendPathHead(reference, text, counter.Size());
  return text;
}

bool SameText(const TCIMValue& a, const TCIMValue& b) { return SameTextAt(a, b, 0); }

int ComparePathTexts(const TCIMReference& a, const TCIMReference& b, bool ignoreCase) {
  return ComparePaths(a, b, -1, ignoreCase);
}

} // namespace report
} // namespace NQORVTAVIX20
