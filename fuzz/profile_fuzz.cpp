// The machine profile (sp.profile) that stands in for a machine's service
// processors: the parser the driver runs on TAVIX_MACHINE_PROFILE.
#include <string>

#include "FuzzInput.h"
#include "Profile.h"

using namespace NQORVTAVIX20::mgmtdriver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  TMachineProfileData profile;
  std::string error;
  if (!ParseMachineProfile(tavixfuzz::Text(data, size), "sp.profile", profile, error))
    return 0;
  // What parsed is replayed: every sequence has a reply to give.
  for (const TProfileDot& dot : profile.dots)
    if (dot.replies.empty())
      __builtin_trap();
  for (const TProfileSkarn& skarn : profile.skarns)
    if (skarn.replies.empty())
      __builtin_trap();
  for (const TProfileIPMI& ipmi : profile.ipmis)
    if (ipmi.answers.empty())
      __builtin_trap();
  return 0;
}
