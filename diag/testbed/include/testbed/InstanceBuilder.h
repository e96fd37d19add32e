#pragma once
// Turns text models into CMPI instances of the types the broker declares.
//
// Conversions of one text: booleans "1"/"0" (and "true"/"false" in any
// case), numbers in decimal (the rest of the text after the number is
// ignored; text that holds no number gives 0), strings verbatim, references
// as object path texts, date-times as CIM texts (empty: now). Array
// properties take comma-separated texts, empty pieces dropped. A reference
// or date-time that cannot be made leaves the property null.
#include <testbed/Export.h>
#include <sstream>
#include <string>
#include <vector>
#include <cmpi/Cmpi.h>
#include <testbed/InstanceModel.h>

namespace NQORVTAVIX20 {

class TESTBED_EXPORT InstanceBuilder {
public:
  explicit InstanceBuilder(std::string nameSpace);
  virtual ~InstanceBuilder();

  CMPIInstance* build(const CMPIBroker* broker, const CMPIContext* context, std::string className, InstanceImpl& model);
  CMPIInstance* build(const CMPIBroker* broker, const CMPIContext* context, std::string& pathText);
  CMPIInstance* build(const CMPIBroker* broker, const CMPIContext* context, const std::string& className,
                      std::string& nameSpace, std::string& definitions);

  CMPIValue convert(const CMPIBroker* broker, const CMPIContext* context, unsigned short& type, std::string& text);
  void printNS();

  template <class T> static T stringToDataType(std::string text);
  static std::vector<std::string> multiStringTok(std::string& text, char delimiter);

private:
  // True when convert makes a value of this type.
  static bool Handles(CMPIType type);
  std::string fNameSpace;
};

template <class T> inline T InstanceBuilder::stringToDataType(std::string text) {
  std::stringstream stream(std::ios::in | std::ios::out);
  stream << text;
  T value = T();
  if (!(stream >> value))
    return T();
  return value;
}

template <> bool InstanceBuilder::stringToDataType<bool>(std::string text);
template <> unsigned char InstanceBuilder::stringToDataType<unsigned char>(std::string text);
template <> signed char InstanceBuilder::stringToDataType<signed char>(std::string text);

} // namespace NQORVTAVIX20
