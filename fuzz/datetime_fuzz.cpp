// The date-time text of snapshots and replies: parse, then the forms the
// reports print and the arithmetic the analyses do.
#include <cstdlib>

#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

using NQORVTAVIX20::TCIMDateTime;
using NQORVTAVIX20::TTAVIXException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  TCIMDateTime parsed;
  try {
    parsed = TCIMDateTime(tavixfuzz::Text(data, size));
  } catch (const TTAVIXException&) {
    return 0;
  }
  // What parses must print back as text that parses to the same value.
  std::string text = parsed.ToString();
  (void)parsed.ToUIString();
  (void)parsed.ToMicroseconds();
  try {
    if (TCIMDateTime(text) != parsed)
      std::abort();
  } catch (const TTAVIXException&) {
    std::abort();
  }
  try {
    (void)(parsed - parsed);
    (void)(parsed + TCIMDateTime(1u, 2, 3, 4, 5));
    (void)(parsed < TCIMDateTime());
  } catch (const TTAVIXException&) {
  }
  return 0;
}
