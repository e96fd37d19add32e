#pragma once
#include <tavixcore/Export.h>
// Status codes of the core library. A status code is one int; 0 is success.
// Every number the system throws or tests has a named enumerator and a text.

namespace NQORVTAVIX20 {

class TAVIXCORE_EXPORT TTAVIXStatusCode {
public:
  enum EStatus {
    eStatusSuccess = 0,
    eStatusNotImplemented = 1,
    eStatusUnsupportedClass = 2, // the class is not served here
    eStatusFailed = 3,           // generic failure
    eStatusOutOfMemory = 4,
    eStatusParseError = 9, // XML parse error
    eStatusFileError = 11,
    eStatusDirectoryExists = 12,
    eStatusNotFound = 15,
    eStatusInvalidDate = 21,
    eStatusFileNotFound = 26,
    eStatusAccessDenied = 27,
    eStatusNotSupported = 31,
    eStatusMissingParameter = 32, // a context key is missing
    eStatusNoInternet = 33,
    eStatusConnectFailed = 34,  // no connection to the server
    eStatusCurlNotLoaded = 35,  // the FTP library failed to load
    eStatusSchemaMismatch = 37, // compared schemas differ
    eStatusMissingNamespaceIndex = 38,
    eStatusNoSpace = 39 // a full disk, a quota or a file-size limit
  };

  TTAVIXStatusCode(int code = eStatusSuccess) : fCode(code) {}

  int GetCode() const { return fCode; }
  operator int() const { return fCode; }

  // The text of a code. The returned text is held by the library for the
  // whole process; an unknown code gives a generic text naming its number.
  static const char* TranslateStatusCode(int code);
  const char* Translate() const { return TranslateStatusCode(fCode); }

private:
  int fCode;
};

} // namespace NQORVTAVIX20
