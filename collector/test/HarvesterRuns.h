#pragma once
// What the tests that run the real harvester share: the fixed clock, the
// texts every run prints, and the options of a run.
#include <cctype>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "Banner.h"
#include "testing/ChildProcess.h"

namespace harvestertest {

const std::string kDist = TAVIX_DIST_DIR;
const std::string kBanner = std::string(NQORVTAVIX20::kBannerLine1) + NQORVTAVIX20::kBannerLine2;
// The clock of every run, so the names of what it writes are known.
const char kFixedTime[] = "20110302070509.000000+060";
const std::string kStamp = "20110302-070509";
const std::string kSuccess = "\nTAVIX capture completed successfully.  ";
// How a batch run's console ends: the success text, then the line end the
// program adds on its way out (a waiting run's prompt ends that line).
const std::string kBatchSuccess = kSuccess + "\n";
// The result file of a snapshot without SMBIOS data, on the fixed clock.
const std::string kResultName = "Unknown_Unknown_" + kStamp + ".xml.gz";
const int kNobody = 65534;

// What the console shows once the console log in `dir` is open.
inline std::string Opened(const std::string& dir) {
  return "\nLogging console output to file " + dir + "/TAVIX_Output_" + kStamp +
         ".txt\nLogging level set to Status.\n\n";
}

// A run of `program` with `args` in `workDir`: the fixed clock, SMBIOS data
// and devices forced absent (a machine with real tables or drives gives the
// same results), an empty standard input and a time limit.
inline tavixtest::ChildOptions HarvesterOptions(const std::string& program, const std::vector<std::string>& args,
                                                const std::string& workDir) {
  tavixtest::ChildOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env["TAVIX_TEST_LOCAL_TIME"] = kFixedTime;
  options.env["TAVIX_SMBIOS_DUMP"] = workDir + "/no-smbios-dump.bin";
  // A device set that does not exist: a machine without devices.
  options.env["TAVIX_DEVICES"] = workDir + "/no-devices";
  options.stdinText = "";
  options.workDir = workDir;
  options.timeoutSeconds = 60;
  return options;
}

// The line of a run whose readers took `standIns` ("the SMBIOS dump '...'")
// instead of the machine, and of a run that reads such a snapshot back.
inline std::string StandInsLine(const std::string& standIns) {
  return "This snapshot was taken from stand-ins, not from the hardware: " + standIns + ".\n";
}
// The line that says the fixed clock of HarvesterOptions, after the
// stand-ins line.
inline std::string TestSettingsLine() {
  return "Test settings in force: TAVIX_TEST_LOCAL_TIME=" + std::string(kFixedTime) + ".\n";
}
// What stands in for the machine in a run of HarvesterOptions.
inline std::string NoDevices(const std::string& workDir) { return "the device set '" + workDir + "/no-devices'"; }
inline std::string NoSMBios(const std::string& workDir) {
  return "the SMBIOS dump '" + workDir + "/no-smbios-dump.bin'";
}

// A run of the copy of the run directory at `run` that collects the demo
// machine installed in it (its profile, its own SMBIOS table), with the
// core log in `coreLog`.
inline tavixtest::ChildOptions DemoCopyOptions(const std::string& run, const std::vector<std::string>& args,
                                               const std::string& workDir, const std::string& coreLog) {
  tavixtest::ChildOptions options = HarvesterOptions(run + "/harvester", args, workDir);
  options.env.erase("TAVIX_SMBIOS_DUMP");
  options.env["TAVIX_MACHINE_PROFILE"] = run + "/data/profiles/demo";
  options.env["TAVIX_LOGFILE"] = coreLog;
  return options;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char kPressEnter[] = "\nPress enter to continue...\n";

// The test paces the upload's cancel window (TAVIX_TEST_UPLOAD_PACE_FD):
// each pause says it has begun and waits until the test ends it, so a key
// reaches a known poll however loaded the machine is.
class TUploadPace {
public:
  TUploadPace() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fFds) != 0)
      fFds[0] = fFds[1] = -1;
  }
  ~TUploadPace() {
    for (int fd : fFds)
      if (fd >= 0)
        ::close(fd);
  }
  TUploadPace(const TUploadPace&) = delete;
  TUploadPace& operator=(const TUploadPace&) = delete;

  bool Made() const { return fFds[1] >= 0; }
  // The run's end of the pace; ChildStarted then closes the test's copy.
  void Give(tavixtest::ChildOptions& options) const {
    options.env["TAVIX_TEST_UPLOAD_PACE_FD"] = std::to_string(fFds[0]);
    options.inheritFds.push_back(fFds[0]);
  }
  void ChildStarted() {
    if (fFds[0] >= 0)
      ::close(fFds[0]);
    fFds[0] = -1;
  }
  // True once a pause has begun (within a minute).
  bool AwaitPause() {
    pollfd begun{fFds[1], POLLIN, 0};
    char byte = 0;
    return ::poll(&begun, 1, 60000) == 1 && ::read(fFds[1], &byte, 1) == 1 && byte == 'w';
  }
  bool EndPause() { return ::write(fFds[1], ".", 1) == 1; }

private:
  int fFds[2];
};

// A run that waits at its key prompt after the upload's window ended it:
// whether the terminal was back in the mode `before` there; then Enter
// ends the run, and `result` is its end.
inline bool TerminalGivenBackAtTheKeyPrompt(tavixtest::ChildProcess& child, const struct termios& before,
                                            tavixtest::ChildResult& result) {
  struct termios after;
  const bool givenBack =
      child.WaitForOutput(kPressEnter, 60) && child.TerminalMode(after) && tavixtest::SameTerminalMode(before, after);
  child.Write("\n");
  result = child.Wait(30);
  return givenBack;
}

// A case's text as a test name: its letters and digits.
inline std::string TestName(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)))
      name += *p;
  return name;
}

// A consumer writes its report into the run's staging directory, under a
// name nobody can guess, and the report takes its name only when whole:
// `text` with each such staged path ("<out>/TAVIX_Output_<stamp>.partial.
// <pid>.<random>/<base>") put back as the name it stands for
// ("<out>/<base>").
inline std::string WithoutStaging(const std::string& text) {
  static const std::regex kStaged("[^ /]*\\.partial\\.[0-9]+\\.[A-Za-z0-9]{12}/");
  return std::regex_replace(text, kStaged, "");
}

} // namespace harvestertest
