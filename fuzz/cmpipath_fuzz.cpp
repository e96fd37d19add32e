// The object path text the diagnostics providers parse back into an
// instance model (the references of their association instances).
#include <string>

#include <testbed/InstanceModel.h>

#include "FuzzInput.h"

using namespace NQORVTAVIX20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  std::string text = tavixfuzz::Text(data, size);
  ParseInstanceImpl model;
  CMPIUtil::ParseObjectPath(text, model);
  (void)model.getClassName();
  for (const auto& property : model)
    (void)property.second.size();
  (void)CMPIUtil::StripObjectPath(tavixfuzz::Text(data, size));
  return 0;
}
