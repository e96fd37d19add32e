// probeshell: lists the diagnostic tests the CMPI diagnostics providers
// offer, lists the devices each test applies to, and runs chosen tests.
// It reaches the providers only through a "union" namespace over a "plugin"
// and a "cmpi" namespace, as the collector's diagnostics run does.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <DiagWalk.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/StandIns.h>
#include <tavixcore/TAVIXException.h>

#ifndef HARVESTER_VERSION
#error "the build defines HARVESTER_VERSION"
#endif

namespace NQORVTAVIX20 {

namespace {

// The last line of the help text.
const char kBannerLine[] = "probeshell diagnostics command line, version " HARVESTER_VERSION;

const char kHelpHint[] = "  Use \"probeshell help\" for more information. ";
const char kRule37[] = "-------------------------------------";
const char kRule34[] = "----------------------------------";
const char kAll[] = "All";

// The program's own file is looked up through the address of this
// function: the address of main may not be taken.
void ProgramAnchor() {}

} // namespace

struct CmdLineArguments {
  std::string command;
  std::string device;
  std::string test;
  // Set by -x and kept, but no offered test writes to a medium, so nothing
  // reads it.
  bool destructive = false;
};

class TProbeShellArgs {
public:
  // Writes the error text (no line feed) and throws an int on a syntax
  // error.
  static CmdLineArguments parse(int argc, char** argv);

private:
  [[noreturn]] static void fail(const char* text);
};

class TProbeShell {
public:
  TProbeShell() {}

  [[noreturn]] void Main(int argc, char** argv);
  void CaptureConsole(std::string text);
  [[noreturn]] void WaitForKeyAndExit(int status);
  int GetCLIData(int argc, char** argv);
  std::string usage();
  void ListTests();
  void ListTestsAndDevices();
  // False when a device or test was named and no pairing matched it.
  bool RunTest(CmdLineArguments& arguments);

private:
  // Allocates from the provider, or ends the program with the prefix and
  // the reason.
  boost::shared_ptr<ICIMNamespace> Allocate(const std::string& providerName, const TContextMap& context,
                                            const char* failurePrefix);

  // The "cmpi" namespace holds the address of this member for its
  // up-calls: the object stays on main's stack until the process ends.
  boost::shared_ptr<ICIMNamespace> unionNamespace;
};

void TProbeShellArgs::fail(const char* text) {
  std::cout << text << std::flush;
  throw 0;
}

CmdLineArguments TProbeShellArgs::parse(int argc, char** argv) {
  CmdLineArguments arguments{"", "", "", false};
  const std::string command = argc > 1 ? argv[1] : "";
  if (command != "run" && command != "devices" && command != "tests" && command != "help")
    fail("The syntax of the command is incorrect.");
  arguments.command = command;
  const char* runOnly = "The syntax of the option is incorrect. This option only applies to the \"run\" command.";
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-d" || option == "-t") {
      if (i + 1 >= argc)
        fail(option == "-d" ? "The syntax of the option is incorrect. No component was specified."
                            : "The syntax of the option is incorrect. No action was specified.");
      if (arguments.command != "run")
        fail(runOnly);
      (option == "-d" ? arguments.device : arguments.test) = argv[++i];
    } else if (option == "-x") {
      if (arguments.command != "run")
        fail(runOnly);
      arguments.destructive = true;
    } else {
      fail("The syntax of the option is incorrect.");
    }
  }
  if (arguments.device.empty())
    arguments.device = kAll;
  if (arguments.test.empty())
    arguments.test = kAll;
  return arguments;
}

// A log file's or the program directory's name in a line is shown as the
// console shows outside text.
void TProbeShell::CaptureConsole(std::string text) { std::cout << LineText(text) << std::flush; }

void TProbeShell::WaitForKeyAndExit(int status) {
  // Devices read from a device set or a profile instead of the hardware
  // are said once, however the run ends.
  const std::string standIns = StandInsText();
  if (!standIns.empty()) {
    const std::string line = "Devices were read from stand-ins, not from the hardware: " + standIns + ".";
    CaptureConsole(LogRecordText("", line, ELogLines::eOneLine));
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, line);
  }
  if (status == 0) {
    CaptureConsole("\nprobeshell completed successfully.  ");
    // The line ends here so the shell's prompt starts a line of its own.
    CaptureConsole("\n");
  }
  std::exit(status);
}

boost::shared_ptr<ICIMNamespace> TProbeShell::Allocate(const std::string& providerName, const TContextMap& context,
                                                       const char* failurePrefix) {
  boost::shared_ptr<ICIMNamespace> ns;
  try {
    ns = AllocateFromProvider(providerName, context);
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string(failurePrefix) + e.what() + "\n");
    WaitForKeyAndExit(1);
  }
  return ns;
}

void TProbeShell::Main(int argc, char** argv) {
  // Whatever escapes a step that handles nothing itself, or a command,
  // ends the program in the form of the handled failures.
  try {
    TLogger::Initialize();
    ILogger* logger = TRootObject::GetCoreLogger();

    const int level = LogLevelSetting();
    if (level >= 0)
      logger->SetLogLevel(level);

    const char* file = SettingValue(ESetting::eLogFile);
    if (file) {
      try {
        logger->SetLogFile(file);
      } catch (const TTAVIXException&) {
        CaptureConsole(std::string("ERROR: Could not open log file, ") + file + "\n");
        WaitForKeyAndExit(1);
      }
    }

    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&ProgramAnchor), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
      CaptureConsole("ERROR: probeshell initalization failure\n");
      WaitForKeyAndExit(1);
    }

    // The providers, and the diagnostics through them, are loaded from the
    // program directory by path: a library anyone else could put or change
    // there would run as root.
    const std::string refusal = TOSSpecific::ProgramDirectoryRefusal();
    if (!refusal.empty()) {
      CaptureConsole("ERROR: Program directory refused: " + refusal + ".\n");
      WaitForKeyAndExit(1);
    }
    for (const std::string& path : TOSSpecific::FindNSPs())
      TOSSpecific::LoadNSPLibrary(path);

    // The providers are handed the addresses of these holders; Main never
    // returns, so they stay valid until the process ends.
    unionNamespace = Allocate("union", TContextMap(), "Failed allocating union namespace. Reason = ");
    boost::shared_ptr<ICIMNamespace> pluginRepository =
        Allocate("scratch", TContextMap(), "Failed allocating tavix plugin repository namespace. Reason = ");
    TContextMap pluginContext;
    pluginContext["repository"] = HolderAddress(pluginRepository);
    boost::shared_ptr<ICIMNamespace> pluginNamespace =
        Allocate("plugin", pluginContext, "Failed allocating tavix plugin namespace. Reason = ");
    unionNamespace->AddUnderlyingNamespace(pluginNamespace, TContextMap());
    boost::shared_ptr<ICIMNamespace> cmpiRepository =
        Allocate("scratch", TContextMap(), "Failed allocating cmpi repository namespace. Reason = ");
    TContextMap cmpiContext;
    cmpiContext["repository"] = HolderAddress(cmpiRepository);
    cmpiContext["upcall"] = HolderAddress(unionNamespace);
    boost::shared_ptr<ICIMNamespace> cmpiNamespace =
        Allocate("cmpi", cmpiContext, "Failed allocating cmpi namespace. Reason = ");
    unionNamespace->AddUnderlyingNamespace(cmpiNamespace, TContextMap());

    WaitForKeyAndExit(GetCLIData(argc, argv));
  } catch (const std::exception& e) {
    CaptureConsole(std::string("ERROR: ") + e.what() + "\n");
  } catch (...) {
    CaptureConsole("ERROR: unknown exception\n");
  }
  WaitForKeyAndExit(1);
}

int TProbeShell::GetCLIData(int argc, char** argv) {
  if (argc < 2 || (argc == 2 && std::strlen(argv[1]) < 2)) {
    std::cout << "The syntax of the command is incorrect." << kHelpHint << std::endl;
    return -1;
  }
  CmdLineArguments arguments;
  try {
    arguments = TProbeShellArgs::parse(argc, argv);
  } catch (...) {
    std::cout << kHelpHint << std::endl;
    return -1;
  }
  // A named device or test that is not there is a request that could not
  // be carried out, not a run that succeeded.
  if (arguments.command == "run")
    return RunTest(arguments) ? 0 : 1;
  if (arguments.command == "tests")
    ListTests();
  else if (arguments.command == "devices")
    ListTestsAndDevices();
  else
    std::cout << usage() << std::endl;
  return 0;
}

std::string TProbeShell::usage() {
  std::ostringstream text;
  auto row = [&](const char* word, const char* description) {
    text << "     " << std::left << std::setw(19) << word << "- " << description << "\n";
  };
  text << "Executes QORV Lumencheck using the command line.\n"
       << "\n"
       << "probeshell <command> [-options]\n"
       << "\n"
       << "   commands:\n";
  row("run", "Runs all tests");
  row("tests", "Lists installed tests");
  row("devices", "Lists devices and associated tests");
  row("help", "Displays this message");
  text << "\n"
       << "   options:\n";
  row("-d <device>", "Specifies a device for the \"run\" commmand");
  row("-t <test>", "Specifies a test for the \"run\" commmand");
  row("-x", "Enables the execution of destructive tests");
  text << "\n" << kBannerLine << "\n";
  return text.str();
}

namespace {

// The texts of a pairing that the commands print and compare. False, after
// a Warning naming what is missing, when one is not there.
struct TPairingTexts {
  std::string deviceName, deviceCaption, deviceId, testName, testCaption;
};

bool ReadPairing(const boost::shared_ptr<ICIMInstance>& association, TDiagPairing& pairing, TPairingTexts& texts) {
  if (!ResolvePairing(association, pairing))
    return false;
  const struct {
    const boost::shared_ptr<ICIMInstance>& instance;
    const char* property;
    std::string& text;
    const char* missing;
  } reads[] = {
      {pairing.device, "Name", texts.deviceName, "no device Name"},
      {pairing.device, "Caption", texts.deviceCaption, "no device Caption"},
      {pairing.device, "DeviceID", texts.deviceId, "no device DeviceID"},
      {pairing.service, "Name", texts.testName, "no service Name"},
      {pairing.service, "Caption", texts.testCaption, "no service Caption"},
  };
  for (const auto& read : reads) {
    if (!PropertyText(read.instance, read.property, read.text)) {
      WarnPairingSkipped(association, read.missing);
      return false;
    }
  }
  return true;
}

// Device texts are shown, never sent raw: a caption's ESC or CR would act
// on the terminal.
std::string PairingLine(const TPairingTexts& texts) {
  return LineText(texts.deviceCaption + " [" + texts.deviceName + "] - " + texts.testCaption + " [" + texts.testName +
                  "]");
}

} // namespace

void TProbeShell::ListTests() {
  std::cout << "\nListing installed diagnostic tests:" << std::endl << kRule37 << std::endl;
  for (const boost::shared_ptr<ICIMInstance>& test : AllInstancesOf(unionNamespace, "CIM_DiagnosticService")) {
    std::string name, caption;
    if (!PropertyText(test, "Name", name) || !PropertyText(test, "Caption", caption)) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning,
                                             "Diagnostics: a test without Name or Caption is not listed");
      continue;
    }
    std::cout << LineText(caption + " [" + name + "]") << std::endl;
  }
  std::cout << kRule34 << "\n" << std::endl;
}

void TProbeShell::ListTestsAndDevices() {
  std::cout << "\nListing diagnostic tests and associated devices" << std::endl << kRule37 << std::endl;
  for (const boost::shared_ptr<ICIMInstance>& association :
       AllInstancesOf(unionNamespace, "CIM_AvailableDiagnosticService")) {
    TDiagPairing pairing;
    TPairingTexts texts;
    if (ReadPairing(association, pairing, texts))
      std::cout << PairingLine(texts) << std::endl;
  }
  std::cout << kRule34 << "\n" << std::endl;
}

bool TProbeShell::RunTest(CmdLineArguments& arguments) {
  std::cout << "\nRunning Diagnostic Tests" << std::endl << kRule37 << std::endl;
  bool matched = false;
  TDiagRuns runs(unionNamespace);
  for (const boost::shared_ptr<ICIMInstance>& association :
       AllInstancesOf(unionNamespace, "CIM_AvailableDiagnosticService")) {
    TDiagPairing pairing;
    TPairingTexts texts;
    if (!ReadPairing(association, pairing, texts))
      continue;
    if (texts.deviceName != arguments.device && arguments.device != kAll)
      continue;
    if (texts.testName != arguments.test && arguments.test != kAll)
      continue;
    matched = true;
    std::cout << PairingLine(texts) << std::endl;
    // Every record of this test on this device is shown, earlier runs'
    // included.
    std::vector<boost::shared_ptr<ICIMInstance>> records;
    if (!runs.Run(pairing, texts.deviceName, texts.testName, texts.deviceId, records))
      continue;
    for (const boost::shared_ptr<ICIMInstance>& record : records) {
      std::string data;
      if (!PropertyText(record, "RecordData", data)) {
        TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning,
                                               "Diagnostics: a record without RecordData is not shown");
        continue;
      }
      std::cout << LineText(data) << std::endl << std::endl;
    }
  }
  if (!matched)
    std::cout << "No matching diagnostic test or device found.\n" << std::endl;
  std::cout << kRule37 << "\n" << std::endl;
  // A machine without drives has nothing to run, which is no failure.
  return matched || (arguments.device == kAll && arguments.test == kAll);
}

} // namespace NQORVTAVIX20

int main(int argc, char** argv) {
  NQORVTAVIX20::TProbeShell shell;
  shell.Main(argc, argv);
}
