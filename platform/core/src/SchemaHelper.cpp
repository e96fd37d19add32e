/*
 * Answers questions about the machine, its operating system and the data source by reading single
 * properties from a CIM namespace. The property getters share one chain: ClassOf finds the class,
 * FirstInstance picks an instance, Value refuses a missing or null property and Text also an empty
 * one. Machine type, model and serial number are then checked by ValidMTM or ValidSerial. What is
 * absent throws eStatusNotFound; what is present but malformed throws eStatusFailed.
 */
#include <cctype>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

const char* const TCIMSchemaHelper::kSystemClass = "QORVEX_ComputerSystem";
const char* const TCIMSchemaHelper::kOperatingSystemClass = "QORVEX_OperatingSystem";
const char* const TCIMSchemaHelper::kDataSourceClass = "QORVEX_DataSource";

namespace {

[[noreturn]] void NotFound() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound); }
[[noreturn]] void Invalid() { throw TTAVIXException(TTAVIXStatusCode::eStatusFailed); }

boost::shared_ptr<ICIMClass> ClassOf(const boost::shared_ptr<ICIMNamespace>& ns, const char* name,
                                     const TContextMap& context) {
  if (!ns)
    NotFound();
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(name, context);
  if (!cls)
    NotFound();
  return cls;
}

// The first instance of the class itself (not of a subclass).
boost::shared_ptr<ICIMInstance> FirstInstance(const boost::shared_ptr<ICIMNamespace>& ns, const char* className,
                                              const TContextMap& context) {
  boost::shared_ptr<ICIMInstance> first;
  ClassOf(ns, className, context)
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> instance) {
            // Another call would overwrite this, so the result is the first instance only because
            // returning false ends the enumeration.
            first = instance;
            return false;
          },
          false, context);
  if (!first)
    NotFound();
  return first;
}

TCIMValue Value(const boost::shared_ptr<ICIMNamespace>& ns, const char* className, const char* property,
                const TContextMap& context) {
  boost::shared_ptr<ICIMProperty> p = FirstInstance(ns, className, context)->GetProperty(property, context);
  if (!p || p->GetValue().IsNull())
    NotFound();
  return p->GetValue();
}

std::string Text(const boost::shared_ptr<ICIMNamespace>& ns, const char* className, const char* property,
                 const TContextMap& context) {
  std::string text = static_cast<std::string>(Value(ns, className, property, context));
  // Blanks are not trimmed here: GetRawSerialNumberString returns a value of three blanks as it
  // is, while GetSerialNumber refuses it with eStatusFailed.
  if (text.empty())
    NotFound();
  return text;
}

// isalnum is undefined for negative values other than EOF, and a char above 0x7F may be negative,
// hence the cast.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Type (4 letters or digits), an optional '-' or blank, model (1 to 8).
std::string ValidMTM(const std::string& raw) {
  const std::string text = Trimmed(raw);
  // Makes the read of text[4] below valid and keeps text.size() - model from wrapping, since model
  // is at most 5.
  if (text.size() < 5)
    Invalid();
  for (size_t i = 0; i < 4; ++i)
    if (!IsAlnum(text[i]))
      Invalid();
  size_t model = 4;
  if (text[4] == '-' || text[4] == ' ')
    ++model;
  // "1234-AB5" has 8 characters and model 5, which leaves 3 and gives "1234AB5"; "1234-" passes
  // the size test above but leaves 0 and is refused.
  const size_t modelLength = text.size() - model;
  if (modelLength < 1 || modelLength > 8)
    Invalid();
  for (size_t i = model; i < text.size(); ++i)
    if (!IsAlnum(text[i]))
      Invalid();
  return text.substr(0, 4) + text.substr(model);
}

// Unlike the separator in ValidMTM, a '-' stays in the result. The length is judged after
// trimming.
std::string ValidSerial(const std::string& raw) {
  const std::string text = Trimmed(raw);
  if (text.empty() || text.size() > 32)
    Invalid();
  for (char c : text)
    if (!IsAlnum(c) && c != '-')
      Invalid();
  return text;
}

} // namespace

std::string TCIMSchemaHelper::GetRawMTMString(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kSystemClass, "MachineTypeModel", context);
}

std::string TCIMSchemaHelper::GetMTM(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return ValidMTM(GetRawMTMString(ns, context));
}

std::string TCIMSchemaHelper::GetMachineType(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  // Going through GetMTM means a bad model fails this too: "1234-A_5" throws although its first
  // four characters are valid.
  return GetMTM(ns, context).substr(0, 4);
}

std::string TCIMSchemaHelper::GetRawSerialNumberString(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kSystemClass, "SerialNumber", context);
}

std::string TCIMSchemaHelper::GetSerialNumber(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return ValidSerial(GetRawSerialNumberString(ns, context));
}

std::string TCIMSchemaHelper::GetSystemName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kSystemClass, "Name", context);
}

std::string TCIMSchemaHelper::GetSystemCreationClassName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  // Asks the class itself, so this works even when the class has no instance.
  const std::string name = ClassOf(ns, kSystemClass, context)->GetName(context);
  if (name.empty())
    NotFound();
  return name;
}

std::string TCIMSchemaHelper::GetSystemProductName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kSystemClass, "ProductName", context);
}

unsigned short TCIMSchemaHelper::GetOperatingSystemType(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  // A type of 0 is returned like any other number; only a missing or null property throws.
  return static_cast<unsigned short>(Value(ns, kOperatingSystemClass, "OSType", context));
}

std::string TCIMSchemaHelper::GetOperatingSystemName(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kOperatingSystemClass, "Name", context);
}

std::string TCIMSchemaHelper::GetDataSourceMajorVersion(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  return Text(ns, kDataSourceClass, "MajorVersion", context);
}

} // namespace NQORVTAVIX20
