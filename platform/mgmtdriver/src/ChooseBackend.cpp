// Which backend a new SPLibrary object gets.

#include <cstdlib>

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

std::unique_ptr<TBackend> MakeBackend() {
  const char* profile = std::getenv("TAVIX_MACHINE_PROFILE");
  if (profile && *profile) return MakeProfileBackend(profile);
  return MakeDeviceBackend();
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
