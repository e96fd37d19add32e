// The reference path text that snapshots and comparison reports carry:
// parse, then the canonical text the model writes back.
#include <cstdlib>

#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

using NQORVTAVIX20::TCIMReference;
using NQORVTAVIX20::TTAVIXException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  TCIMReference parsed;
  try {
    parsed = TCIMReference::ParsePath(tavixfuzz::Text(data, size));
  } catch (const TTAVIXException&) {
    return 0;
  }
  // The canonical text of what parsed must parse to the same reference.
  std::string path = parsed.GetPath();
  try {
    if (TCIMReference::ParsePath(path) != parsed)
      std::abort();
  } catch (const TTAVIXException&) {
    std::abort();
  }
  size_t keys = 0;
  parsed.EnumerateKeyBindings([&keys](const std::string&, const NQORVTAVIX20::TCIMValue&) {
    ++keys;
    return true;
  });
  if (keys != parsed.GetKeyCount())
    std::abort();
  return 0;
}
