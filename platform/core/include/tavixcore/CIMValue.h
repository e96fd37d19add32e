#pragma once
#include <tavixcore/Export.h>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

struct TCIMValueInteger; // sign and magnitude, inside the value's conversions

// A typed CIM value, scalar or array, possibly null.
//
// Constructors map native types without ambiguity on x86-64:
//   bool                          -> boolean   (1)
//   unsigned char                 -> uint8     (2)
//   char, signed char             -> sint8     (3)
//   unsigned short                -> uint16    (4)
//   short                         -> sint16    (5)
//   unsigned int                  -> uint32    (6)
//   int                           -> sint32    (7)
//   unsigned long, unsigned long long -> uint64 (8)
//   long, long long               -> sint64    (9)
//   float                         -> real32    (10)
//   double                        -> real64    (11)
//   char16_t                      -> char16    (12)
//   const char*, std::string      -> string    (13) (never boolean), made
//                                    UTF-8 text (Utf8Text, DisplayText.h)
//   TCIMDateTime                  -> datetime  (14)
//   TCIMReference                 -> reference (15)
// An array has the code element + 16 (a uint16 array is 20).
//
// Conversions back throw TTAVIXException:
//   - status 3 (eStatusFailed) when the value is null, of another kind
//     (a string to a number, a number to a date-time...), or the integer
//     does not fit the target type;
// integer conversions accept any integer type whose value fits; float and
// double accept any integer or real (a real64 beyond the real32 range does
// not fit a float).
//
// The maximum size of an array is recorded and written out, not enforced.
class TAVIXCORE_EXPORT TCIMValue {
public:
  class TCIMType {
  public:
    enum EType : int {
      eNone = 0,
      eBoolean = 1,
      eUint8 = 2,
      eSint8 = 3,
      eUint16 = 4,
      eSint16 = 5,
      eUint32 = 6,
      eSint32 = 7,
      eUint64 = 8,
      eSint64 = 9,
      eReal32 = 10,
      eReal64 = 11,
      eChar16 = 12,
      eString = 13,
      eDateTime = 14,
      eReference = 15,
      eArrayFlag = 16
    };
    typedef EType ECIMType;
    TCIMType(int code = eNone) : fCode(code) {}
    // From a type name as ToString() gives it ("uint16", "string", ...; "none"
    // for code 0). The name of an array type is its element's name, so the
    // type built from it is the element type. Unknown names throw 3.
    explicit TCIMType(const std::string& name);
    int GetCode() const { return fCode; }
    // The code as the enumeration (converts on to int wherever an int is
    // wanted: switch, arithmetic, comparison with a number).
    operator EType() const { return static_cast<EType>(fCode); }
    bool IsArray() const { return (fCode & eArrayFlag) != 0; }
    int GetElementCode() const { return fCode & ~eArrayFlag; }
    // The element's DTD name ("boolean", "uint8", ..., "datetime",
    // "reference"); the array bit is ignored.
    std::string ToString() const;
    bool operator==(const TCIMType& o) const { return fCode == o.fCode; }
    bool operator!=(const TCIMType& o) const { return fCode != o.fCode; }
    // Comparing with a plain code would otherwise be ambiguous.
    bool operator==(int code) const { return fCode == code; }
    bool operator!=(int code) const { return fCode != code; }
    bool operator==(EType code) const { return fCode == code; }
    bool operator!=(EType code) const { return fCode != code; }

  private:
    int fCode;
  };

  // A string of at most this many bytes is held in the value itself, with
  // nothing allocated; a longer one is shared between copies.
  static constexpr size_t kShortStringBytes = 13;

  TCIMValue(); // type none, null

  explicit TCIMValue(bool v);
  explicit TCIMValue(unsigned char v);
  explicit TCIMValue(char v);
  explicit TCIMValue(signed char v);
  explicit TCIMValue(unsigned short v);
  explicit TCIMValue(short v);
  explicit TCIMValue(unsigned int v);
  explicit TCIMValue(int v);
  explicit TCIMValue(unsigned long v);
  explicit TCIMValue(unsigned long long v);
  explicit TCIMValue(long v);
  explicit TCIMValue(long long v);
  explicit TCIMValue(float v);
  explicit TCIMValue(double v);
  explicit TCIMValue(char16_t v);
  explicit TCIMValue(const char* v);
  explicit TCIMValue(const std::string& v);
  explicit TCIMValue(const TCIMDateTime& v);
  explicit TCIMValue(const TCIMReference& v);
  // Array of the given type (element or array code), max size (0 = unbounded)
  // and elements; each element is converted to the element type (throws 3
  // when it cannot be).
  TCIMValue(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements);
  // The same, taking the elements' vector as it is when every element has
  // the element type already (no element is copied), else converting them
  // in place first; after a throw this value is as it was, and the elements
  // may be partly converted.
  TCIMValue(const TCIMType& type, unsigned int maxSize, std::vector<TCIMValue>&& elements);

  TCIMValue(const TCIMValue&);
  TCIMValue(TCIMValue&&) noexcept;
  TCIMValue& operator=(const TCIMValue&);
  TCIMValue& operator=(TCIMValue&&) noexcept;
  ~TCIMValue();

  // A null value of the given type (element or array code).
  static TCIMValue Null(const TCIMType& type);
  // A string of `text` as it is, for a text whose meaning the reader of
  // result files has given it already (Utf8Text, DisplayText.h): it is
  // decided once, where the document is read, not again here.
  static TCIMValue StoredString(const std::string& text);
  // A null reference that still knows its referenced class.
  static TCIMValue NullReference(const boost::shared_ptr<ICIMClass>& referencedClass, bool isArray = false);

  // SetNullValue and Set make arrays: given the element code or the array
  // code they store the array code (element + 16), as the array constructor
  // does; a reference keeps its referenced class. A scalar null comes from
  // Null(). Code 0 gives the untyped null.
  void SetNullValue(const TCIMType& type);
  void SetNullValue(const TCIMType& type, unsigned int maxSize);
  void Set(const TCIMType& type, unsigned int maxSize, const std::vector<TCIMValue>& elements);
  void Set(const TCIMType& type, unsigned int maxSize, std::vector<TCIMValue>&& elements);

  bool IsNull() const { return fRep.fWide.fNull; }
  bool IsArray() const { return (fRep.fWide.fCode & TCIMType::eArrayFlag) != 0; }
  TCIMType GetType() const { return TCIMType(fRep.fWide.fCode); }
  unsigned int GetArrayMaxSize() const { return IsArray() ? fRep.fWide.fMaxSize : 0; }
  unsigned int GetMaxArraySize() const { return GetArrayMaxSize(); }
  size_t GetArraySize() const; // 0 for a scalar or a null array
  // The elements of a non-null array without copying them; throws 3 for a
  // scalar or a null array. Valid until this value is changed or destroyed.
  const std::vector<TCIMValue>& GetArrayElements() const;

  // Reference values (scalar or array) carry the class they refer to, even
  // when null; for a value made from a TCIMReference it is resolved through
  // the reference's namespace, or set when a property of a declared
  // reference type takes the value. Empty only for a value never bound.
  boost::shared_ptr<ICIMClass> GetReferencedClass() const;
  void SetReferencedClass(const boost::shared_ptr<ICIMClass>& cls);

  // Converts to the given type (element or array code) as a property
  // assignment does: numbers between numeric types when the value fits (a
  // real to an integer only when it is a whole number), text to any scalar
  // type through the text form, any scalar to a string through ToString(10);
  // arrays element by element; a null gives a null of the target type.
  // Throws 3 otherwise.
  TCIMValue ConvertTo(const TCIMType& type) const;

  // Text of the value: radix 10 or 16 for integers (16: lower-case digits,
  // no prefix, a negative number as "-" and its magnitude); booleans
  // "true"/"false"; reals as the shortest text that reads back to the same
  // number ("inf", "-inf", "nan" beyond); char16 as its UTF-8 bytes;
  // date-times in CIM form; references as path text; arrays as their
  // elements' texts joined by ","; null gives "". Another radix throws 3.
  std::string ToString(int radix = 10) const;
  // Parses text as ToString(10) writes it for a scalar type; throws 3. Also
  // read: booleans in any case, integers with a "0x" prefix or a sign, reals
  // with a leading "+".
  static TCIMValue FromString(const TCIMType& type, const std::string& text);

  explicit operator bool() const;
  explicit operator unsigned char() const;
  explicit operator char() const;
  explicit operator signed char() const;
  explicit operator unsigned short() const;
  explicit operator short() const;
  explicit operator unsigned int() const;
  explicit operator int() const;
  explicit operator unsigned long() const;
  explicit operator unsigned long long() const;
  explicit operator long() const;
  explicit operator long long() const;
  explicit operator float() const;
  explicit operator double() const;
  explicit operator char16_t() const;
  // A non-string gives its ToString(10); a null string throws 3.
  explicit operator std::string() const;
  // The bytes of a non-null string where the value holds them, without a
  // copy; throws 3 for any other value. Valid while this value lives
  // unchanged, and for a string longer than kShortStringBytes while any
  // copy of it does.
  std::string_view GetStringBytes() const;
  explicit operator TCIMDateTime() const;
  explicit operator TCIMReference() const;
  // The elements of a non-null array (a reference into this value, as
  // GetArrayElements gives it; copy it to keep it).
  explicit operator const std::vector<TCIMValue>&() const;

  // Same type and both null, or same type and content (arrays element by
  // element, date-times by fields and offset, references by canonical path).
  bool operator==(const TCIMValue& other) const;
  bool operator!=(const TCIMValue& other) const { return !(*this == other); }

  struct TData; // shared payload of strings, date-times, references, arrays

private:
  union TScalar {
    bool fBoolean;
    uint64_t fUnsigned; // uint8 .. uint64
    int64_t fSigned;    // sint8 .. sint64
    double fReal;       // real32 (held exactly) and real64
    char16_t fChar16;
  };

  // The conversions' own: hidden like the library's other internals,
  // though a member of an exported class.
  template <class T> __attribute__((visibility("hidden"))) T ToInteger() const;
  void MakeNull(int elementCode, bool isArray, unsigned int maxSize);
  static TCIMValue MakeInteger(int code, const TCIMValueInteger& v);
  double ToReal() const;
  // The payload this value holds a count of, or null.
  __attribute__((visibility("hidden"))) TData* Payload() const;
  // Drops that count; the caller then gives this value its new content.
  __attribute__((visibility("hidden"))) void Release();
  // This value becomes a wide one of the given head, holding `data` (and
  // its count) when the kind has a payload, a zero scalar otherwise.
  __attribute__((visibility("hidden"))) void Reset(int code, bool null, unsigned int maxSize, TData* data = nullptr);
  // This value becomes the string `text` (bytes as they are), held in the
  // value itself when it is short enough.
  __attribute__((visibility("hidden"))) void MakeString(std::string_view text);
  // The bytes of a non-null string, wherever they are held.
  __attribute__((visibility("hidden"))) std::string_view Text() const;

  // The value's 16 bytes seen two ways that begin alike, so the type code,
  // the null flag and fShortSize read the same through either. A result
  // file read back holds millions of values, most of them short strings: a
  // string of up to kShortStringBytes bytes keeps them in fShort, with
  // nothing allocated or counted; every other value is an fWide.
  struct TWide {
    uint8_t fCode; // the TCIMType code: element code, + 16 for an array
    bool fNull;
    uint8_t fShortSize;    // 0: no short string
    unsigned int fMaxSize; // arrays only, else 0
    union {
      TScalar fScalar; // numbers, booleans and char16 live here
      TData* fData;    // the other kinds: one count held (or null), never changed while shared
    };
  };
  struct TShort {
    uint8_t fCode;      // eString
    bool fNull;         // false
    uint8_t fShortSize; // the string's length + 1
    char fText[kShortStringBytes];
  };
  static_assert(sizeof(TShort) == sizeof(TWide), "a short string fills the value");
  union TRep {
    TWide fWide;
    TShort fShort;
  };
  TRep fRep;
};

// Two words, whatever the value holds: its payload (a long string, a
// date-time, a reference, an array's elements) lies behind one pointer.
static_assert(sizeof(TCIMValue) == 16, "a value is two words");

TAVIXCORE_EXPORT void intrusive_ptr_add_ref(TCIMValue::TData* data);
TAVIXCORE_EXPORT void intrusive_ptr_release(TCIMValue::TData* data);

TAVIXCORE_EXPORT std::ostream& operator<<(std::ostream& os, const TCIMValue::TCIMType& type);

} // namespace NQORVTAVIX20
