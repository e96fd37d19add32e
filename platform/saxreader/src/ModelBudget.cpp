/*
 * Holds the amount charged for documents, plus what is pending, to a fixed ceiling and to an
 * allowance that grows with the input read. Passed words the bound that Within found exceeded.
 */
#include <saxreader/ModelBudget.h>

namespace NQORVTAVIX20 {

TDocumentCost& TDocumentCost::operator+=(const TDocumentCost& other) {
  bytes += other.bytes;
  charged += other.charged;
  documents += other.documents;
  return *this;
}

TModelBudget::TModelBudget(const TCIMSaxReader::TOptions& options) : fOptions(options) {}

TModelBudget::TModelBudget(const TDocumentCost& read, const TCIMSaxReader::TOptions& options)
    : fOptions(options), fCharged(read.charged) {
  // Documents counted together get the base and ceiling of as many single ones; a count of 0 or 1
  // leaves the options alone.
  if (read.documents > 1) {
    fOptions.modelBase *= read.documents;
    fOptions.modelBudget *= read.documents;
  }
}

bool TModelBudget::Within(unsigned long long read, std::size_t pending) const {
  const std::size_t held = fCharged + pending;
  if (held > fOptions.modelBudget)
    return false;
  // With modelTenths 25, 1000 bytes read allow 2500 above the base. The subtraction cannot wrap,
  // since held is past the base here.
  return held <= fOptions.modelBase || held - fOptions.modelBase <= read / 10 * fOptions.modelTenths;
}

bool TModelBudget::PastBudget(std::size_t pending) const { return fCharged + pending > fOptions.modelBudget; }

std::string TModelBudget::Passed(unsigned long long read, std::size_t pending) const {
  if (PastBudget(pending))
    return std::to_string(fOptions.modelBudget >> 20) + " MiB";
  // Rounds to the nearest unit: 1.5 MiB reads as 2 MiB.
  const std::string size = read >= (1u << 20) ? std::to_string((read + (1u << 19)) >> 20) + " MiB"
                                              : std::to_string((read + 512) >> 10) + " KiB";
  return std::to_string(fOptions.modelTenths / 10) +
         (fOptions.modelTenths % 10 ? "." + std::to_string(fOptions.modelTenths % 10) : std::string()) + " times the " +
         size;
}

} // namespace NQORVTAVIX20
