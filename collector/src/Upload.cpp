// The upload of the result file, with its warning and cancel window.
#include "Harvester.h"

#include <cctype>
#include <cstdlib>

#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

const int kCancelPolls = 10;
const unsigned int kCancelPauseMilliseconds = 1000;
const char kStarLine[] = "                              ***************\n";

} // namespace

unsigned int THarvester::UploadPauseMilliseconds() {
  // Tests run the window in a few milliseconds instead of ten seconds. Only
  // plain digits, and never longer than the real pause.
  const char* text = std::getenv("TAVIX_TEST_UPLOAD_WAIT_MS");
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

bool THarvester::FTPFile(const std::string& resultPath) {
  CaptureConsole("\n\n");
  CaptureConsole(kStarLine);
  CaptureConsole("Attempted data upload to QORV by means of an unencrypted channel will\n");
  CaptureConsole("proceed in 10 seconds.  Press any key to cancel the attempted upload.\n");
  CaptureConsole(kStarLine);

  const unsigned int pause = UploadPauseMilliseconds();
  for (int poll = 0; poll < kCancelPolls; ++poll) {
    if (TOSSpecific::IsKeyWaiting()) {
      // A terminal hands over a key only with its whole line: the rest of
      // that line is part of the same key press and must not be read later
      // as an answer to the next prompt.
      int c = TOSSpecific::GetKeyboardChar();
      while (c != '\n' && c != TOSSpecific::kEndOfInput && TOSSpecific::IsKeyWaiting())
        c = TOSSpecific::GetKeyboardChar();
      CaptureConsole("\nUpload cancelled.\n");
      return false;
    }
    TOSSpecific::USleep(pause);
    CaptureConsole(".");
  }
  CaptureConsole("\nTransferring collected data to QORV Service.\n");

  try {
    if (TOSSpecific::FTPFile(resultPath, fBaseName)) {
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
  return false;
}

} // namespace NQORVTAVIX20
