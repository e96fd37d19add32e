#pragma once
// What a model built from documents may cost: one owner of the bound for
// the reader and for what is built from what it read (the comparison of
// snapshots). What is built is charged as it is built, near what each part
// costs once built, and may pass neither options.modelBudget nor
// options.modelTenths tenths of the bytes read plus options.modelBase
// (TCIMSaxReader::TOptions).
#include <saxreader/Export.h>
#include <cstddef>
#include <string>
#include <saxreader/CIMSaxReader.h>

namespace NQORVTAVIX20 {

// What documents read hold and what reading them built, as charged.
struct SAXREADER_EXPORT TDocumentCost {
  unsigned long long bytes = 0; // read, plain or expanded
  std::size_t charged = 0;      // TCIMSaxReader::GetModelCharged
  unsigned int documents = 0;
  TDocumentCost& operator+=(const TDocumentCost& other);
};

class SAXREADER_EXPORT TModelBudget {
public:
  explicit TModelBudget(const TCIMSaxReader::TOptions& options = TCIMSaxReader::TOptions());
  // The budget of what is built from documents already read, in one with
  // them: what reading them built is held already, and the whole may cost
  // what each of them may (options.modelBase and options.modelBudget once
  // for each). Within(read.bytes) then bounds the whole.
  explicit TModelBudget(const TDocumentCost& read, const TCIMSaxReader::TOptions& options = TCIMSaxReader::TOptions());

  // Adds `bytes` to what is charged. True while what is held (all that is
  // charged, and `pending` besides) is within modelBase and modelBudget,
  // whatever was read; otherwise ask Within.
  bool Charge(std::size_t bytes, std::size_t pending = 0) {
    fCharged += bytes;
    const std::size_t held = fCharged + pending;
    return held <= fOptions.modelBase && held <= fOptions.modelBudget;
  }
  // False once what is held passes modelBudget, or modelTenths tenths of
  // `read` bytes plus modelBase.
  bool Within(unsigned long long read, std::size_t pending = 0) const;
  // Of what is held past Within: whether it passes modelBudget itself, and
  // what it passes in words: "512 MiB", "2.5 times the 7 MiB".
  bool PastBudget(std::size_t pending = 0) const;
  std::string Passed(unsigned long long read, std::size_t pending = 0) const;

  std::size_t Charged() const { return fCharged; }
  const TCIMSaxReader::TOptions& Options() const { return fOptions; }

private:
  TCIMSaxReader::TOptions fOptions;
  std::size_t fCharged = 0;
};

} // namespace NQORVTAVIX20
