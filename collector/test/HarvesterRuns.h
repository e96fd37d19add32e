#pragma once
// What the tests that run the real harvester share: the fixed clock, the
// texts every run prints, and the options of a run.
#include <cctype>
#include <regex>
#include <string>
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
