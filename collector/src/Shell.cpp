// The interactive command shell at the end of a run and the copy of the
// results to removable media.
#include "Harvester.h"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// The longest command line and copy-menu answer that are read.
const size_t kCommandLength = 255;
const size_t kSelectionLength = 127;
const uint32_t kNoSelection = 4294967295u;

// The menu answer: a number and whether anything follows it. A line that
// does not start with a number keeps kNoSelection and counts as nothing
// more; digits beyond the range of the number saturate.
void ParseSelection(const std::string& line, uint32_t& number, bool& more) {
  number = kNoSelection;
  more = false;
  size_t pos = 0;
  while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
    ++pos;
  if (pos < line.size() && line[pos] == '+')
    ++pos;
  if (pos >= line.size() || !std::isdigit(static_cast<unsigned char>(line[pos])))
    return;
  uint64_t value = 0;
  for (; pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])); ++pos) {
    value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
    if (value > kNoSelection)
      value = kNoSelection;
  }
  number = static_cast<uint32_t>(value);
  while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
    ++pos;
  more = pos < line.size();
}

} // namespace

bool THarvester::ReadConsoleLine(size_t maxLength, std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    const int c = TOSSpecific::GetKeyboardChar();
    if (c == TOSSpecific::kEndOfInput)
      return any;
    any = true;
    if (c == '\n') {
      // A terminal echoes the line end the user typed; piped input leaves
      // the prompt's line open.
      if (::isatty(STDIN_FILENO) == 1)
        fConsoleLineOpen = false;
      return true;
    }
    if (line.size() < maxLength)
      line.push_back(static_cast<char>(c));
  }
}

void THarvester::RunInteractiveShell(boost::shared_ptr<ICIMNamespace> providerRepository,
                                     const std::string& resultPath) {
  InteractiveHelp();
  for (;;) {
    CaptureConsole("\nPlease enter a command. (Type 'help' for commands)\n");
    CaptureConsole("> ");
    std::string line;
    if (!ReadConsoleLine(kCommandLength, line)) {
      // No one is left to type "exit": end as it would.
      CaptureConsole("\n");
      break;
    }
    std::istringstream words(line);
    std::string command;
    std::string argument;
    words >> command >> argument;
    if (!argument.empty()) {
      InteractiveHelp();
      CaptureConsole("\nInvalid arguments.\n");
    } else if (command == "view") {
      InteractiveView(fTextReportBase + ".txt");
    } else if (command == "copy") {
      InteractiveCopy(providerRepository, fHTMLReportPath, fTextReportBase + ".txt", resultPath);
    } else if (command == "ftp") {
      FTPFile(resultPath);
    } else if (command == "exit") {
      break;
    } else if (command == "help") {
      InteractiveHelp();
    } else if (command == "sh") {
      CaptureConsole("\n\nEntering command shell. Type 'exit' to leave shell.\n\n");
      TOSSpecific::LaunchCommandShell();
    } else {
      InteractiveHelp();
      CaptureConsole("\nInvalid command.\n");
    }
  }
  Exit(0);
}

void THarvester::InteractiveHelp() {
  CaptureConsole("\n");
  CaptureConsole("Commands:\n");
  CaptureConsole("  view - View TAVIX results.\n");
  CaptureConsole("         (Note: To exit viewer, type \":x\" then press enter.)\n");
  CaptureConsole("  copy - Copy TAVIX results to removable media.\n");
  CaptureConsole("  ftp  - FTP TAVIX results to " + TOSSpecific::GetFTPHostName() + ".\n");
  CaptureConsole("  exit - Quit program.\n");
  // The program only ends; it has never restarted the machine.
  CaptureConsole("         (Note: This will reboot the system.)\n");
  CaptureConsole("  help - Display this help message.\n");
}

void THarvester::InteractiveView(std::string path) { TOSSpecific::LaunchTextEditor(path); }

void THarvester::InteractiveCopy(boost::shared_ptr<ICIMNamespace> ns, std::string htmlPath, std::string textFile,
                                 std::string resultFile) {
  const TOSSpecific::TMediaList media = TOSSpecific::EnumerateRemovableMedia(ns);
  if (media.empty()) {
    CaptureConsole("No removable media detected!\n");
    return;
  }

  size_t chosen = 0;
  for (;;) {
    CaptureConsole("\nPlease select a destination device:\n\n");
    CaptureConsole("0] <Abort Copy>\n");
    for (size_t i = 0; i < media.size(); ++i)
      CaptureConsole(std::to_string(i + 1) + "] " + media[i].second + "\n");
    CaptureConsole("\n> ");
    std::string line;
    // The end of the input is no choice at all.
    if (!ReadConsoleLine(kSelectionLength, line))
      return;
    uint32_t number;
    bool more;
    ParseSelection(line, number, more);
    if (number == 0)
      return;
    if (!more && number <= media.size()) {
      chosen = number - 1;
      break;
    }
    CaptureConsole("\nInvalid selection.\n");
  }
  const std::string& device = media[chosen].first;

  std::string root;
  try {
    root = TOSSpecific::MountDevice(device);
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string("Failed mounting device. Reason = ") + e.what() + "\n");
    return;
  }
  const std::string prefix = root + "/";
  // The medium's root is opened once and every file and directory of the
  // copy made inside it: whatever is put at its path meanwhile takes
  // nothing. Unopened, each copy below fails as it did through the path.
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

  // Only what this run wrote goes onto the medium, each file opened
  // through the output directory only while its name still holds what the
  // run put there. A report that was not asked for has no file of its own:
  // its names would be the working directory's ".txt" and, for the HTML
  // report, the working directory itself.
  const std::string resultName = GetFileName(resultFile);
  const std::string textName = GetFileName(textFile);
  const std::string htmlName = GetFileName(htmlPath);
  // What the medium did not get, for the one line that says the copy on it
  // is incomplete.
  std::vector<std::string> leftOut;
  auto copyFile = [&](EOutput output, const std::string& name) {
    try {
      CaptureConsole("Copying " + name + "\n");
      TReadableFile file;
      std::string why;
      if (!fOutputs.OpenPlacedFile(output, file, why)) {
        TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning,
                                               "Copy of '" + fOutputs.Path(output) + "' not made: it " + why + ".");
        throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
      }
      TOSSpecific::FileCopyFromFd(file.Fd(), rootFd, root, name);
    } catch (const TTAVIXException&) {
      CaptureConsole("File copy failed");
      CaptureConsole("\n");
      leftOut.push_back(name);
    }
  };
  if (fOutputs.Placed(EOutput::eResultFile))
    copyFile(EOutput::eResultFile, resultName);
  if (fOutputs.Placed(EOutput::eTextReport))
    copyFile(EOutput::eTextReport, textName);
  if (fOutputs.Placed(EOutput::eHTMLTree) || fOutputs.Placed(EOutput::eWebsite)) {
    try {
      CaptureConsole("Copying " + htmlName + "\n");
      CopyHTMLReport(htmlPath, rootFd, root, leftOut);
    } catch (const TTAVIXException&) {
      CaptureConsole("File copy failed");
      CaptureConsole("\n");
      if (!fWebsite)
        leftOut.push_back(htmlName + kFileSeparator);
    }
  }
  if (!leftOut.empty()) {
    std::string names;
    for (const std::string& name : leftOut)
      names += (names.empty() ? "" : ", ") + name;
    CaptureConsole("WARNING: The copy on " + root + " is incomplete: " + names +
                   (leftOut.size() == 1 ? " is" : " are") + " left out.\n");
  }

  if (rootFd >= 0)
    ::close(rootFd);
  try {
    TOSSpecific::UnmountDevice(device, prefix);
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string("Failed unmounting device. Reason = ") + e.what());
  }
}

void THarvester::CopyHTMLReport(const std::string& htmlPath, int rootFd, const std::string& root,
                                std::vector<std::string>& leftOut) {
  const std::string name = GetFileName(htmlPath);
  std::string why;
  // The tree's own directory is made by the copy, never entered through
  // a link planted at its name; what is taken is the tree this run
  // placed, as it lies in the output directory.
  if (!fWebsite) {
    TFileDescriptor tree(fOutputs.OpenPlacedTree(why));
    if (tree.get() < 0) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, "Copy of '" + htmlPath + "' not made: it " + why + ".");
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
    }
    TOSSpecific::DirCopyFromFd(tree.get(), htmlPath, rootFd, root, name, true, &leftOut);
    return;
  }
  // The report of -website lies in the output directory itself, among the
  // files of other runs and of other users: only the entries its own HTML
  // step wrote are taken, each while it is still what that step left.
  // Each one is tried; the first failure is reported once the rest are
  // copied.
  int status = 0;
  for (const std::string& entry : fOutputs.WebsiteEntries()) {
    try {
      TReadableFile file;
      int directory = -1;
      if (!fOutputs.OpenWebsiteEntry(entry, file, directory, why)) {
        TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning,
                                               "Copy of '" + htmlPath + entry + "' not made: it " + why + ".");
        throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
      }
      const TFileDescriptor owned(directory);
      if (directory >= 0)
        TOSSpecific::DirCopyFromFd(directory, htmlPath + entry, rootFd, root, name + entry, true, &leftOut);
      else
        TOSSpecific::FileCopyFromFd(file.Fd(), rootFd, root, name + entry);
    } catch (const TTAVIXException& e) {
      leftOut.push_back(name + entry);
      if (status == 0)
        status = e.GetCode();
    }
  }
  if (status != 0)
    throw TTAVIXException(status);
}

} // namespace NQORVTAVIX20
