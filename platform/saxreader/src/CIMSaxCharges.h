#pragma once
// What reading a document builds is charged as it is built, near what
// each part costs once built (measured on documents of little else),
// with its part of the reports:
//   - a qualifier declaration, a class, a property declaration and a
//     qualifier of either: kQualifierDeclBytes, kClassBytes,
//     kDeclarationBytes, kQualifierBytes, and the names their
//     attributes give;
//   - an instance: kInstanceBytes (its object, path, index entries and
//     report row) and a property for each declaration of its class, set
//     or not (kPropertySlotBytes); the first instance of a class besides
//     kInheritedBytes for each of those declarations (the class keeps
//     them in effect, the reports make a column of each); a key's value
//     once more, for the path;
//   - a value's text, and for one longer than a value holds in itself
//     (TCIMValue::kShortStringBytes) its block (kHeapTextBytes); an
//     element of an array the value it becomes (kArrayElementBytes), and
//     until the array's values are built its text as held;
//   - a reference kReferenceBytes (the beginning of its path the
//     reports order by among it), each of its keys kKeyBytes and the
//     key's text kReferenceCopies times (an association's index keeps its
//     references' paths twice);
//   - nothing for an element that builds nothing itself (VALUE.OBJECT, a
//     property of an instance, a value's own element).
// What a document builds may pass neither kMaxModelBytes, twice the
// largest document a result file may hold (256 MiB), nor kModelTenths
// tenths of what has been read of it plus kModelBaseBytes (the defaults
// of TCIMSaxReader::TOptions). A snapshot builds well under both (one of a
// machine a thousand times the demo's, some 110 MiB, charges about 1.3
// times what it holds), while a document of a shape that costs more than
// that share of its size (a class of hundreds of thousands of properties,
// instances of a wide class setting few of them, hundreds of thousands of
// classes) is refused once past it, whatever its size, so no document
// builds more than a few times its own size. The update index's packages
// are charged as instances, each with the row of the update-level check it
// may give (kKQRowBytes), and its Version's text twice more, as the row's
// value and in its path.

#include <cstddef>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/CIMValue.h>

namespace NQORVTAVIX20 {
namespace saxreader {

constexpr size_t kMaxModelBytes = size_t(512) << 20;
constexpr size_t kModelBaseBytes = size_t(32) << 20;
constexpr unsigned int kModelTenths = 25;
constexpr size_t kQualifierDeclBytes = 224;
constexpr size_t kClassBytes = 640;
constexpr size_t kDeclarationBytes = 224;
constexpr size_t kQualifierBytes = 224;
constexpr size_t kInstanceBytes = 384;
constexpr size_t kPropertySlotBytes = 64;
constexpr size_t kInheritedBytes = 128;
constexpr size_t kHeapTextBytes = 48;
constexpr size_t kArrayElementBytes = sizeof(TCIMValue);
constexpr size_t kReferenceBytes = 640;
constexpr size_t kKeyBytes = 64;
constexpr size_t kReferenceCopies = 3;
constexpr size_t kKQRowBytes = kInstanceBytes + 4 * kPropertySlotBytes;

// What an instance of a class of `declared` declarations costs besides its
// values: a property for each; the first of its class besides makes the
// class keep its declarations in effect, and the reports a table of as
// many columns.
inline size_t InstanceCost(size_t declared, bool first) {
  return kInstanceBytes + (kPropertySlotBytes + (first ? kInheritedBytes : 0)) * declared;
}

// What a value's text costs once built: its bytes, and for one longer than
// a value holds in itself a block of its own besides.
inline size_t TextCost(size_t bytes) { return bytes + (bytes > TCIMValue::kShortStringBytes ? kHeapTextBytes : 0); }

} // namespace saxreader
} // namespace NQORVTAVIX20
