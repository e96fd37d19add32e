#pragma once
// What the comparison builds is charged as it is built, near what each
// part costs once built (measured on comparisons of little else), against
// the budget of what it compares (TModelBudget):
//   - its working data of a class: an entry for each path of the master's
//     instances and of those only other snapshots hold (kEntryBytes and
//     the path's text), for each changed property of an instance, and an
//     index per container it concerns (kIndexBytes);
//   - a record, once per difference found: the QORVEX_Delta instance, its
//     association to its class record, their index entries and their
//     report rows (kDifferenceBytes), a class record (kClassRecordBytes
//     and the class's name), a record of what the rules leave out
//     (kUncomparedBytes and each name);
//   - the path text that names an instance in its records, once however
//     many records, references and aliases share it (kInstanceNameBytes
//     and the text), an alias of it (kAliasBytes), and an old value
//     (kOldValueBytes).
#include <climits>
#include <cstddef>

namespace NQORVTAVIX20 {

constexpr size_t kEntryBytes = 128;
constexpr size_t kIndexBytes = 8;
constexpr size_t kDifferenceBytes = 2560;
constexpr size_t kClassRecordBytes = 1024;
constexpr size_t kUncomparedBytes = 1024;
constexpr size_t kInstanceNameBytes = 160;
constexpr size_t kAliasBytes = 256;
constexpr size_t kOldValueBytes = 48;
// What the compared documents hold, when nobody told it.
constexpr unsigned long long kNotTold = ULLONG_MAX;

} // namespace NQORVTAVIX20
