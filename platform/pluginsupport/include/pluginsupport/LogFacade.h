#pragma once
/*
 * The one core of the plug-ins' log facades. Each plug-in keeps its own
 * facade class with its own names (write, writeError ... writeHeavyHitter)
 * and its own rule for when it stays silent (no plug-in record yet, say);
 * all of them end here, so the behaviour they share is written once:
 *  - an empty text is dropped at every severity;
 *  - a text the caller's rule drops (`drop` true) is dropped;
 *  - otherwise the text goes unchanged (no prefix, no line end) to the core
 *    logger, fetched anew on every call, at the given severity.
 */

#include <string>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {
namespace pluginsupport {

void WriteFacadeLog(const std::string& text, ILogger::ETAVIXLogSeverity severity, bool drop = false);

} // namespace pluginsupport
} // namespace NQORVTAVIX20
