/*
 * Filters the facades' texts before the core logger is fetched, so a dropped text does not touch
 * it.
 */
#include <pluginsupport/LogFacade.h>

#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {
namespace pluginsupport {

void WriteFacadeLog(const std::string& text, ILogger::ETAVIXLogSeverity severity, bool drop) {
  if (drop || text.empty())
    return;
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
