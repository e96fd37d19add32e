#pragma once
// Lines for the person running the program, from any library.
//
// A fault the user has to act on (a machine profile that cannot be used, a
// controller that refuses the login) is said once on the console, while its
// detail goes to the core log. The program that owns the console installs
// its writer (harvester prints through its console log, so the line is in
// that file too); until one is installed, lines go to standard error, so
// they never mix into what a program prints as its own output.
#include <tavixcore/Export.h>
#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {

// A run has a handful of settings to warn about; past this many distinct
// texts (a caller warning in a loop) WarnOncePerProcess says each new one
// every time instead of remembering texts without end.
const std::size_t kMaxRememberedWarnings = 256;

// Receives whole lines, each ending in "\n".
using TConsoleWriter = void (*)(const std::string& text);

// nullptr goes back to standard error.
TAVIXCORE_EXPORT void SetConsoleWriter(TConsoleWriter writer);

// "WARNING: " + text + "\n" through the writer, the text shown on one line
// as a log shows it (LogRecordText). Never throws.
TAVIXCORE_EXPORT void ConsoleWarning(const std::string& text);

// A setting that is used in a corrected form wherever it is read: the first
// time a text comes, one Warning log line and one console warning; the
// same text later says nothing. Never throws.
TAVIXCORE_EXPORT void WarnOncePerProcess(const std::string& text);

// True the first time `key` comes in this process, false later (past
// kMaxRememberedWarnings keys: true every time): for a line said once per
// process whose text carries a detail that changes. Never throws.
TAVIXCORE_EXPORT bool FirstTimeInProcess(const std::string& key);

} // namespace NQORVTAVIX20
