#include <tavixcore/CIMValue.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>

#include "Utf8.h"

namespace NQORVTAVIX20 {

// An integer as sign and magnitude, so every pair of integer types compares
// without overflow.
struct TCIMValueInteger {
  bool fNegative;
  uint64_t fMagnitude;
};

typedef TCIMValue::TCIMType TType;

// The payload of the kinds that do not fit the scalar union. It is shared
// between copies and never changed while shared (SetReferencedClass copies it
// first), so copying a value costs one atomic increment. Nested in an
// exported class, it is hidden by name: only this file makes and reads it.
struct __attribute__((visibility("hidden"))) TCIMValue::TData {
  TData() : fRefs(0) {}
  virtual ~TData() {}
  virtual TData* Clone() const = 0;
  std::atomic<int> fRefs;
};

void intrusive_ptr_add_ref(TCIMValue::TData* data) { data->fRefs.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(TCIMValue::TData* data) {
  if (data->fRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete data;
}

namespace {

struct TStringData : TCIMValue::TData {
  explicit TStringData(std::string text) : fText(std::move(text)) {}
  TData* Clone() const override { return new TStringData(fText); }
  std::string fText;
};

struct TDateTimeData : TCIMValue::TData {
  explicit TDateTimeData(const TCIMDateTime& dt) : fDateTime(dt) {}
  TData* Clone() const override { return new TDateTimeData(fDateTime); }
  TCIMDateTime fDateTime;
};

struct TReferenceData : TCIMValue::TData {
  TReferenceData() {}
  explicit TReferenceData(const TCIMReference& ref) : fReference(ref) {}
  TData* Clone() const override {
    TReferenceData* copy = new TReferenceData(fReference);
    copy->fClass = fClass;
    return copy;
  }
  TCIMReference fReference;
  boost::shared_ptr<ICIMClass> fClass;
};

struct TArrayData : TCIMValue::TData {
  TData* Clone() const override {
    TArrayData* copy = new TArrayData;
    copy->fElements = fElements;
    copy->fClass = fClass;
    return copy;
  }
  std::vector<TCIMValue> fElements;
  boost::shared_ptr<ICIMClass> fClass; // reference arrays only
};

[[noreturn]] void ThrowFailed() { throw TTAVIXException(TTAVIXStatusCode::eStatusFailed); }

bool IsUnsignedCode(int code) {
  return code == TType::eUint8 || code == TType::eUint16 || code == TType::eUint32 || code == TType::eUint64;
}
bool IsSignedCode(int code) {
  return code == TType::eSint8 || code == TType::eSint16 || code == TType::eSint32 || code == TType::eSint64;
}
bool IsIntegerCode(int code) { return IsUnsignedCode(code) || IsSignedCode(code); }
bool IsRealCode(int code) { return code == TType::eReal32 || code == TType::eReal64; }
bool IsScalarCode(int code) { return code >= TType::eBoolean && code <= TType::eReference; }

// The range of each integer type, as a signed low end and an unsigned high end.
void IntegerRange(int code, int64_t& lo, uint64_t& hi) {
  switch (code) {
  case TType::eUint8:
    lo = 0;
    hi = 0xFF;
    break;
  case TType::eSint8:
    lo = -128;
    hi = 127;
    break;
  case TType::eUint16:
    lo = 0;
    hi = 0xFFFF;
    break;
  case TType::eSint16:
    lo = -32768;
    hi = 32767;
    break;
  case TType::eUint32:
    lo = 0;
    hi = 0xFFFFFFFFu;
    break;
  case TType::eSint32:
    lo = std::numeric_limits<int32_t>::min();
    hi = 0x7FFFFFFF;
    break;
  case TType::eUint64:
    lo = 0;
    hi = std::numeric_limits<uint64_t>::max();
    break;
  case TType::eSint64:
    lo = std::numeric_limits<int64_t>::min();
    hi = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    break;
  default:
    ThrowFailed();
  }
}

bool Fits(const TCIMValueInteger& v, int code) {
  int64_t lo;
  uint64_t hi;
  IntegerRange(code, lo, hi);
  if (!v.fNegative)
    return v.fMagnitude <= hi;
  // Magnitude of lo without overflowing on int64 min.
  const uint64_t loMagnitude = static_cast<uint64_t>(-(lo + 1)) + 1;
  return lo < 0 && v.fMagnitude <= loMagnitude;
}

TCIMValueInteger MakeSigned(int64_t v) {
  TCIMValueInteger r;
  r.fNegative = v < 0;
  r.fMagnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  return r;
}

TCIMValueInteger MakeUnsigned(uint64_t v) {
  TCIMValueInteger r;
  r.fNegative = false;
  r.fMagnitude = v;
  return r;
}

int64_t SignedOf(const TCIMValueInteger& v) {
  return v.fNegative ? -static_cast<int64_t>(v.fMagnitude - 1) - 1 : static_cast<int64_t>(v.fMagnitude);
}

// Integer text: optional sign, then decimal digits or 0x/0X and hex digits.
bool ParseInteger(const std::string& text, TCIMValueInteger& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  out.fNegative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    out.fNegative = *p == '-';
    ++p;
  }
  int base = 10;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p == end || *p == '-' || *p == '+')
    return false;
  std::from_chars_result r = std::from_chars(p, end, out.fMagnitude, base);
  if (r.ec != std::errc() || r.ptr != end)
    return false;
  if (out.fMagnitude == 0)
    out.fNegative = false; // "-0" is 0
  return true;
}

template <class T> bool ParseReal(const std::string& text, T& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (p < end && *p == '+') {
    ++p;
    if (p == end || *p == '-')
      return false; // from_chars takes "-" itself, never "+"
  }
  std::from_chars_result r = std::from_chars(p, end, out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == end;
}

// Exactly one UTF-8 encoded unit of at most 16 bits.
bool ParseChar16(const std::string& text, char16_t& out) {
  const size_t n = text.size();
  if (n == 0)
    return false;
  const unsigned char b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) {
    if (n != 1)
      return false;
    out = b0;
    return true;
  }
  auto cont = [&](size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80
               ? static_cast<unsigned>(static_cast<unsigned char>(text[i]) & 0x3F)
               : 0x100u;
  };
  if ((b0 & 0xE0) == 0xC0) {
    if (n != 2)
      return false;
    const unsigned c1 = cont(1);
    const unsigned u = ((b0 & 0x1Fu) << 6) | c1;
    if (c1 > 0x3F || u < 0x80)
      return false;
    out = static_cast<char16_t>(u);
    return true;
  }
  if ((b0 & 0xF0) == 0xE0) {
    if (n != 3)
      return false;
    const unsigned c1 = cont(1), c2 = cont(2);
    const unsigned u = ((b0 & 0x0Fu) << 12) | (c1 << 6) | c2;
    if (c1 > 0x3F || c2 > 0x3F || u < 0x800)
      return false;
    out = static_cast<char16_t>(u);
    return true;
  }
  return false;
}

template <class T> std::string IntegerText(T v, int radix) {
  char buf[72];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, radix);
  return std::string(buf, r.ptr);
}

template <class T> std::string RealText(T v) {
  // Shortest text that reads back to the same bits.
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const char* const kTypeNames[] = {"none",   "boolean", "uint8",  "sint8",  "uint16", "sint16", "uint32",   "sint32",
                                  "uint64", "sint64",  "real32", "real64", "char16", "string", "datetime", "reference"};

} // namespace

// ---------------------------------------------------------------- TCIMType

TType::TCIMType(const std::string& name) : fCode(eNone) {
  for (int code = eNone; code <= eReference; ++code)
    if (name == kTypeNames[code]) {
      fCode = code;
      return;
    }
  ThrowFailed();
}

std::string TType::ToString() const {
  const int element = GetElementCode();
  if (element < eNone || element > eReference)
    return "unknown";
  return kTypeNames[element];
}

std::ostream& operator<<(std::ostream& os, const TCIMValue::TCIMType& type) { return os << type.ToString(); }

// ---------------------------------------------------------------- construction

TCIMValue::TCIMValue() : fType(TType::eNone), fNull(true), fMaxSize(0) { fScalar.fUnsigned = 0; }

#define TAVIX_UNSIGNED_CTOR(T, CODE)                                                                                   \
  TCIMValue::TCIMValue(T v) : fType(CODE), fNull(false), fMaxSize(0) { fScalar.fUnsigned = static_cast<uint64_t>(v); }
#define TAVIX_SIGNED_CTOR(T, CODE)                                                                                     \
  TCIMValue::TCIMValue(T v) : fType(CODE), fNull(false), fMaxSize(0) { fScalar.fSigned = static_cast<int64_t>(v); }
TAVIX_UNSIGNED_CTOR(unsigned char, TType::eUint8)
TAVIX_SIGNED_CTOR(char, TType::eSint8)
TAVIX_SIGNED_CTOR(signed char, TType::eSint8)
TAVIX_UNSIGNED_CTOR(unsigned short, TType::eUint16)
TAVIX_SIGNED_CTOR(short, TType::eSint16)
TAVIX_UNSIGNED_CTOR(unsigned int, TType::eUint32)
TAVIX_SIGNED_CTOR(int, TType::eSint32)
TAVIX_UNSIGNED_CTOR(unsigned long, TType::eUint64)
TAVIX_UNSIGNED_CTOR(unsigned long long, TType::eUint64)
TAVIX_SIGNED_CTOR(long, TType::eSint64)
TAVIX_SIGNED_CTOR(long long, TType::eSint64)
#undef TAVIX_UNSIGNED_CTOR
#undef TAVIX_SIGNED_CTOR

TCIMValue::TCIMValue(bool v) : fType(TType::eBoolean), fNull(false), fMaxSize(0) {
  fScalar.fUnsigned = 0;
  fScalar.fBoolean = v;
}

TCIMValue::TCIMValue(float v) : fType(TType::eReal32), fNull(false), fMaxSize(0) { fScalar.fReal = v; }

TCIMValue::TCIMValue(double v) : fType(TType::eReal64), fNull(false), fMaxSize(0) { fScalar.fReal = v; }

TCIMValue::TCIMValue(char16_t v) : fType(TType::eChar16), fNull(false), fMaxSize(0) {
  fScalar.fUnsigned = 0;
  fScalar.fChar16 = v;
}

TCIMValue::TCIMValue(const char* v) : fType(TType::eString), fNull(v == nullptr), fMaxSize(0) {
  // A null C string makes a null string rather than a crash.
  fScalar.fUnsigned = 0;
  if (v)
    fData = new TStringData(Utf8Text(v));
}

// Here a device's bytes become the model's UTF-8 text.
TCIMValue::TCIMValue(const std::string& v)
    : fType(TType::eString), fNull(false), fMaxSize(0), fData(new TStringData(Utf8Text(v))) {
  fScalar.fUnsigned = 0;
}

TCIMValue TCIMValue::StoredString(const std::string& text) {
  TCIMValue v;
  v.fType = TType(TType::eString);
  v.fNull = false;
  v.fData = new TStringData(text);
  return v;
}

TCIMValue::TCIMValue(const TCIMDateTime& v)
    : fType(TType::eDateTime), fNull(false), fMaxSize(0), fData(new TDateTimeData(v)) {
  fScalar.fUnsigned = 0;
}

TCIMValue::TCIMValue(const TCIMReference& v)
    : fType(TType::eReference), fNull(false), fMaxSize(0), fData(new TReferenceData(v)) {
  fScalar.fUnsigned = 0;
}

TCIMValue::TCIMValue(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements) : TCIMValue() {
  Set(type, maxSize, elements);
}

TCIMValue::TCIMValue(const TCIMValue&) = default;
TCIMValue& TCIMValue::operator=(const TCIMValue&) = default;
TCIMValue::~TCIMValue() {}

TCIMValue::TCIMValue(TCIMValue&& other) noexcept
    : fType(other.fType), fNull(other.fNull), fMaxSize(other.fMaxSize), fScalar(other.fScalar),
      fData(std::move(other.fData)) {
  // The moved-from value stays usable: a null of no type.
  other.fType = TCIMType(TType::eNone);
  other.fNull = true;
  other.fMaxSize = 0;
}

TCIMValue& TCIMValue::operator=(TCIMValue&& other) noexcept {
  fType = other.fType;
  fNull = other.fNull;
  fMaxSize = other.fMaxSize;
  fScalar = other.fScalar;
  if (this != &other) {
    fData = std::move(other.fData);
    other.fType = TCIMType(TType::eNone);
    other.fNull = true;
    other.fMaxSize = 0;
  }
  return *this;
}

TCIMValue TCIMValue::Null(const TCIMType& type) {
  TCIMValue v;
  v.MakeNull(type.GetElementCode(), type.IsArray(), 0);
  return v;
}

TCIMValue TCIMValue::NullReference(const boost::shared_ptr<ICIMClass>& referencedClass, bool isArray) {
  TCIMValue v = Null(TCIMType(isArray ? TType::eReference | TType::eArrayFlag : TType::eReference));
  v.SetReferencedClass(referencedClass);
  return v;
}

void TCIMValue::SetNullValue(const TCIMType& type) { SetNullValue(type, 0); }

void TCIMValue::SetNullValue(const TCIMType& type, unsigned int maxSize) {
  // The counterpart of Set: always an array, whichever code is given.
  MakeNull(type.GetElementCode(), true, maxSize);
}

void TCIMValue::MakeNull(int element, bool isArray, unsigned int maxSize) {
  if (element < TType::eNone || element > TType::eReference)
    ThrowFailed();
  const bool array = isArray && element != TType::eNone;
  const boost::shared_ptr<ICIMClass> cls =
      element == TType::eReference ? GetReferencedClass() : boost::shared_ptr<ICIMClass>();
  fType = TCIMType(array ? element | TType::eArrayFlag : element);
  fNull = true;
  fMaxSize = array ? maxSize : 0;
  fScalar.fUnsigned = 0;
  fData.reset();
  if (cls)
    SetReferencedClass(cls);
}

void TCIMValue::Set(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements) {
  const int element = type.GetElementCode();
  if (!IsScalarCode(element))
    ThrowFailed();
  boost::intrusive_ptr<TArrayData> data(new TArrayData);
  data->fElements.reserve(elements.size());
  for (const TCIMValue& e : elements) {
    if (e.IsArray())
      ThrowFailed(); // arrays do not nest
    data->fElements.push_back(e.ConvertTo(TCIMType(element)));
  }
  if (element == TType::eReference)
    data->fClass = GetReferencedClass();
  // Only now, with every element converted, does this value change.
  fType = TCIMType(element | TType::eArrayFlag);
  fNull = false;
  fMaxSize = maxSize;
  fScalar.fUnsigned = 0;
  fData = data;
}

// ---------------------------------------------------------------- queries

size_t TCIMValue::GetArraySize() const {
  if (fNull || !IsArray() || !fData)
    return 0;
  return static_cast<const TArrayData*>(fData.get())->fElements.size();
}

const std::vector<TCIMValue>& TCIMValue::GetArrayElements() const {
  if (fNull || !IsArray() || !fData)
    ThrowFailed();
  return static_cast<const TArrayData*>(fData.get())->fElements;
}

boost::shared_ptr<ICIMClass> TCIMValue::GetReferencedClass() const {
  if (fType.GetElementCode() != TType::eReference || !fData)
    return {};
  if (IsArray()) {
    const TArrayData* data = static_cast<const TArrayData*>(fData.get());
    if (data->fClass)
      return data->fClass;
    for (const TCIMValue& e : data->fElements)
      if (!e.IsNull())
        return e.GetReferencedClass();
    return {};
  }
  const TReferenceData* data = static_cast<const TReferenceData*>(fData.get());
  if (data->fClass)
    return data->fClass;
  if (fNull || !data->fReference.GetNamespace())
    return {};
  try {
    return data->fReference.GetClass();
  } catch (const TTAVIXException&) {
    return {}; // the namespace does not know the class: not bound
  }
}

void TCIMValue::SetReferencedClass(const boost::shared_ptr<ICIMClass>& cls) {
  if (fType.GetElementCode() != TType::eReference)
    ThrowFailed();
  if (!fData) {
    if (IsArray())
      fData = new TArrayData;
    else
      fData = new TReferenceData;
  } else if (fData->fRefs.load(std::memory_order_acquire) > 1) {
    fData = fData->Clone(); // copy on write
  }
  if (IsArray())
    static_cast<TArrayData*>(fData.get())->fClass = cls;
  else
    static_cast<TReferenceData*>(fData.get())->fClass = cls;
}

// ---------------------------------------------------------------- text

TCIMValue TCIMValue::MakeInteger(int code, const TCIMValueInteger& v) {
  if (!Fits(v, code))
    ThrowFailed();
  TCIMValue result;
  result.fType = TCIMType(code);
  result.fNull = false;
  if (IsUnsignedCode(code))
    result.fScalar.fUnsigned = v.fMagnitude;
  else
    result.fScalar.fSigned = SignedOf(v);
  return result;
}

std::string TCIMValue::ToString(int radix) const {
  if (radix != 10 && radix != 16)
    ThrowFailed();
  if (fNull)
    return std::string();
  if (IsArray()) {
    std::string text;
    const std::vector<TCIMValue>& elements = static_cast<const TArrayData*>(fData.get())->fElements;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i)
        text += ',';
      text += elements[i].ToString(radix);
    }
    return text;
  }
  const int code = fType.GetCode();
  if (IsUnsignedCode(code))
    return IntegerText(fScalar.fUnsigned, radix);
  if (IsSignedCode(code))
    return IntegerText(fScalar.fSigned, radix);
  switch (code) {
  case TType::eBoolean:
    return fScalar.fBoolean ? "true" : "false";
  case TType::eReal32:
    return RealText(static_cast<float>(fScalar.fReal));
  case TType::eReal64:
    return RealText(fScalar.fReal);
  case TType::eChar16: {
    std::string text;
    detail::AppendUtf8(text, fScalar.fChar16);
    return text;
  }
  case TType::eString:
    return static_cast<const TStringData*>(fData.get())->fText;
  case TType::eDateTime:
    return static_cast<const TDateTimeData*>(fData.get())->fDateTime.ToString();
  case TType::eReference:
    return static_cast<const TReferenceData*>(fData.get())->fReference.GetPath();
  default:
    return std::string();
  }
}

TCIMValue TCIMValue::FromString(const TCIMType& type, const std::string& text) {
  const int code = type.GetCode();
  if (IsIntegerCode(code)) {
    TCIMValueInteger v;
    if (!ParseInteger(text, v))
      ThrowFailed();
    return MakeInteger(code, v);
  }
  switch (code) {
  case TType::eBoolean: {
    // CIM-XML writes booleans in any case.
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (lower == "true")
      return TCIMValue(true);
    if (lower == "false")
      return TCIMValue(false);
    ThrowFailed();
  }
  case TType::eReal32: {
    float v;
    if (!ParseReal(text, v))
      ThrowFailed();
    return TCIMValue(v);
  }
  case TType::eReal64: {
    double v;
    if (!ParseReal(text, v))
      ThrowFailed();
    return TCIMValue(v);
  }
  case TType::eChar16: {
    char16_t v;
    if (!ParseChar16(text, v))
      ThrowFailed();
    return TCIMValue(v);
  }
  case TType::eString:
    return TCIMValue(text);
  case TType::eDateTime:
    try {
      return TCIMValue(TCIMDateTime(text));
    } catch (const TTAVIXException&) {
      ThrowFailed();
    }
  case TType::eReference:
    try {
      return TCIMValue(TCIMReference::ParsePath(text));
    } catch (const TTAVIXException&) {
      ThrowFailed();
    }
  default:
    ThrowFailed(); // none and arrays have no text form to read
  }
}

// ---------------------------------------------------------------- conversion

TCIMValue TCIMValue::ConvertTo(const TCIMType& type) const {
  const int element = type.GetElementCode();
  if (!IsScalarCode(element))
    ThrowFailed();
  const bool toArray = type.IsArray();
  if (fNull) {
    TCIMValue result = Null(type);
    if (toArray)
      result.fMaxSize = fMaxSize;
    if (element == TType::eReference && fType.GetElementCode() == TType::eReference) {
      boost::shared_ptr<ICIMClass> cls = GetReferencedClass();
      if (cls)
        result.SetReferencedClass(cls);
    }
    return result;
  }
  if (toArray != IsArray())
    ThrowFailed();
  if (toArray) {
    if (fType.GetElementCode() == element)
      return *this;
    return TCIMValue(TCIMType(element), fMaxSize, GetArrayElements());
  }
  const int code = fType.GetCode();
  if (code == element)
    return *this;
  if (code == TType::eString)
    return FromString(TCIMType(element), static_cast<const TStringData*>(fData.get())->fText);
  if (element == TType::eString)
    return TCIMValue(ToString(10));
  if (IsIntegerCode(code)) {
    const TCIMValueInteger v = IsUnsignedCode(code) ? MakeUnsigned(fScalar.fUnsigned) : MakeSigned(fScalar.fSigned);
    if (IsIntegerCode(element))
      return MakeInteger(element, v);
    if (element == TType::eReal32)
      return TCIMValue(static_cast<float>(ToReal()));
    if (element == TType::eReal64)
      return TCIMValue(ToReal());
    ThrowFailed();
  }
  if (IsRealCode(code)) {
    const double d = fScalar.fReal;
    if (element == TType::eReal32)
      return TCIMValue(static_cast<float>(*this));
    if (element == TType::eReal64)
      return TCIMValue(d);
    if (IsIntegerCode(element)) {
      // Only a whole number in range converts; 2^64 and beyond is caught by
      // the comparison before the cast.
      if (!std::isfinite(d) || d != std::trunc(d) || d >= 18446744073709551616.0 || d < -9223372036854775808.0)
        ThrowFailed();
      const TCIMValueInteger v = d < 0 ? MakeSigned(static_cast<int64_t>(d)) : MakeUnsigned(static_cast<uint64_t>(d));
      return MakeInteger(element, v);
    }
  }
  ThrowFailed();
}

template <class T> T TCIMValue::ToInteger() const {
  if (fNull || IsArray())
    ThrowFailed();
  const int code = fType.GetCode();
  if (IsUnsignedCode(code)) {
    if (fScalar.fUnsigned > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      ThrowFailed();
    return static_cast<T>(fScalar.fUnsigned);
  }
  if (IsSignedCode(code)) {
    const int64_t v = fScalar.fSigned;
    if (std::numeric_limits<T>::is_signed) {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        ThrowFailed();
    } else if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      ThrowFailed();
    }
    return static_cast<T>(v);
  }
  ThrowFailed();
}

double TCIMValue::ToReal() const {
  if (fNull || IsArray())
    ThrowFailed();
  const int code = fType.GetCode();
  if (IsRealCode(code))
    return fScalar.fReal;
  if (IsUnsignedCode(code))
    return static_cast<double>(fScalar.fUnsigned);
  if (IsSignedCode(code))
    return static_cast<double>(fScalar.fSigned);
  ThrowFailed();
}

TCIMValue::operator bool() const {
  if (fNull || fType.GetCode() != TType::eBoolean)
    ThrowFailed();
  return fScalar.fBoolean;
}

TCIMValue::operator unsigned char() const { return ToInteger<unsigned char>(); }
TCIMValue::operator char() const { return ToInteger<char>(); }
TCIMValue::operator signed char() const { return ToInteger<signed char>(); }
TCIMValue::operator unsigned short() const { return ToInteger<unsigned short>(); }
TCIMValue::operator short() const { return ToInteger<short>(); }
TCIMValue::operator unsigned int() const { return ToInteger<unsigned int>(); }
TCIMValue::operator int() const { return ToInteger<int>(); }
TCIMValue::operator unsigned long() const { return ToInteger<unsigned long>(); }
TCIMValue::operator unsigned long long() const { return ToInteger<unsigned long long>(); }
TCIMValue::operator long() const { return ToInteger<long>(); }
TCIMValue::operator long long() const { return ToInteger<long long>(); }

TCIMValue::operator float() const {
  const double d = ToReal();
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    ThrowFailed();
  return static_cast<float>(d);
}

TCIMValue::operator double() const { return ToReal(); }

TCIMValue::operator char16_t() const {
  if (fNull || fType.GetCode() != TType::eChar16)
    ThrowFailed();
  return fScalar.fChar16;
}

TCIMValue::operator std::string() const {
  if (fNull)
    ThrowFailed();
  if (fType.GetCode() == TType::eString)
    return static_cast<const TStringData*>(fData.get())->fText;
  return ToString(10);
}

TCIMValue::operator TCIMDateTime() const {
  if (fNull || fType.GetCode() != TType::eDateTime)
    ThrowFailed();
  return static_cast<const TDateTimeData*>(fData.get())->fDateTime;
}

TCIMValue::operator TCIMReference() const {
  if (fNull || fType.GetCode() != TType::eReference)
    ThrowFailed();
  return static_cast<const TReferenceData*>(fData.get())->fReference;
}

TCIMValue::operator const std::vector<TCIMValue>&() const { return GetArrayElements(); }

// ---------------------------------------------------------------- equality

bool TCIMValue::operator==(const TCIMValue& other) const {
  if (fType != other.fType || fNull != other.fNull)
    return false;
  if (fNull)
    return true;
  if (IsArray()) {
    if (fData == other.fData)
      return true;
    return GetArrayElements() == other.GetArrayElements();
  }
  const int code = fType.GetCode();
  if (IsUnsignedCode(code))
    return fScalar.fUnsigned == other.fScalar.fUnsigned;
  if (IsSignedCode(code))
    return fScalar.fSigned == other.fScalar.fSigned;
  switch (code) {
  case TType::eBoolean:
    return fScalar.fBoolean == other.fScalar.fBoolean;
  case TType::eReal32:
  case TType::eReal64:
    // Same content: NaN is the same content as NaN.
    return fScalar.fReal == other.fScalar.fReal || (std::isnan(fScalar.fReal) && std::isnan(other.fScalar.fReal));
  case TType::eChar16:
    return fScalar.fChar16 == other.fScalar.fChar16;
  case TType::eString:
    return static_cast<const TStringData*>(fData.get())->fText ==
           static_cast<const TStringData*>(other.fData.get())->fText;
  case TType::eDateTime:
    return static_cast<const TDateTimeData*>(fData.get())->fDateTime ==
           static_cast<const TDateTimeData*>(other.fData.get())->fDateTime;
  case TType::eReference:
    return static_cast<const TReferenceData*>(fData.get())->fReference ==
           static_cast<const TReferenceData*>(other.fData.get())->fReference;
  default:
    return true;
  }
}

} // namespace NQORVTAVIX20
