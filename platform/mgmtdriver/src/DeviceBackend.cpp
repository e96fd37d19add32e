// The machine's own devices.
//
// The management card and the integrated processor have no Linux interface,
// so their probes stay false, no card instance exists, the box id is 0xFF and
// their lists and sends fail. IPMI is not wired to a device yet either: for
// now this backend is the machine without any service processor.

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

std::unique_ptr<TBackend> MakeDeviceBackend() { return MakeAbsentBackend(); }

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
