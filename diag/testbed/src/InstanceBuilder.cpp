// Text models to typed CMPI instances.
#include <testbed/InstanceBuilder.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <cmpi/ObjectPathHost.h>

namespace NQORVTAVIX20 {

namespace {

// Turns property maps of plain text into CMPI instances whose values have the types the schema
// declares. Each build makes an object path and an empty instance, asks that instance for a
// property's declared type, converts the text with convert and sets the result. One build works
// from a model, one from an object path text, which it first parses into a model, and one from a
// list of name=value definitions. References tie convert and build together: a reference value is
// itself a path text, so converting it builds another instance.
CMPIValue NoValue() {
  CMPIValue v;
  // Clears the whole union, so a type that convert does not handle comes back as zeros and not as
  // leftover memory.
  std::memset(&v, 0, sizeof v);
  return v;
}

// 8-bit values read as decimal numbers, not as characters.
template <class TChar> TChar SmallNumber(const std::string& text) {
  // Reads through int because a stream would take a single character: "65" has to give 65, not the
  // code of '6'. Values outside the 8-bit range are cut down by the cast, so "300" becomes 44 as
  // an unsigned char.
  const int n = InstanceBuilder::stringToDataType<int>(text);
  return static_cast<TChar>(n);
}

// The framework stands apart from the core and its table of settings, and
// reads its one setting itself.
std::string PathHostName() { return ObjectPathHostName(std::getenv("TAVIX_OBJECTPATH_HOSTNAME")); }

} // namespace

template <> bool InstanceBuilder::stringToDataType<bool>(std::string text) {
  // Settings carry "true"/"false" where the schema declares booleans.
  size_t start = text.find_first_not_of(" \t\r\n");
  // Skips leading blanks and collects the run of letters after them in lower case, so " True" and
  // "TRUE;" both count as true. Text that starts with a digit gives an empty word and goes on to
  // the numeric reading below.
  if (start != std::string::npos) {
    std::string word;
    for (size_t i = start; i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])); ++i)
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (word == "true")
      return true;
    if (word == "false")
      return false;
  }
  std::stringstream stream(std::ios::in | std::ios::out);
  stream << text;
  bool value = false;
  // Stream extraction accepts only 0 and 1 as a bool. For "2" it fails yet stores true in value,
  // so the explicit return is what makes such text false.
  if (!(stream >> value))
    return false;
  return value;
}

template <> unsigned char InstanceBuilder::stringToDataType<unsigned char>(std::string text) {
  return SmallNumber<unsigned char>(text);
}

template <> signed char InstanceBuilder::stringToDataType<signed char>(std::string text) {
  return SmallNumber<signed char>(text);
}

InstanceBuilder::InstanceBuilder(std::string nameSpace) : fNameSpace(nameSpace) {}

InstanceBuilder::~InstanceBuilder() {}

void InstanceBuilder::printNS() { std::cout << fNameSpace << std::endl; }

// Splits at the delimiter and drops empty pieces, so "a,,b" gives "a" and "b" and an empty text
// gives no pieces. Blanks are kept: "a, b" gives "a" and " b".
std::vector<std::string> InstanceBuilder::multiStringTok(std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  // The added delimiter closes the last piece, so the loop needs no special case at the end of the
  // text.
  const std::string copy = text + delimiter;
  size_t start = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != delimiter)
      continue;
    if (i > start)
      pieces.push_back(copy.substr(start, i - start));
    start = i + 1;
  }
  return pieces;
}

// Has to list the same types as the cases in convert. Callers use it to avoid setting a property
// from the zero value that convert returns for other types.
bool InstanceBuilder::Handles(CMPIType type) {
  switch (type) {
  case CMPI_boolean:
  case CMPI_real32:
  case CMPI_real64:
  case CMPI_uint8:
  case CMPI_uint16:
  case CMPI_uint32:
  case CMPI_uint64:
  case CMPI_sint8:
  case CMPI_sint16:
  case CMPI_sint32:
  case CMPI_sint64:
  case CMPI_ref:
  case CMPI_string:
  case CMPI_dateTime:
    return true;
  default:
    return false;
  }
}

// Converts one text to one value of the given scalar type; arrays are taken apart by the caller,
// which passes the element type. Text that does not parse raises no error here.
CMPIValue InstanceBuilder::convert(const CMPIBroker* broker, const CMPIContext* context, unsigned short& type,
                                   std::string& text) {
  CMPIValue v = NoValue();
  switch (type) {
  case CMPI_boolean:
    v.boolean = stringToDataType<bool>(text) ? 1 : 0;
    break;
  case CMPI_real32:
    v.real32 = stringToDataType<float>(text);
    break;
  case CMPI_real64:
    v.real64 = stringToDataType<double>(text);
    break;
  case CMPI_uint8:
    v.uint8 = stringToDataType<unsigned char>(text);
    break;
  case CMPI_sint8:
    v.sint8 = stringToDataType<signed char>(text);
    break;
  case CMPI_uint16:
    v.uint16 = stringToDataType<unsigned short>(text);
    break;
  case CMPI_sint16:
    v.sint16 = stringToDataType<short>(text);
    break;
  case CMPI_uint32:
    v.uint32 = stringToDataType<unsigned int>(text);
    break;
  case CMPI_sint32:
    v.sint32 = stringToDataType<int>(text);
    break;
  case CMPI_uint64:
    v.uint64 = stringToDataType<unsigned long long>(text);
    break;
  case CMPI_sint64:
    v.sint64 = stringToDataType<long long>(text);
    break;
  case CMPI_ref: {
    // A path that cannot be built leaves the reference null.
    CMPIInstance* target = build(broker, context, text);
    // The path is taken from a built instance and not put together from the text, so the key
    // values have first been converted to their declared types. A key that is itself a reference
    // leads back into build.
    v.ref = target ? CMGetObjectPath(target, nullptr) : nullptr;
    break;
  }
  case CMPI_string:
    v.string = CMNewString(broker, text.c_str(), nullptr);
    break;
  case CMPI_dateTime:
    // Empty text stands for the current time, which is what CMNewDateTime gives; other text must
    // be in a form CMNewDateTimeFromChars accepts.
    v.dateTime = text.empty() ? CMNewDateTime(broker, nullptr) : CMNewDateTimeFromChars(broker, text.c_str(), nullptr);
    break;
  default:
    std::cout << "we didn't handle this case..."
              << " " << static_cast<unsigned int>(type) << " " << text << std::endl;
    break;
  }
  return v;
}

// Builds an instance in the builder's own namespace. Null comes back only when there is no broker,
// path or instance; a property that cannot be set is left out and the rest are still filled in.
CMPIInstance* InstanceBuilder::build(const CMPIBroker* broker, const CMPIContext* context, std::string className,
                                     InstanceImpl& model) {
  if (!broker)
    return nullptr;
  CMPIObjectPath* path = CMNewObjectPath(broker, fNameSpace.c_str(), className.c_str(), nullptr);
  if (!path || !path->hdl) {
    TestbedLog(broker, CMPI_SEV_WARNING, "InstanceBuilder::build -> Invalid object found");
    TestbedLog(broker, CMPI_DEV_DEBUG, "Exiting InstanceBuilder::build");
    return nullptr;
  }
  const std::string host = PathHostName();
  CMSetHostname(path, host.c_str());
  CMPIInstance* instance = CMNewInstance(broker, path, nullptr);
  if (!instance) {
    TestbedLog(broker, CMPI_DEV_DEBUG, "Exiting InstanceBuilder::build");
    return nullptr;
  }
  // Works on a copy because the splitting and converting functions take their text by non-const
  // reference, and the registered model has to keep its own texts.
  InstanceImpl::TPropertyMap properties(model.begin(), model.end());
  if (properties.empty())
    return instance;
  for (auto& p : properties) {
    // The new instance reports the declared type even for a property without a value. The type
    // comes from the schema, never from the look of the text.
    CMPIData declared = CMGetProperty(instance, p.first.c_str(), nullptr);
    unsigned short type = declared.type;
    // A name the class does not declare is skipped, so a model may carry entries of its own
    // without making the build fail.
    if (type == CMPI_null)
      continue;
    if (type & CMPI_ARRAY) {
      // Removing the array flag leaves the element type. For a uint16 array and the text "2,3",
      // two pieces are found and each is converted as CMPI_uint16.
      unsigned short element = static_cast<unsigned short>(type & ~CMPI_ARRAY);
      std::vector<std::string> pieces = multiStringTok(p.second, ',');
      CMPIArray* array = CMNewArray(broker, static_cast<CMPICount>(pieces.size()), type, nullptr);
      if (!array)
        continue;
      if (Handles(element)) {
        for (size_t i = 0; i < pieces.size(); ++i) {
          CMPIValue v = convert(broker, context, element, pieces[i]);
          CMSetArrayElementAt(array, static_cast<CMPICount>(i), &v, element);
        }
      }
      // The address of the pointer is passed, since CMSetProperty reads a CMPIValue and for array
      // types its content is the array pointer.
      CMSetProperty(instance, p.first.c_str(), &array, type);
      continue;
    }
    TestbedLog(broker, CMPI_DEV_DEBUG, "Setting property " + p.first + " to '" + p.second + "'");
    CMPIValue v = convert(broker, context, type, p.second);
    if (Handles(type))
      CMSetProperty(instance, p.first.c_str(), &v, type);
  }
  TestbedLog(broker, CMPI_DEV_DEBUG, "Exiting InstanceBuilder::build");
  return instance;
}

// Here the class name comes from the path text, and the keys in the text become the properties.
// Other properties of the class stay unset.
CMPIInstance* InstanceBuilder::build(const CMPIBroker* broker, const CMPIContext* context, std::string& pathText) {
  ParseInstanceImpl model;
  CMPIUtil::ParseObjectPath(pathText, model);
  return build(broker, context, model.getClassName(), model);
}

// Uses the caller's namespace in place of the builder's and takes definitions such as "A=1;B=x". A
// value cannot contain a semicolon, because that ends the definition.
CMPIInstance* InstanceBuilder::build(const CMPIBroker* broker, const CMPIContext* context, const std::string& className,
                                     std::string& nameSpace, std::string& definitions) {
  if (!broker)
    return nullptr;
  CMPIObjectPath* path = CMNewObjectPath(broker, nameSpace.c_str(), className.c_str(), nullptr);
  if (!path || !path->hdl) {
    TestbedLog(broker, CMPI_DEV_DEBUG, "Null Object Path");
    return nullptr;
  }
  const std::string host = PathHostName();
  CMSetHostname(path, host.c_str());
  CMPIInstance* instance = CMNewInstance(broker, path, nullptr);
  if (!instance) {
    TestbedLog(broker, CMPI_DEV_DEBUG, "Null Object Path");
    return nullptr;
  }
  std::vector<std::string> pieces = multiStringTok(definitions, ';');
  TestbedLog(broker, CMPI_DEV_DEBUG, "Number of property definitions to parse? " + std::to_string(pieces.size()));
  for (std::string& piece : pieces) {
    TestbedLog(broker, CMPI_DEV_DEBUG, "Parsing a property Definition");
    // Only the first equals sign separates, so "A=x=y" gives the name A and the value "x=y". A
    // piece without one is skipped.
    const size_t equals = piece.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = piece.substr(0, equals);
    std::string value = piece.substr(equals + 1);
    std::cout << name << " " << value << " ";
    CMPIData declared = CMGetProperty(instance, name.c_str(), nullptr);
    unsigned short type = declared.type;
    // Undeclared names and arrays have no value this form can give.
    if (type == CMPI_null || (type & CMPI_ARRAY))
      continue;
    CMPIValue v = convert(broker, context, type, value);
    if (Handles(type))
      CMSetProperty(instance, name.c_str(), &v, type);
  }
  return instance;
}

} // namespace NQORVTAVIX20
