#pragma once
// Names shared by every unit of the chipset register plug-in, its log facade
// and its small helpers.
#include <sstream>
#include <string>
#include <pluginsupport/LogFacade.h>
#include <pluginsupport/ValueText.h>
#include <tavixcore/Logger.h>

namespace root_cwutil {

// KRZ base classes (registers through the management card).
extern const std::string orlundErrorData;
extern const std::string tollanErrorData;
extern const std::string quillonErrorData;
// V4 classes (registers over IPMI).
extern const std::string bexterErrorData;
extern const std::string morvathErrorData;

extern const std::string instanceIDProp;
extern const std::string elementNameProp;
extern const std::string statisticalTimeProp;
extern const std::string machineTypeProp;

extern const std::string orlundChipDesc;
extern const std::string morvathChipDesc;
extern const std::string tollanChipDesc;
extern const std::string bexterChipDesc;
extern const std::string quillonChipDesc;

// The plug-in's log facade: silent until the plug-in is registered, so that
// nothing is written for a library that was loaded but never took part.
class LogMessage : public NQORVTAVIX20::pluginsupport::TLogFacade<LogMessage, true> {
public:
  virtual ~LogMessage() {}
};

template <class T> std::string dataToString(T value) { return NQORVTAVIX20::pluginsupport::StreamText(value); }

template <class T> void deletePtr(const T* p) {
  if (p)
    delete p;
}

template <class T> void deleteArrayPtr(const T* p) {
  if (p)
    delete[] p;
}

// True when the first text contains the second.
struct isSubString {
  bool operator()(const std::string& text, const std::string& part) const {
    return text.find(part) != std::string::npos;
  }
};

} // namespace root_cwutil
