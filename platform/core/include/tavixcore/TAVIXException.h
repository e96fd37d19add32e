#pragma once
#include <tavixcore/Export.h>
#include <exception>
#include <tavixcore/StatusCode.h>

namespace NQORVTAVIX20 {

// The one exception type of the system. It carries a status code and takes
// its text from the core library's status-code table. Its key function (the
// destructor) lives in libtavixcore so every library, dlopen()ed or linked,
// shares one typeinfo and a throw in one library is caught in another.
class TAVIXCORE_EXPORT TTAVIXException : public std::exception {
public:
  TTAVIXException(const TTAVIXStatusCode& code) : fStatusCode(code) {}
  TTAVIXException(TTAVIXStatusCode::EStatus code) : fStatusCode(code) {}
  explicit TTAVIXException(int code) : fStatusCode(code) {}
  virtual ~TTAVIXException();
  virtual const char* what() const noexcept override;

  const TTAVIXStatusCode& GetStatusCode() const { return fStatusCode; }
  int GetCode() const { return fStatusCode.GetCode(); }

private:
  TTAVIXStatusCode fStatusCode;
};

} // namespace NQORVTAVIX20
