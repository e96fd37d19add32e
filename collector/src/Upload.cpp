// The upload of the result file, with its warning and cancel window.
#include "Harvester.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

const int kCancelPolls = 10;
const unsigned int kCancelPauseMilliseconds = 1000;
const char kStarLine[] = "                              ***************\n";
// The most bytes one key sends (an escape sequence with modifiers).
const size_t kMaxKeyBytes = 16;

// While the window waits, a continue after a stop (Ctrl-Z, then fg) hands
// over single keys again at once: the shell left its line mode on the
// terminal. Only for the window: with a handler, a continue ends some
// waits early (poll, sleep), and the window's own go on after it.
class TKeysAfterContinue {
public:
  TKeysAfterContinue() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &Resume;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    fInstalled = ::sigaction(SIGCONT, &action, &fBefore) == 0;
  }
  ~TKeysAfterContinue() {
    if (fInstalled)
      ::sigaction(SIGCONT, &fBefore, nullptr);
  }
  TKeysAfterContinue(const TKeysAfterContinue&) = delete;
  TKeysAfterContinue& operator=(const TKeysAfterContinue&) = delete;

private:
  static void Resume(int) { TOSSpecific::ResumeKeyboardMode(); }
  struct sigaction fBefore;
  bool fInstalled;
};

} // namespace

unsigned int THarvester::UploadPauseMilliseconds() {
  // Tests run the window in a few milliseconds instead of ten seconds. Only
  // plain digits, and never longer than the real pause.
  const char* text = SettingValue(ESetting::eTestUploadWaitMs);
  if (!text || !*text)
    return kCancelPauseMilliseconds;
  unsigned long value = 0;
  for (const char* p = text; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p)))
      return kCancelPauseMilliseconds;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > kCancelPauseMilliseconds)
      return kCancelPauseMilliseconds;
  }
  return static_cast<unsigned int>(value);
}

void THarvester::UploadPause() {
  // Tests can pace the window from outside instead: each pause then says
  // it has begun with one byte on the socket TAVIX_TEST_UPLOAD_PACE_FD names
  // and waits for one byte back, so a key reaches a known poll however
  // loaded the machine is. The end of that input ends the pauses.
  const char* text = SettingValue(ESetting::eTestUploadPaceFd);
  if (text && *text && std::strlen(text) < 4 && std::strspn(text, "0123456789") == std::strlen(text)) {
    const int fd = std::atoi(text);
    char byte = 'w';
    while (::send(fd, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    return;
  }
  TOSSpecific::USleep(UploadPauseMilliseconds());
}

bool THarvester::CancelWindow() {
  // A terminal hands over every key for the window, not only a line that
  // was entered; a key typed before it is already waiting.
  const TOSSpecific::TSingleKeyMode keys;
  const TKeysAfterContinue continued;
  for (int poll = 0; poll < kCancelPolls; ++poll) {
    // Whatever changed the terminal's mode meanwhile, a key still counts.
    TOSSpecific::ResumeKeyboardMode();
    if (TOSSpecific::IsKeyWaiting()) {
      // The rest of the same key press must not be read later as an answer
      // to the next prompt: on a terminal the other bytes of a key that
      // sends several (an arrow, a character of several bytes), typed with
      // it; otherwise the rest of its line.
      int c = TOSSpecific::GetKeyboardChar();
      if (keys.Active()) {
        for (size_t more = 0; more < kMaxKeyBytes && TOSSpecific::IsKeyWaiting(); ++more)
          TOSSpecific::GetKeyboardChar();
      } else {
        while (c != '\n' && c != TOSSpecific::kEndOfInput && TOSSpecific::IsKeyWaiting())
          c = TOSSpecific::GetKeyboardChar();
      }
      return false;
    }
    UploadPause();
    CaptureConsole(".");
  }
  return true;
}

bool THarvester::FTPFile(const std::string& resultPath) {
  CaptureConsole("\n\n");
  CaptureConsole(kStarLine);
  CaptureConsole("Attempted data upload to QORV by means of an unencrypted channel will\n");
  CaptureConsole("proceed in 10 seconds.  Press any key to cancel the attempted upload.\n");
  CaptureConsole(kStarLine);

  if (!CancelWindow()) {
    CaptureConsole("\nUpload cancelled.\n");
    return false;
  }
  CaptureConsole("\nTransferring collected data to QORV Service.\n");

  // Only the result file this run placed is sent, opened through the
  // output directory while its name still holds it: whatever else stands
  // at its path now is nobody's to send.
  std::string refused;
  try {
    TReadableFile file;
    if (!fOutputs.OpenPlacedFile(EOutput::eResultFile, file, refused))
      throw TTAVIXException(fOutputs.Placed(EOutput::eResultFile) ? TTAVIXStatusCode::eStatusFileError
                                                                  : TTAVIXStatusCode::eStatusFileNotFound);
    refused.clear();
    if (TOSSpecific::FTPFileFromFd(file.Fd(), resultPath, fBaseName)) {
      CaptureConsole("Transfer complete.\n");
      return true;
    }
    CaptureConsole("Transfer failed.\n");
  } catch (const TTAVIXException& e) {
    switch (e.GetCode()) {
    case TTAVIXStatusCode::eStatusConnectFailed:
      CaptureConsole("ERROR: Couldn't connect to QORV Service.\n");
      break;
    case TTAVIXStatusCode::eStatusNoInternet:
      CaptureConsole("ERROR: Couldn't establish Internet connection.\n");
      break;
    case TTAVIXStatusCode::eStatusCurlNotLoaded:
      CaptureConsole("ERROR: Couldn't load curl library, verify that libcurl.so is installed.\n");
      break;
    default:
      CaptureConsole(std::string("ERROR: FTPFile threw exception ") + e.what() + ".\n");
      break;
    }
  }
  if (!refused.empty())
    CaptureConsole("Nothing was sent: " + resultPath + " " + refused + ".\n");
  else
    CaptureConsole(UploadFailureLine(resultPath));
  return false;
}

std::string THarvester::UploadFailureLine(const std::string& resultPath) const {
  // The cause and the server on one line, so the user needs no log to act;
  // and where the result file is, so it can be sent again.
  std::string server, cause;
  if (!TOSSpecific::GetLastTransferFailure(server, cause))
    return std::string();
  while (!cause.empty() && cause.back() == '.')
    cause.pop_back();
  std::string line = server.empty() ? cause : "Upload to " + server + " failed: " + cause;
  line += ".";
  std::string why;
  TReadableFile file;
  if (fOutputs.OpenPlacedFile(EOutput::eResultFile, file, why))
    line += " The result file stays at " + resultPath + ".";
  return line + "\n";
}

} // namespace NQORVTAVIX20
