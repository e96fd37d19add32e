// Console warnings from libraries: through the installed writer, once per
// text for WarnOncePerProcess, and bounded in what is remembered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

using namespace NQORVTAVIX20;

namespace {

std::vector<std::string> gLines;
void Capture(const std::string& text) { gLines.push_back(text); }

size_t Warnings(const std::string& text) {
  size_t count = 0;
  for (const ILogger::TLogEntry& e : TRootObject::GetCoreLogger()->GetLogEntries())
    count += e.severity == ILogger::eWarning && e.message == text;
  return count;
}

TEST(ConsoleWarning, GoesThroughTheWriterAndEachTextIsSaidOnce) {
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->ReleaseLogEntries();
  SetConsoleWriter(Capture);
  gLines.clear();
  ConsoleWarning("plain");
  EXPECT_EQ(std::vector<std::string>{"WARNING: plain\n"}, gLines);
  // A name from outside in the text: one line, nothing that acts on the
  // terminal or ends a line for a reader of the console log.
  gLines.clear();
  ConsoleWarning("Profile /p\nERROR: forged\x1b[2J\xe2\x80\xa8 does not exist.\n");
  EXPECT_EQ(std::vector<std::string>{"WARNING: Profile /p\\x0aERROR: forged\\x1b[2J\\xe2\\x80\\xa8 does not exist.\n"},
            gLines);

  gLines.clear();
  for (int i = 0; i < 3; ++i)
    WarnOncePerProcess("once-only");
  EXPECT_EQ(std::vector<std::string>{"WARNING: once-only\n"}, gLines);
  EXPECT_EQ(1u, Warnings("once-only"));

  // Past the bound new texts are said every time; those remembered stay
  // said once.
  for (size_t i = 0; i < kMaxRememberedWarnings; ++i)
    WarnOncePerProcess("filler " + std::to_string(i));
  gLines.clear();
  WarnOncePerProcess("once-only");
  WarnOncePerProcess("late");
  WarnOncePerProcess("late");
  EXPECT_EQ((std::vector<std::string>{"WARNING: late\n", "WARNING: late\n"}), gLines);
  SetConsoleWriter(nullptr);
  TRootObject::GetCoreLogger()->ReleaseLogEntries();
}

} // namespace
