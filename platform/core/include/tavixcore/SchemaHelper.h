#pragma once
#include <tavixcore/Export.h>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

// Facts about the snapshot in a namespace, read from these schema elements:
//
//   QORVEX_ComputerSystem   (the system; the first instance of the class
//                            itself, not of a subclass)
//     Name                  string   system name
//     MachineTypeModel      string   machine type and model, e.g. "8863-1RU"
//     SerialNumber          string   serial number
//     ProductName           string   product name
//   QORVEX_OperatingSystem  (the first instance of the class itself)
//     OSType                uint16   CIM operating-system type code
//     Name                  string   operating-system name
//   QORVEX_DataSource       (the first instance of the class itself: the
//                            program that wrote the data)
//     MajorVersion          string   that program's major version, e.g. "2"
//
// A missing class, instance or property, a null value or an empty text
// throws TTAVIXException with status 15: no getter returns an empty text.
// The validated getters throw status 3 (eStatusFailed) for a value that is
// there but not valid:
//   machine type and model: after surrounding blanks are dropped, four ASCII
//     letters or digits (the machine type), optionally one '-' or blank, and
//     one to eight letters or digits (the model); the result is type and
//     model without the separator ("88631RU");
//   serial number: after surrounding blanks are dropped, 1 to 32 ASCII
//     letters, digits or '-'.
// The raw getters return the stored text unchecked.
class TAVIXCORE_EXPORT TCIMSchemaHelper {
public:
  static std::string GetMTM(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static std::string GetRawMTMString(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  // The four characters of the machine type, from the validated MTM.
  static std::string GetMachineType(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static std::string GetSerialNumber(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static std::string GetRawSerialNumberString(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static std::string GetSystemName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  // The name of the system class as the namespace declares it; needs the
  // class, not an instance.
  static std::string GetSystemCreationClassName(boost::shared_ptr<ICIMNamespace> ns,
                                                TContextMap context = TContextMap());
  static std::string GetSystemProductName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static unsigned short GetOperatingSystemType(boost::shared_ptr<ICIMNamespace> ns,
                                               TContextMap context = TContextMap());
  static std::string GetOperatingSystemName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap());
  static std::string GetDataSourceMajorVersion(boost::shared_ptr<ICIMNamespace> ns,
                                               TContextMap context = TContextMap());

  static const char* const kSystemClass;          // "QORVEX_ComputerSystem"
  static const char* const kOperatingSystemClass; // "QORVEX_OperatingSystem"
  static const char* const kDataSourceClass;      // "QORVEX_DataSource"
};

} // namespace NQORVTAVIX20
