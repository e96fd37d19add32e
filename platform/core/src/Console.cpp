#include <tavixcore/Console.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {

namespace {

std::atomic<TConsoleWriter> gWriter{nullptr};

// The texts a warning was given for. Made on first use and never
// destroyed, so a warning during exit still finds it.
struct TSaid {
  std::mutex lock;
  std::set<std::string> texts;
};

TSaid& Said() {
  static TSaid* said = new TSaid();
  return *said;
}

} // namespace

void SetConsoleWriter(TConsoleWriter writer) { gWriter.store(writer); }

void ConsoleWarning(const std::string& text) {
  try {
    // One line, whatever the text brings: a name with a line feed, a
    // terminal sequence or a line separator in it forges no other.
    const std::string line = LogRecordText("WARNING: ", text, ELogLines::eOneLine);
    if (TConsoleWriter writer = gWriter.load()) {
      writer(line);
      return;
    }
    // Nothing to do about a console that cannot be written to.
    (void)WriteAll(STDERR_FILENO, line);
  } catch (...) {
    // Out of memory, or the writer threw: the log still has the detail.
  }
}

bool FirstTimeInProcess(const std::string& key) {
  try {
    TSaid& said = Said();
    std::lock_guard<std::mutex> hold(said.lock);
    if (said.texts.count(key))
      return false;
    if (said.texts.size() < kMaxRememberedWarnings)
      said.texts.insert(key);
  } catch (...) {
    // Out of memory: said again rather than never.
  }
  return true;
}

void WarnOncePerProcess(const std::string& text) {
  if (!FirstTimeInProcess(text))
    return;
  try {
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text);
  } catch (...) {
    // Out of memory: the console line below is all there is.
  }
  ConsoleWarning(text);
}

} // namespace NQORVTAVIX20
