#pragma once
// The two chipset collectors and what they share: which properties of a
// class are registers, and how qualifiers are read.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "cwutil.h"

namespace NQORVTAVIX20 {
class SPLibrary;
}

namespace root_cwutil {

typedef std::map<std::string, NQORVTAVIX20::TCIMValue> TRecord;
typedef std::vector<TRecord> TRecords;

// The value of a qualifier; a null value when there is none (the lookup
// throws or finds nothing).
NQORVTAVIX20::TCIMValue QualifierValue(const NQORVTAVIX20::ICIMNamedElement& element, const std::string& name);

// True when an element of the class's SupportedMachineTypes contains the
// machine type. An empty machine type, a missing qualifier or one that is
// not an array never matches.
bool SupportsMachine(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls, const std::string& machineType);

// One register property of a class: declared by the class itself or by its
// direct superclass and not one of the identity names.
struct TRegisterDecl {
  boost::shared_ptr<NQORVTAVIX20::ICIMPropertyDecl> decl;
  std::string name;
  std::string classOrigin;
  std::string superClass;
};
// The declarations of `cls` in their order, each marked with whether it is a
// register; `excludeElementName` also leaves ElementName out.
std::vector<std::pair<TRegisterDecl, bool>> RegisterDecls(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls,
                                                          bool excludeElementName);

// Sends the OEM register and clock reads to the baseboard management
// controller.
class IPMIRequestChipwatchReg {
public:
  IPMIRequestChipwatchReg();
  ~IPMIRequestChipwatchReg();
  IPMIRequestChipwatchReg(const IPMIRequestChipwatchReg&) = delete;
  IPMIRequestChipwatchReg& operator=(const IPMIRequestChipwatchReg&) = delete;

  // One 8-byte register of `chip` at `address` (bits 23-0) into buffer[0..7].
  bool getData(unsigned char chip, unsigned int address, unsigned char* buffer, unsigned short* length);
  // The controller's clock, four bytes, into buffer[0..3].
  bool getTimeStamp(unsigned char* buffer, unsigned short* length);

private:
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  LogMessage* fLog;
};

class V4ErrorData {
public:
  explicit V4ErrorData(boost::shared_ptr<NQORVTAVIX20::ICIMClass> requestedClass);
  virtual ~V4ErrorData();
  V4ErrorData(const V4ErrorData&) = delete;
  V4ErrorData& operator=(const V4ErrorData&) = delete;

  TRecords getData();

  int getInstanceCount();
  TRecord getInstanceData(const std::string& elementName, int index);
  TRecord getRegisterValues(int index);
  NQORVTAVIX20::TCIMValue getRegisterData(boost::shared_ptr<NQORVTAVIX20::ICIMPropertyDecl> decl, int index);
  std::string getMachineType();
  NQORVTAVIX20::TCIMValue getTimeStampValue();

private:
  LogMessage* fLog;
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> fClass;
  IPMIRequestChipwatchReg* fRequest;
};

// Sends the chip-error read to the management card.
class TKVBRequestChipwatchReg {
public:
  TKVBRequestChipwatchReg();
  ~TKVBRequestChipwatchReg();
  TKVBRequestChipwatchReg(const TKVBRequestChipwatchReg&) = delete;
  TKVBRequestChipwatchReg& operator=(const TKVBRequestChipwatchReg&) = delete;

  unsigned char GetSPInstances() const { return fSPInstances; }
  unsigned short sendCommand(unsigned char* reply, int capacity, int spInstance);

private:
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  LogMessage* fLog;
  unsigned char fSPInstances;
};

class TKRZErrorData {
public:
  enum : int { kBlockSize = 4096, kChipStride = 2048, kRegisterStart = 7 };

  TKRZErrorData(boost::shared_ptr<NQORVTAVIX20::ICIMClass> listClass,
                boost::shared_ptr<NQORVTAVIX20::ICIMClass> requestedClass);
  virtual ~TKRZErrorData();
  TKRZErrorData(const TKRZErrorData&) = delete;
  TKRZErrorData& operator=(const TKRZErrorData&) = delete;

  TRecords getData();

  int getInstanceCount();
  std::string getMachineType();
  // `index` is the chip's number across all service-processor instances.
  TRecord getCIMInstanceInfo(boost::shared_ptr<NQORVTAVIX20::ICIMClass> cls, int index);
  std::string getChipDescription(const std::string& className);
  TRecord getChipErrorInfo(unsigned char* reply, int chip);
  TRecord getChipsetErrorRegisterValues(unsigned char* reply, int chip);
  // A null value when the property cannot be cut (no Index or MaxLen, or
  // the cut reaches past the block).
  NQORVTAVIX20::TCIMValue getRegisterData(boost::shared_ptr<NQORVTAVIX20::ICIMPropertyDecl> decl, unsigned char* reply,
                                          int chip);
  NQORVTAVIX20::TCIMDateTime getTimeStamp(const unsigned char* reply) const;

private:
  LogMessage* fLog;
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> fListClass;
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> fRequestedClass;
  TKVBRequestChipwatchReg* fRequest;
  unsigned char fSPInstances;
};

} // namespace root_cwutil
