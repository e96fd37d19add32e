#include <report/ReportParameters.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>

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

struct TSortKey {
  int category = kMissing;
  bool boolean = false;
  long double number = 0; // exact for every 64-bit integer and every double
  bool nan = false;       // NaN orders after every other number
  bool interval = false;  // intervals order before time stamps
  int64_t micros = 0;
  std::string text;
  std::vector<TSortKey> elements;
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

TSortKey ScalarKey(const TCIMValue& value) {
  TSortKey key;
  if (value.IsNull())
    return key;
  typedef TCIMValue::TCIMType T;
  switch (value.GetType().GetElementCode()) {
  case T::eBoolean:
    key.category = kBoolean;
    key.boolean = static_cast<bool>(value);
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
      key.nan = true;
    else
      key.number = static_cast<long double>(d);
    break;
  }
  case T::eDateTime: {
    const TCIMDateTime dt = static_cast<TCIMDateTime>(value);
    key.category = kDateTime;
    key.interval = dt.IsInterval();
    key.micros = dt.ToMicroseconds(); // the UTC instant of a time stamp
    break;
  }
  case T::eString: {
    const std::string text = static_cast<std::string>(value);
    if (ParseWholeNumber(text, key.number)) {
      key.category = kNumber;
    } else {
      key.category = kText;
      key.text = text;
    }
    break;
  }
  default: // char16, references and anything else by their text
    key.category = kText;
    key.text = value.ToString(10);
    break;
  }
  return key;
}

TSortKey ValueKey(const TCIMValue& value) {
  if (value.IsNull() || !value.IsArray())
    return ScalarKey(value);
  TSortKey key;
  key.category = kArray;
  for (const TCIMValue& element : value.GetArrayElements())
    key.elements.push_back(ScalarKey(element));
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

int CompareText(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase)
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class V> int Three(const V& a, const V& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A total preorder over keys of non-missing values (missing ones inside
// arrays order last among the elements).
int CompareKeys(const TSortKey& a, const TSortKey& b, bool ignoreCase) {
  if (a.category != b.category)
    return a.category < b.category ? -1 : 1;
  switch (a.category) {
  case kBoolean:
    return Three(a.boolean, b.boolean);
  case kNumber:
    if (a.nan || b.nan)
      return a.nan == b.nan ? 0 : (a.nan ? 1 : -1);
    return Three(a.number, b.number);
  case kDateTime:
    if (a.interval != b.interval)
      return a.interval ? -1 : 1;
    return Three(a.micros, b.micros);
  case kText:
    return CompareText(a.text, b.text, ignoreCase);
  case kArray: {
    const size_t n = std::min(a.elements.size(), b.elements.size());
    for (size_t i = 0; i < n; ++i) {
      const int c = CompareKeys(a.elements[i], b.elements[i], ignoreCase);
      if (c != 0)
        return c;
    }
    return Three(a.elements.size(), b.elements.size());
  }
  default:
    return 0;
  }
}

typedef std::vector<TSortKey> TKeyRow;

TKeyRow KeysOf(const std::vector<TReportParameters::TInstanceSorter::TPropertyInfo>& properties,
               const boost::shared_ptr<ICIMInstance>& instance) {
  TKeyRow keys;
  keys.reserve(properties.size());
  for (const auto& info : properties)
    keys.push_back(PropertyKey(instance, info.fName));
  return keys;
}

bool Less(const std::vector<TReportParameters::TInstanceSorter::TPropertyInfo>& properties, const TKeyRow& a,
          const TKeyRow& b) {
  for (size_t i = 0; i < properties.size(); ++i) {
    const TSortKey& ka = a[i];
    const TSortKey& kb = b[i];
    const bool missingA = ka.category == kMissing;
    const bool missingB = kb.category == kMissing;
    if (missingA || missingB) {
      if (missingA == missingB)
        continue;
      return missingB; // the value goes before the missing one
    }
    int c = CompareKeys(ka, kb, properties[i].fIgnoreCase);
    if (properties[i].fDescending)
      c = -c;
    if (c != 0)
      return c < 0;
  }
  return false;
}

} // namespace

bool TReportParameters::TInstanceSorter::operator()(const boost::shared_ptr<ICIMInstance>& a,
                                                    const boost::shared_ptr<ICIMInstance>& b) const {
  if (fProperties.empty())
    return false;
  return Less(fProperties, KeysOf(fProperties, a), KeysOf(fProperties, b));
}

void TReportParameters::TInstanceSorter::Sort(std::vector<boost::shared_ptr<ICIMInstance>>& instances) const {
  if (fProperties.empty() || instances.size() < 2)
    return;
  std::vector<TKeyRow> keys;
  keys.reserve(instances.size());
  for (const auto& instance : instances)
    keys.push_back(KeysOf(fProperties, instance));
  std::vector<size_t> order(instances.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Less(fProperties, keys[a], keys[b]); });
  std::vector<boost::shared_ptr<ICIMInstance>> sorted;
  sorted.reserve(instances.size());
  for (size_t i : order)
    sorted.push_back(instances[i]);
  instances.swap(sorted);
}

} // namespace NQORVTAVIX20
