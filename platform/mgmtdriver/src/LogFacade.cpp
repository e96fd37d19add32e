/*
 * Forwards non-empty text to the core logger at the given severity, unless the caller sets drop.
 */
#include <mgmtdriver/LogFacade.h>

#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

void WriteFacadeLog(const std::string& text, ILogger::ETAVIXLogSeverity severity, bool drop) {
  if (drop || text.empty()) return;
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
