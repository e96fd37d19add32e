/*
 * Holds one CIM value: a scalar, string, date-time, reference or array, or a null of such a type.
 * Numbers, booleans and short strings sit in the value itself; the other content is a counted
 * TData payload shared between copies. Payload tells whether there is a counted pointer, Release
 * gives it up, and Reset and MakeString overwrite the representation without releasing, so the old
 * content must be released or moved out first. Conversions go through ConvertTo, FromString and
 * ToString, and integers that do not fit their target throw.
 */
#include <tavixcore/CIMValue.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <utility>
#include <boost/intrusive_ptr.hpp>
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

// The payload of the kinds that do not fit the value itself (a string longer
// than kShortStringBytes, a date-time, a reference, an array). It is shared
// between copies and never changed while shared (SetReferencedClass copies it
// first), so copying a value costs at most one atomic increment. Nested in an
// exported class, it is hidden by name: only this file makes and reads it.
struct __attribute__((visibility("hidden"))) TCIMValue::TData {
  // The count starts at zero: Held or an intrusive_ptr adds the first one.
  TData() : fRefs(0) {}
  virtual ~TData() {}
  // Gives an unshared copy with a count of zero, for the copy on write in SetReferencedClass.
  virtual TData* Clone() const = 0;
  std::atomic<int> fRefs;
};

// Relaxed order is enough, because a new count is taken by someone who already holds the payload
// alive.
void intrusive_ptr_add_ref(TCIMValue::TData* data) { data->fRefs.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(TCIMValue::TData* data) {
  // fetch_sub returns the count before the step, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' work on the payload visible before it is
  // deleted.
  if (data->fRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete data;
}

namespace {

// A text longer than a value holds in itself: its bytes follow the
// payload in the same block, so a long text costs one allocation.
struct TStringData final : TCIMValue::TData {
  // The block holds the object and then the bytes, starting at this + 1, with no terminating zero.
  // Objects must be made here, since plain new would leave no room for the text.
  static TStringData* Make(std::string_view text) {
    void* block = ::operator new(sizeof(TStringData) + text.size());
    TStringData* data = new (block) TStringData(text.size());
    if (!text.empty())
      std::memcpy(data->Bytes(), text.data(), text.size());
    return data;
  }
  // The block is larger than sizeof(TStringData), so it goes back through the unsized delete that
  // matches the operator new in Make. The virtual destructor makes a delete through TData end up
  // here.
  static void operator delete(void* block) { ::operator delete(block); }
  TData* Clone() const override { return Make(Text()); }
  std::string_view Text() const { return std::string_view(Bytes(), fSize); }

private:
  explicit TStringData(size_t size) : fSize(size) {}
  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
  size_t fSize;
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
    // Copies the vector, but its elements share their own payloads with the originals, so a long
    // string inside is not duplicated.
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
// Relies on the type codes running without a gap from eBoolean to eReference.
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

// Tells whether an integer lies within the range of a type. 200 does not fit sint8 because 200 >
// 127, but it fits uint8.
bool Fits(const TCIMValueInteger& v, int code) {
  int64_t lo;
  uint64_t hi;
  IntegerRange(code, lo, hi);
  if (!v.fNegative)
    return v.fMagnitude <= hi;
  // Magnitude of lo without overflowing on int64 min.
  const uint64_t loMagnitude = static_cast<uint64_t>(-(lo + 1)) + 1;
  // For sint8, lo is -128 and loMagnitude is 127 + 1 = 128, so -128 still fits and -129 does not.
  // For unsigned types lo is 0, and a negative number is refused.
  return lo < 0 && v.fMagnitude <= loMagnitude;
}

TCIMValueInteger MakeSigned(int64_t v) {
  TCIMValueInteger r;
  r.fNegative = v < 0;
  // Negating the smallest int64 would overflow, so v + 1 is negated and the one is added back in
  // unsigned arithmetic: -5 gives 4 + 1 = 5.
  r.fMagnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  return r;
}

TCIMValueInteger MakeUnsigned(uint64_t v) {
  TCIMValueInteger r;
  r.fNegative = false;
  r.fMagnitude = v;
  return r;
}

// The reverse of MakeSigned: magnitude 5 gives -4 - 1 = -5. A negative number must have a
// magnitude above 0, which ParseInteger and MakeSigned ensure, and the magnitude must fit int64,
// which MakeInteger checks through Fits first.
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
  // The prefix counts if at least one character follows it. "0x" alone is read as decimal, stops
  // at the x and fails the end check below.
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // One sign was taken above, so a second one, as in "+-5", is an error.
  if (p == end || *p == '-' || *p == '+')
    return false;
  // More than 64 bits comes back as an error code, and text left over, such as the blank in "12 ",
  // shows in r.ptr.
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
  // The general format takes decimal and exponent notation and also "inf" and "nan", which
  // RealText can produce. A number outside the range of T is an error.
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
  // Gives the six data bits of a continuation byte, or 0x100 for another byte, which the callers
  // notice as a value above 0x3F.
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
    // Below 0x80 one byte would have been enough, and such overlong forms are refused. The bytes
    // C3 A9 give (3 << 6) | 0x29 = 0xE9.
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
    // Three bytes must encode at least 0x800, for the same reason. E2 82 AC gives 0x2000 | 0x80 |
    // 0x2C = 0x20AC.
    if (c1 > 0x3F || c2 > 0x3F || u < 0x800)
      return false;
    out = static_cast<char16_t>(u);
    return true;
  }
  // Four-byte sequences encode values beyond 16 bits, and a continuation byte cannot come first.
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

// Indexed by type code, so the order must follow the TCIMType codes from eNone to eReference.
const char* const kTypeNames[] = {"none",   "boolean", "uint8",  "sint8",  "uint16", "sint16", "uint32",   "sint32",
                                  "uint64", "sint64",  "real32", "real64", "char16", "string", "datetime", "reference"};

} // namespace

// ---------------------------------------------------------------- TCIMType

TType::TCIMType(const std::string& name) : fCode(eNone) {
  // The comparison is exact, with case, and an unknown name throws. No name yields an array type.
  for (int code = eNone; code <= eReference; ++code)
    if (name == kTypeNames[code]) {
      fCode = code;
      return;
    }
  ThrowFailed();
}

std::string TType::ToString() const {
  // An array type is given the name of its element type, so the text does not tell the two apart.
  const int element = GetElementCode();
  if (element < eNone || element > eReference)
    return "unknown";
  return kTypeNames[element];
}

std::ostream& operator<<(std::ostream& os, const TCIMValue::TCIMType& type) { return os << type.ToString(); }

// ---------------------------------------------------------------- construction

namespace {

// The kinds whose content is a payload rather than the scalar (a string
// unless it is short).
bool HasPayloadCode(int code) {
  return (code & TType::eArrayFlag) != 0 || code == TType::eString || code == TType::eDateTime ||
         code == TType::eReference;
}

// A new payload with the one count its value will hold.
TCIMValue::TData* Held(TCIMValue::TData* data) {
  intrusive_ptr_add_ref(data);
  return data;
}

} // namespace

// A short string has the string code but no pointer, which is why a nonzero fShortSize is tested
// as well. The result may also be null for a null value, so callers check it. The code and
// fShortSize are read through fWide even when fShort was stored, so both structs must place them
// alike.
TCIMValue::TData* TCIMValue::Payload() const {
  if (fRep.fWide.fShortSize != 0 || !HasPayloadCode(fRep.fWide.fCode))
    return nullptr;
  return fRep.fWide.fData;
}

void TCIMValue::Release() {
  if (TData* data = Payload())
    intrusive_ptr_release(data);
}

// Does not release what was there, and takes over the count that data already carries. Without a
// payload kind, the scalar is cleared and data is ignored.
void TCIMValue::Reset(int code, bool null, unsigned int maxSize, TData* data) {
  fRep.fWide = TWide();
  fRep.fWide.fCode = static_cast<uint8_t>(code);
  fRep.fWide.fNull = null;
  fRep.fWide.fMaxSize = maxSize;
  if (HasPayloadCode(code))
    fRep.fWide.fData = data;
  else
    fRep.fWide.fScalar.fUnsigned = 0;
}

// Also overwrites without releasing, so it is for values that hold no payload yet.
void TCIMValue::MakeString(std::string_view text) {
  if (text.size() > kShortStringBytes) {
    Reset(TType::eString, false, 0, Held(TStringData::Make(text)));
    return;
  }
  TShort s = TShort(); // the bytes past the text zero, so copies are alike
  s.fCode = TType::eString;
  s.fNull = false;
  // The size is stored plus one, so that 0 can mean "not a short string" and an empty text, stored
  // as 1, is still told apart.
  s.fShortSize = static_cast<uint8_t>(text.size() + 1);
  std::memcpy(s.fText, text.data(), text.size());
  fRep.fShort = s;
}

// For a string that is not null. The view points into this value or its payload and must not
// outlive them.
std::string_view TCIMValue::Text() const {
  if (fRep.fShort.fShortSize != 0)
    return std::string_view(fRep.fShort.fText, fRep.fShort.fShortSize - 1u);
  return static_cast<const TStringData*>(fRep.fWide.fData)->Text();
}

TCIMValue::TCIMValue() { Reset(TType::eNone, true, 0); }

// Integers are widened to 64 bits in one of two fields, and the type code remembers the original
// width. Readers must pick fUnsigned or fSigned by that code.
#define TAVIX_UNSIGNED_CTOR(T, CODE)                                                                                   \
  TCIMValue::TCIMValue(T v) {                                                                                          \
    Reset(CODE, false, 0);                                                                                             \
    fRep.fWide.fScalar.fUnsigned = static_cast<uint64_t>(v);                                                           \
  }
#define TAVIX_SIGNED_CTOR(T, CODE)                                                                                     \
  TCIMValue::TCIMValue(T v) {                                                                                          \
    Reset(CODE, false, 0);                                                                                             \
    fRep.fWide.fScalar.fSigned = static_cast<int64_t>(v);                                                              \
  }
// C++ treats char and signed char, and long and long long, as distinct types, so each needs a
// constructor, though the pairs share a CIM type.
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

TCIMValue::TCIMValue(bool v) {
  Reset(TType::eBoolean, false, 0);
  fRep.fWide.fScalar.fBoolean = v;
}

TCIMValue::TCIMValue(float v) {
  Reset(TType::eReal32, false, 0);
  // Kept as a double, which holds any float exactly; the code eReal32 makes ToString print it as a
  // float again.
  fRep.fWide.fScalar.fReal = v;
}

TCIMValue::TCIMValue(double v) {
  Reset(TType::eReal64, false, 0);
  fRep.fWide.fScalar.fReal = v;
}

TCIMValue::TCIMValue(char16_t v) {
  Reset(TType::eChar16, false, 0);
  fRep.fWide.fScalar.fChar16 = v;
}

TCIMValue::TCIMValue(const char* v) {
  // A null C string makes a null string rather than a crash.
  if (v)
    MakeString(Utf8Text(v));
  else
    Reset(TType::eString, true, 0);
}

// Here a device's bytes become the model's UTF-8 text.
TCIMValue::TCIMValue(const std::string& v) { MakeString(Utf8Text(v)); }

// Skips the Utf8Text step of the other string constructors, so the text must already be UTF-8 in
// the model's form.
TCIMValue TCIMValue::StoredString(const std::string& text) {
  TCIMValue v;
  v.MakeString(text);
  return v;
}

TCIMValue::TCIMValue(const TCIMDateTime& v) { Reset(TType::eDateTime, false, 0, Held(new TDateTimeData(v))); }

TCIMValue::TCIMValue(const TCIMReference& v) { Reset(TType::eReference, false, 0, Held(new TReferenceData(v))); }

// Starts from the default value because Set reads and releases the old content, which must be
// valid by then.
TCIMValue::TCIMValue(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements) : TCIMValue() {
  Set(type, maxSize, elements);
}

TCIMValue::TCIMValue(const TCIMType& type, unsigned int maxSize, std::vector<TCIMValue>&& elements) : TCIMValue() {
  Set(type, maxSize, std::move(elements));
}

TCIMValue::TCIMValue(const TCIMValue& other) : fRep(other.fRep) {
  if (TData* data = Payload())
    intrusive_ptr_add_ref(data);
}

TCIMValue& TCIMValue::operator=(const TCIMValue& other) {
  // `other` may be an element of this value's own array, gone with it once
  // this value lets go: it is taken whole first.
  const TRep rep = other.fRep;
  // The count is added before Release, so assigning a value to itself or to another sharer cannot
  // free the payload in between.
  if (TData* data = other.Payload())
    intrusive_ptr_add_ref(data);
  Release();
  fRep = rep;
  return *this;
}

TCIMValue::~TCIMValue() { Release(); }

TCIMValue::TCIMValue(TCIMValue&& other) noexcept : fRep(other.fRep) {
  // The moved-from value stays usable: a null of no type.
  other.Reset(TType::eNone, true, 0);
}

TCIMValue& TCIMValue::operator=(TCIMValue&& other) noexcept {
  if (this != &other) {
    const TRep rep = other.fRep;
    // The source is emptied before Release, because it may be an element of this value's own array
    // and be destroyed along with it.
    other.Reset(TType::eNone, true, 0);
    Release();
    fRep = rep;
  }
  return *this;
}

TCIMValue TCIMValue::Null(const TCIMType& type) {
  TCIMValue v;
  v.MakeNull(type.GetElementCode(), type.IsArray(), 0);
  return v;
}

TCIMValue TCIMValue::NullReference(const boost::shared_ptr<ICIMClass>& referencedClass, bool isArray) {
  // A null reference can still say which class it refers to; SetReferencedClass gives it a payload
  // for that.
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
  // A null without a type cannot be an array, so the flag and the size are dropped for eNone.
  const bool array = isArray && element != TType::eNone;
  // Must be read before Release drops the payload that holds it. A reference made null thus keeps
  // its class.
  const boost::shared_ptr<ICIMClass> cls =
      element == TType::eReference ? GetReferencedClass() : boost::shared_ptr<ICIMClass>();
  Release();
  Reset(array ? element | TType::eArrayFlag : element, true, array ? maxSize : 0);
  if (cls)
    SetReferencedClass(cls);
}

void TCIMValue::Set(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements) {
  // Works on a copy, since the overload below converts elements in place and the caller's vector
  // must stay as it is.
  Set(type, maxSize, std::vector<TCIMValue>(elements));
}

void TCIMValue::Set(const TCIMType& type, unsigned int maxSize, std::vector<TCIMValue>&& elements) {
  const int element = type.GetElementCode();
  if (!IsScalarCode(element))
    ThrowFailed();
  const TCIMType elementType(element);
  for (TCIMValue& e : elements) {
    if (e.IsArray())
      ThrowFailed(); // arrays do not nest
    // Converted in place. If one element fails, this value is still unchanged, but the vector
    // passed in may already hold some converted elements.
    if (e.GetType() != elementType)
      e = e.ConvertTo(elementType);
  }
  // The intrusive_ptr frees the array if something throws before the end. detach then passes its
  // one count on to Reset.
  boost::intrusive_ptr<TArrayData> data(new TArrayData);
  // A class set earlier on this value carries over to the new array, so it is fetched before
  // Release.
  if (element == TType::eReference)
    data->fClass = GetReferencedClass();
  data->fElements = std::move(elements);
  // Only now, with every element converted, does this value change.
  Release();
  Reset(element | TType::eArrayFlag, false, maxSize, data.detach());
}

// ---------------------------------------------------------------- queries

size_t TCIMValue::GetArraySize() const {
  // A null array of references may have a payload that exists for its class, so the payload alone
  // does not prove that there are elements. A null counts as size 0 here, while GetArrayElements
  // throws for it.
  const TData* data = Payload();
  if (IsNull() || !IsArray() || !data)
    return 0;
  return static_cast<const TArrayData*>(data)->fElements.size();
}

const std::vector<TCIMValue>& TCIMValue::GetArrayElements() const {
  const TData* data = Payload();
  if (IsNull() || !IsArray() || !data)
    ThrowFailed();
  return static_cast<const TArrayData*>(data)->fElements;
}

// A class set explicitly wins. Otherwise an array asks its first element that is not null, and a
// single reference looks its class up through its namespace. An empty result means that none is
// known.
boost::shared_ptr<ICIMClass> TCIMValue::GetReferencedClass() const {
  const TData* payload = Payload();
  if (GetType().GetElementCode() != TType::eReference || !payload)
    return {};
  if (IsArray()) {
    const TArrayData* data = static_cast<const TArrayData*>(payload);
    if (data->fClass)
      return data->fClass;
    // The first element that is not null decides, even if it yields no class.
    for (const TCIMValue& e : data->fElements)
      if (!e.IsNull())
        return e.GetReferencedClass();
    return {};
  }
  const TReferenceData* data = static_cast<const TReferenceData*>(payload);
  if (data->fClass)
    return data->fClass;
  if (IsNull() || !data->fReference.GetNamespace())
    return {};
  try {
    return data->fReference.GetClass();
  } catch (const TTAVIXException&) {
    return {}; // the namespace does not know the class: not bound
  }
}

void TCIMValue::SetReferencedClass(const boost::shared_ptr<ICIMClass>& cls) {
  if (GetType().GetElementCode() != TType::eReference)
    ThrowFailed();
  TData* data = Payload();
  // A null reference has no payload until a class must be kept. Making one does not touch fNull,
  // so the value remains null.
  if (!data) {
    data = Held(IsArray() ? static_cast<TData*>(new TArrayData) : new TReferenceData);
    fRep.fWide.fData = data;
  } else if (data->fRefs.load(std::memory_order_acquire) > 1) {
    // Other values share this payload and must not see the change. The clone is made before the
    // old count is given up, so if cloning throws, this value is untouched.
    TData* copy = Held(data->Clone()); // copy on write
    intrusive_ptr_release(data);
    fRep.fWide.fData = data = copy;
  }
  if (IsArray())
    static_cast<TArrayData*>(data)->fClass = cls;
  else
    static_cast<TReferenceData*>(data)->fClass = cls;
}

// ---------------------------------------------------------------- text

TCIMValue TCIMValue::MakeInteger(int code, const TCIMValueInteger& v) {
  // Parsed text and conversions between numbers both get their range check here: 300 is a valid
  // integer but throws for uint8.
  if (!Fits(v, code))
    ThrowFailed();
  TCIMValue result;
  result.Reset(code, false, 0);
  if (IsUnsignedCode(code))
    result.fRep.fWide.fScalar.fUnsigned = v.fMagnitude;
  else
    result.fRep.fWide.fScalar.fSigned = SignedOf(v);
  return result;
}

std::string TCIMValue::ToString(int radix) const {
  // The radix affects integers alone. Hex has no prefix, and a negative number keeps its minus
  // sign: -255 gives -ff.
  if (radix != 10 && radix != 16)
    ThrowFailed();
  if (IsNull())
    return std::string();
  if (IsArray()) {
    std::string text;
    const std::vector<TCIMValue>& elements = GetArrayElements();
    for (size_t i = 0; i < elements.size(); ++i) {
      // Elements are joined without quoting, and a null element leaves an empty place, as in 1,,3.
      if (i)
        text += ',';
      text += elements[i].ToString(radix);
    }
    return text;
  }
  const int code = GetType().GetCode();
  if (IsUnsignedCode(code))
    return IntegerText(fRep.fWide.fScalar.fUnsigned, radix);
  if (IsSignedCode(code))
    return IntegerText(fRep.fWide.fScalar.fSigned, radix);
  switch (code) {
  case TType::eBoolean:
    return fRep.fWide.fScalar.fBoolean ? "true" : "false";
  case TType::eReal32:
    // The cast back to float matters: 0.1f prints as 0.1, while as a double it would print as
    // 0.10000000149011612.
    return RealText(static_cast<float>(fRep.fWide.fScalar.fReal));
  case TType::eReal64:
    return RealText(fRep.fWide.fScalar.fReal);
  case TType::eChar16: {
    std::string text;
    detail::AppendUtf8(text, fRep.fWide.fScalar.fChar16);
    return text;
  }
  case TType::eString:
    return std::string(Text());
  case TType::eDateTime:
    return static_cast<const TDateTimeData*>(Payload())->fDateTime.ToString();
  case TType::eReference:
    return static_cast<const TReferenceData*>(Payload())->fReference.GetPath();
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
    // Lowers ASCII letters by hand, so the result does not depend on the locale.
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
    // An invalid date has a status of its own, and so does a malformed path in the next case. Both
    // are turned into eStatusFailed, the same as for the other types.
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
  // A null converts to a null of any type, even from scalar to array, so this comes before the
  // check that both sides are arrays or both scalars. The array size limit and the class of a
  // reference are carried over.
  if (IsNull()) {
    TCIMValue result = Null(type);
    if (toArray)
      result.fRep.fWide.fMaxSize = GetArrayMaxSize();
    if (element == TType::eReference && GetType().GetElementCode() == TType::eReference) {
      boost::shared_ptr<ICIMClass> cls = GetReferencedClass();
      if (cls)
        result.SetReferencedClass(cls);
    }
    return result;
  }
  if (toArray != IsArray())
    ThrowFailed();
  if (toArray) {
    if (GetType().GetElementCode() == element)
      return *this;
    // The constructor goes through Set, which converts a copy of each element and throws if one of
    // them cannot be converted.
    return TCIMValue(TCIMType(element), GetArrayMaxSize(), GetArrayElements());
  }
  const int code = GetType().GetCode();
  if (code == element)
    return *this;
  // Strings are parsed, so "12" becomes the integer 12 and "abc" throws.
  if (code == TType::eString)
    return FromString(TCIMType(element), std::string(Text()));
  if (element == TType::eString)
    return TCIMValue(ToString(10));
  if (IsIntegerCode(code)) {
    const TCIMValueInteger v =
        IsUnsignedCode(code) ? MakeUnsigned(fRep.fWide.fScalar.fUnsigned) : MakeSigned(fRep.fWide.fScalar.fSigned);
    // From integer to integer the sign and magnitude are checked exactly. Conversions to a real
    // type below may round instead, as a double cannot hold each integer above 2^53.
    if (IsIntegerCode(element))
      return MakeInteger(element, v);
    if (element == TType::eReal32)
      return TCIMValue(static_cast<float>(ToReal()));
    if (element == TType::eReal64)
      return TCIMValue(ToReal());
    ThrowFailed();
  }
  if (IsRealCode(code)) {
    const double d = fRep.fWide.fScalar.fReal;
    // Goes through operator float, which throws for a finite number beyond the float range.
    if (element == TType::eReal32)
      return TCIMValue(static_cast<float>(*this));
    if (element == TType::eReal64)
      return TCIMValue(d);
    if (IsIntegerCode(element)) {
      // Only a whole number in range converts; 2^64 and beyond is caught by
      // the comparison before the cast.
      if (!std::isfinite(d) || d != std::trunc(d) || d >= 18446744073709551616.0 || d < -9223372036854775808.0)
        ThrowFailed();
      // The test above lets through -2^63 up to just below 2^64, more than either 64-bit type
      // holds, so the sign picks the cast. MakeInteger then checks the target: 300.0 passes the
      // test but throws for uint8.
      const TCIMValueInteger v = d < 0 ? MakeSigned(static_cast<int64_t>(d)) : MakeUnsigned(static_cast<uint64_t>(d));
      return MakeInteger(element, v);
    }
  }
  ThrowFailed();
}

// Reads integer values alone, with a range check against T. Reals, booleans and strings throw;
// they have to go through ConvertTo first.
template <class T> T TCIMValue::ToInteger() const {
  if (IsNull() || IsArray())
    ThrowFailed();
  const int code = GetType().GetCode();
  if (IsUnsignedCode(code)) {
    if (fRep.fWide.fScalar.fUnsigned > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      ThrowFailed();
    return static_cast<T>(fRep.fWide.fScalar.fUnsigned);
  }
  if (IsSignedCode(code)) {
    const int64_t v = fRep.fWide.fScalar.fSigned;
    // For an unsigned T, v < 0 is tested before the cast, which would turn -1 into the largest
    // uint64. For a signed T, both limits fit int64.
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

// Takes reals and integers. A 64-bit integer may be rounded to the nearest double.
double TCIMValue::ToReal() const {
  if (IsNull() || IsArray())
    ThrowFailed();
  const int code = GetType().GetCode();
  if (IsRealCode(code))
    return fRep.fWide.fScalar.fReal;
  if (IsUnsignedCode(code))
    return static_cast<double>(fRep.fWide.fScalar.fUnsigned);
  if (IsSignedCode(code))
    return static_cast<double>(fRep.fWide.fScalar.fSigned);
  ThrowFailed();
}

TCIMValue::operator bool() const {
  // Needs a real boolean; numbers are not read as true or false.
  if (IsNull() || GetType().GetCode() != TType::eBoolean)
    ThrowFailed();
  return fRep.fWide.fScalar.fBoolean;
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
  // A finite number beyond the float range cannot be cast with a defined result, so it throws.
  // Infinity and NaN have float forms and pass.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    ThrowFailed();
  return static_cast<float>(d);
}

TCIMValue::operator double() const { return ToReal(); }

TCIMValue::operator char16_t() const {
  if (IsNull() || GetType().GetCode() != TType::eChar16)
    ThrowFailed();
  return fRep.fWide.fScalar.fChar16;
}

TCIMValue::operator std::string() const {
  // A null throws here, while ToString gives empty text for it, so callers of this operator cannot
  // mistake a null for an empty string.
  if (IsNull())
    ThrowFailed();
  if (GetType().GetCode() == TType::eString)
    return std::string(Text());
  return ToString(10);
}

// Avoids a copy of the text. The view is valid as long as this value is neither changed nor
// destroyed.
std::string_view TCIMValue::GetStringBytes() const {
  if (IsNull() || GetType().GetCode() != TType::eString)
    ThrowFailed();
  return Text();
}

TCIMValue::operator TCIMDateTime() const {
  if (IsNull() || GetType().GetCode() != TType::eDateTime)
    ThrowFailed();
  return static_cast<const TDateTimeData*>(Payload())->fDateTime;
}

TCIMValue::operator TCIMReference() const {
  if (IsNull() || GetType().GetCode() != TType::eReference)
    ThrowFailed();
  // Returns a copy of the reference. A class set with SetReferencedClass is kept beside it in the
  // payload and does not come along.
  return static_cast<const TReferenceData*>(Payload())->fReference;
}

TCIMValue::operator const std::vector<TCIMValue>&() const { return GetArrayElements(); }

// ---------------------------------------------------------------- equality

bool TCIMValue::operator==(const TCIMValue& other) const {
  // The type must match exactly, so a uint8 5 and a uint16 5 differ. Two nulls of one type are
  // equal. The array size limit and the referenced class do not count.
  if (GetType() != other.GetType() || IsNull() != other.IsNull())
    return false;
  if (IsNull())
    return true;
  if (IsArray()) {
    // Copies share their payload, so this spares comparing the elements. The answer would be the
    // same, since each value equals itself, NaN included.
    if (Payload() == other.Payload())
      return true;
    return GetArrayElements() == other.GetArrayElements();
  }
  const int code = GetType().GetCode();
  if (IsUnsignedCode(code))
    return fRep.fWide.fScalar.fUnsigned == other.fRep.fWide.fScalar.fUnsigned;
  if (IsSignedCode(code))
    return fRep.fWide.fScalar.fSigned == other.fRep.fWide.fScalar.fSigned;
  switch (code) {
  case TType::eBoolean:
    return fRep.fWide.fScalar.fBoolean == other.fRep.fWide.fScalar.fBoolean;
  case TType::eReal32:
  case TType::eReal64:
    // Same content: NaN is the same content as NaN.
    return fRep.fWide.fScalar.fReal == other.fRep.fWide.fScalar.fReal ||
           (std::isnan(fRep.fWide.fScalar.fReal) && std::isnan(other.fRep.fWide.fScalar.fReal));
  case TType::eChar16:
    return fRep.fWide.fScalar.fChar16 == other.fRep.fWide.fScalar.fChar16;
  case TType::eString: {
    // One payload shared is one text, however long.
    const std::string_view a = Text(), b = other.Text();
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
  }
  case TType::eDateTime:
    return static_cast<const TDateTimeData*>(Payload())->fDateTime ==
           static_cast<const TDateTimeData*>(other.Payload())->fDateTime;
  case TType::eReference:
    // Compared by path text, as TCIMReference does it.
    return static_cast<const TReferenceData*>(Payload())->fReference ==
           static_cast<const TReferenceData*>(other.Payload())->fReference;
  default:
    return true;
  }
}

} // namespace NQORVTAVIX20
