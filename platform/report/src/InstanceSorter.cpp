#include <report/ReportParameters.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>
#include "PathText.h"

namespace NQORVTAVIX20 {

int TReportParameters::ConvertPercent(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  int value = 0;
  bool digits = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    digits = true;
    // Held to 100 while reading, so a long number cannot overflow.
    value = std::min(100, value * 10 + (text[i] - '0'));
  }
  return digits ? value : 0;
}

namespace {

// The ordering value of one property of one instance. Categories come in
// this order; kMissing (no property, or a null value) is placed last by
// the caller whatever the direction.
enum ECategory { kBoolean = 0, kNumber = 1, kDateTime = 2, kText = 3, kArray = 4, kMissing = 5 };

// A sort is given many instances, and holds a key of each of their
// properties it orders by: a key is a number and a category, its text or
// its elements kept beside it (TKeyTable).
struct TSortKey {
  long double number = 0; // exact for every 64-bit integer and every double; a date-time's microseconds
  size_t item = 0;        // where a text key's text, an array key's elements are
  uint8_t category = kMissing;
  // A boolean's value; a NaN (after every other number); an interval
  // (before time stamps); a long text, kept by its head (TLongText).
  bool flag = false;
};

// A text key longer than this keeps its first kTextHead bytes and its
// value, which shares what the model holds: a sort of many instances that
// name one instance of a long key would hold that key again for each.
const size_t kTextHead = 256;

struct TLongText {
  std::string head;
  TCIMValue value; // whose ToString(10) is the text
};

// A text of an optional sign and 1 to 20 decimal digits that fits 64 bits.
bool ParseWholeNumber(const std::string& text, long double& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || text.size() - i > 20)
    return false;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return false;
    const unsigned long long digit = static_cast<unsigned long long>(c - '0');
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  if (negative && magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL)
    return false;
  out = negative ? -static_cast<long double>(magnitude) : static_cast<long double>(magnitude);
  return true;
}

// The first `n` bytes of a and b (both that long at least) compared.
int CompareBytes(const std::string& a, const std::string& b, size_t n, bool ignoreCase) {
  if (!ignoreCase) {
    const int c = a.compare(0, n, b, 0, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  return 0;
}

int CompareText(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase)
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const int c = CompareBytes(a, b, std::min(a.size(), b.size()), ignoreCase);
  if (c != 0)
    return c;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class V> int Three(const V& a, const V& b) { return a < b ? -1 : (b < a ? 1 : 0); }

typedef std::vector<TReportParameters::TInstanceSorter::TPropertyInfo> TPropertyList;

// The keys of instances, a row of one key per property for each, in one
// array: a row costs no allocation of its own, and a key holds no more
// than its number; the texts and array elements keys order by are kept
// once, beside them.
class TKeyTable {
public:
  explicit TKeyTable(const TPropertyList& properties) : fProperties(properties) {}

  void Reserve(size_t rows) { fKeys.reserve(rows * fProperties.size()); }
  void AddRow(const boost::shared_ptr<ICIMInstance>& instance) {
    for (const auto& info : fProperties)
      fKeys.push_back(PropertyKey(instance, info.fName));
  }

  // Whether row a goes before row b.
  bool Less(size_t a, size_t b) const {
    const size_t width = fProperties.size();
    for (size_t i = 0; i < width; ++i) {
      const TSortKey& ka = fKeys[a * width + i];
      const TSortKey& kb = fKeys[b * width + i];
      const bool missingA = ka.category == kMissing;
      const bool missingB = kb.category == kMissing;
      if (missingA || missingB) {
        if (missingA == missingB)
          continue;
        return missingB; // the value goes before the missing one
      }
      int c = Compare(ka, kb, fProperties[i].fIgnoreCase);
      if (fProperties[i].fDescending)
        c = -c;
      if (c != 0)
        return c < 0;
    }
    return false;
  }

private:
  // The key of `text`, the text of `value`.
  TSortKey Text(std::string text, const TCIMValue& value) {
    TSortKey key;
    key.category = kText;
    if (text.size() > kTextHead) {
      key.flag = true;
      key.item = fLongTexts.size();
      text.resize(kTextHead);
      text.shrink_to_fit();
      fLongTexts.push_back(TLongText{std::move(text), value});
      return key;
    }
    key.item = fTexts.size();
    fTexts.push_back(std::move(text));
    return key;
  }

  const std::string& Kept(const TSortKey& key) const { return key.flag ? fLongTexts[key.item].head : fTexts[key.item]; }

  // Texts compare by their bytes; a long one's head is enough where it
  // differs from the other text, or where the other ends inside it.
  int CompareTexts(const TSortKey& a, const TSortKey& b, bool ignoreCase) const {
    if (!a.flag && !b.flag)
      return CompareText(fTexts[a.item], fTexts[b.item], ignoreCase);
    const std::string& ka = Kept(a);
    const std::string& kb = Kept(b);
    const size_t n = std::min(ka.size(), kb.size());
    const int c = CompareBytes(ka, kb, n, ignoreCase);
    if (c != 0)
      return c;
    if (!a.flag)
      return -1; // a ended within b's head
    if (!b.flag)
      return 1;
    const TCIMValue& va = fLongTexts[a.item].value;
    const TCIMValue& vb = fLongTexts[b.item].value;
    if (report::SameText(va, vb))
      return 0;
    if (report::HoldsReference(va) && report::HoldsReference(vb))
      return report::ComparePathTexts(static_cast<TCIMReference>(va), static_cast<TCIMReference>(vb), ignoreCase);
    // Two long strings that differ beyond their heads: made for the comparison.
    return CompareText(va.ToString(10), vb.ToString(10), ignoreCase);
  }

  TSortKey ScalarKey(const TCIMValue& value) {
    TSortKey key;
    if (value.IsNull())
      return key;
    typedef TCIMValue::TCIMType T;
    switch (value.GetType().GetElementCode()) {
    case T::eBoolean:
      key.category = kBoolean;
      key.flag = static_cast<bool>(value);
      break;
    case T::eUint8:
    case T::eUint16:
    case T::eUint32:
    case T::eUint64:
      key.category = kNumber;
      key.number = static_cast<long double>(static_cast<unsigned long long>(value));
      break;
    case T::eSint8:
    case T::eSint16:
    case T::eSint32:
    case T::eSint64:
      key.category = kNumber;
      key.number = static_cast<long double>(static_cast<long long>(value));
      break;
    case T::eReal32:
    case T::eReal64: {
      key.category = kNumber;
      const double d = static_cast<double>(value);
      if (std::isnan(d))
        key.flag = true;
      else
        key.number = static_cast<long double>(d);
      break;
    }
    case T::eDateTime: {
      const TCIMDateTime dt = static_cast<TCIMDateTime>(value);
      key.category = kDateTime;
      key.flag = dt.IsInterval();
      key.number = static_cast<long double>(dt.ToMicroseconds()); // the UTC instant of a time stamp
      break;
    }
    case T::eString: {
      // A long text by its head, read where the value holds it; a byte past
      // the head tells it from one of just that length.
      const std::string_view bytes = value.GetStringBytes();
      std::string text(bytes.substr(0, kTextHead + 1));
      if (text.size() == bytes.size() && ParseWholeNumber(text, key.number))
        key.category = kNumber;
      else
        key = Text(std::move(text), value);
      break;
    }
    case T::eReference: {
      // A byte past the head tells a long path text from one of just that length.
      std::string head;
      report::AppendPathHead(static_cast<TCIMReference>(value), head, kTextHead + 1);
      key = Text(std::move(head), value);
      break;
    }
    default: // char16 and anything else by their text
      key = Text(value.ToString(10), value);
      break;
    }
    return key;
  }

  TSortKey ValueKey(const TCIMValue& value) {
    if (value.IsNull() || !value.IsArray())
      return ScalarKey(value);
    TSortKey key;
    key.category = kArray;
    key.item = fArrays.size();
    std::vector<TSortKey> elements;
    for (const TCIMValue& element : value.GetArrayElements())
      elements.push_back(ScalarKey(element));
    fArrays.push_back(std::move(elements));
    return key;
  }

  TSortKey PropertyKey(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name) {
    if (!instance)
      return TSortKey();
    try {
      boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name);
      if (!property)
        return TSortKey();
      return ValueKey(property->GetValue());
    } catch (const TTAVIXException&) {
      // A property that cannot be read orders as a missing one.
      return TSortKey();
    }
  }

  // A total preorder over keys of non-missing values (missing ones inside
  // arrays order last among the elements).
  int Compare(const TSortKey& a, const TSortKey& b, bool ignoreCase) const {
    if (a.category != b.category)
      return a.category < b.category ? -1 : 1;
    switch (a.category) {
    case kBoolean:
      return Three(a.flag, b.flag);
    case kNumber:
      if (a.flag || b.flag)
        return a.flag == b.flag ? 0 : (a.flag ? 1 : -1);
      return Three(a.number, b.number);
    case kDateTime:
      if (a.flag != b.flag)
        return a.flag ? -1 : 1;
      return Three(a.number, b.number);
    case kText:
      return CompareTexts(a, b, ignoreCase);
    case kArray: {
      const std::vector<TSortKey>& ea = fArrays[a.item];
      const std::vector<TSortKey>& eb = fArrays[b.item];
      const size_t n = std::min(ea.size(), eb.size());
      for (size_t i = 0; i < n; ++i) {
        const int c = Compare(ea[i], eb[i], ignoreCase);
        if (c != 0)
          return c;
      }
      return Three(ea.size(), eb.size());
    }
    default:
      return 0;
    }
  }

  const TPropertyList& fProperties;
  std::vector<TSortKey> fKeys;
  std::vector<std::string> fTexts;
  std::vector<TLongText> fLongTexts;
  std::vector<std::vector<TSortKey>> fArrays;
};

} // namespace

bool TReportParameters::TInstanceSorter::operator()(const boost::shared_ptr<ICIMInstance>& a,
                                                    const boost::shared_ptr<ICIMInstance>& b) const {
  if (fProperties.empty())
    return false;
  TKeyTable keys(fProperties);
  keys.Reserve(2);
  keys.AddRow(a);
  keys.AddRow(b);
  return keys.Less(0, 1);
}

void TReportParameters::TInstanceSorter::Sort(std::vector<boost::shared_ptr<ICIMInstance>>& instances) const {
  if (fProperties.empty() || instances.size() < 2)
    return;
  TKeyTable keys(fProperties);
  keys.Reserve(instances.size());
  for (const auto& instance : instances)
    keys.AddRow(instance);
  std::vector<size_t> order(instances.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys.Less(a, b); });
  // Place i takes the instance at order[i]: each cycle of the permutation
  // is walked once, marking each place done (order[j] = j), so no second
  // list of the instances is needed.
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i)
      continue;
    boost::shared_ptr<ICIMInstance> first = std::move(instances[i]);
    size_t j = i;
    while (order[j] != i) {
      const size_t next = order[j];
      instances[j] = std::move(instances[next]);
      order[j] = j;
      j = next;
    }
    instances[j] = std::move(first);
    order[j] = j;
  }
}

} // namespace NQORVTAVIX20
