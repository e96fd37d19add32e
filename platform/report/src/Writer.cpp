#include <report/Writer.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>
#include "PathText.h"
#include "ReportImpl.h"

namespace NQORVTAVIX20 {

using namespace report;

namespace {

bool IsNotFound(const TTAVIXException& e) { return e.GetCode() == TTAVIXStatusCode::eStatusNotFound; }

// A qualifier of a declaration, or none when it has none.
boost::shared_ptr<const ICIMQualifier> QualifierOf(const boost::shared_ptr<const ICIMPropertyDecl>& declaration,
                                                   const char* name) {
  if (!declaration)
    return boost::shared_ptr<const ICIMQualifier>();
  return declaration->LookupQualifier(name);
}

// The texts of a string-array qualifier; empty when it is not one.
std::vector<std::string> StringsOf(const boost::shared_ptr<const ICIMQualifier>& qualifier) {
  std::vector<std::string> out;
  if (!qualifier)
    return out;
  const TCIMValue& value = qualifier->GetValue();
  if (value.IsNull() || !value.IsArray() || value.GetType().GetElementCode() != TCIMValue::TCIMType::eString)
    return out;
  for (const TCIMValue& element : value.GetArrayElements())
    out.push_back(element.IsNull() ? std::string() : static_cast<std::string>(element));
  return out;
}

bool IsInteger(const TCIMValue& value) {
  const int code = value.GetType().GetElementCode();
  return code >= TCIMValue::TCIMType::eUint8 && code <= TCIMValue::TCIMType::eSint64;
}

// The name a `Values` qualifier gives a value: through `ValueMap` when
// there is one, else by the value as an index. Empty when none applies.
std::string ValueName(const TCIMValue& value, const std::vector<std::string>& names,
                      const std::vector<std::string>& map) {
  if (names.empty())
    return std::string();
  if (!map.empty()) {
    const std::string text = value.ToString(10);
    for (size_t i = 0; i < map.size() && i < names.size(); ++i)
      if (map[i] == text)
        return names[i];
    return std::string();
  }
  if (!IsInteger(value))
    return std::string();
  try {
    const long long index = static_cast<long long>(value);
    if (index >= 0 && static_cast<unsigned long long>(index) < names.size())
      return names[static_cast<size_t>(index)];
  } catch (const TTAVIXException&) {
    // beyond the signed 64-bit range: no name
  }
  return std::string();
}

std::string ScalarText(const TCIMValue& value, const std::vector<std::string>& names,
                       const std::vector<std::string>& map) {
  if (value.IsNull())
    return std::string();
  if (value.GetType().GetElementCode() == TCIMValue::TCIMType::eDateTime)
    return static_cast<TCIMDateTime>(value).ToUIString();
  const std::string name = ValueName(value, names, map);
  if (!name.empty())
    return name;
  if (HoldsReference(value))
    return PathText(static_cast<TCIMReference>(value));
  return value.ToString(10);
}

// A value of one element (most of them) is its text, moved out: a long
// text is held once, not again for the joining.
std::string Join(std::vector<std::string>&& parts, const std::string& separator) {
  if (parts.size() == 1)
    return std::move(parts.front());
  // Made at its size: a text grown piece by piece passes through blocks
  // of up to twice its length.
  size_t size = 0;
  for (const std::string& part : parts)
    size += part.size() + separator.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += separator;
    out += parts[i];
  }
  return out;
}

// Reads an integer property (current or earlier value); false when there is none.
bool IntegerOf(const TInstancePtr& instance, const char* name, bool previous, long long& out) {
  boost::shared_ptr<ICIMProperty> property = FindProperty(instance, name);
  if (!property)
    return false;
  const TCIMValue& value = previous && property->HasOldValue() ? property->GetOldValue() : property->GetValue();
  if (value.IsNull() || value.IsArray())
    return false;
  try {
    out = static_cast<long long>(value);
    return true;
  } catch (const TTAVIXException&) {
    return false;
  }
}

// reading * 10^modifier in decimal, without floating point. A modifier
// beyond what a sensor can mean is written as an exponent.
std::string ScaledText(long long reading, long long modifier) {
  const bool negative = reading < 0;
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(reading) : static_cast<unsigned long long>(reading);
  std::string digits = std::to_string(magnitude);
  if (modifier > 18 || modifier < -18)
    return (negative ? "-" : "") + digits + "e" + std::to_string(modifier);
  if (modifier >= 0) {
    if (magnitude != 0)
      digits.append(static_cast<size_t>(modifier), '0');
  } else {
    const size_t places = static_cast<size_t>(-modifier);
    if (digits.size() <= places)
      digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
  }
  return (negative && magnitude != 0 ? "-" : "") + digits;
}

const char* UnitText(long long baseUnits) {
  switch (baseUnits) {
  case 2:
    return "Degrees C";
  case 5:
    return "Volts";
  case 19:
    return "RPM";
  case 65:
    return "%";
  default:
    return "";
  }
}

} // namespace

// Widths count the columns a text takes when shown (DisplayText), so a
// table keeps its columns whatever characters its texts hold, and a cut
// never splits a character into bytes.
std::string TWriter::PadString(const std::string& text, int width) {
  if (width <= 0)
    return text;
  const size_t columns = DisplayColumns(text);
  if (columns >= static_cast<size_t>(width))
    return text;
  return text + std::string(static_cast<size_t>(width) - columns, ' ');
}

std::string TWriter::TruncString(const std::string& text, int width) {
  if (width <= 0)
    return std::string();
  return text.substr(0, DisplayCut(text, static_cast<size_t>(width)));
}

std::string TWriter::TruncString(const std::string& text) {
  if (DisplayColumns(text) <= static_cast<size_t>(kListCellLength))
    return text;
  return text.substr(0, DisplayCut(text, static_cast<size_t>(kListCellLength) - 3)) + "...";
}

std::string TWriter::EscapeString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\'':
      out += "\\'";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '<':
      // "</script>" inside a literal would end the script block.
      out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        out += buffer;
      } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        // U+2028 and U+2029 end a line inside a script literal.
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

std::string TWriter::GetDisplayName(const boost::shared_ptr<const ICIMPropertyDecl>& declaration) {
  if (!declaration)
    return std::string();
  boost::shared_ptr<const ICIMQualifier> qualifier = QualifierOf(declaration, "DisplayName");
  if (qualifier) {
    const TCIMValue& value = qualifier->GetValue();
    if (!value.IsNull() && !value.IsArray()) {
      const std::string text = value.ToString(10);
      if (!text.empty())
        return text;
    }
  }
  return declaration->GetName();
}

std::string TWriter::GetTableHeaderLabel(const ICIMClass& cls, const TReportProperty& property,
                                         const TContextMap& context) {
  if (!property.GetLabel().empty())
    return property.GetLabel();
  try {
    if (property.HasAssociationTarget()) {
      boost::shared_ptr<ICIMNamespace> ns = cls.GetNamespace(context);
      boost::shared_ptr<ICIMClass> target =
          ns ? FindClass(ns, property.GetAssociationTarget(), context) : boost::shared_ptr<ICIMClass>();
      if (target)
        return GetDisplayName(target->GetPropertyDecl(property.GetProperty(), context));
      return property.GetProperty();
    }
    return GetDisplayName(cls.GetPropertyDecl(property.GetProperty(), context));
  } catch (const TTAVIXException&) {
    // The class does not declare it (a column of a subclass, say): the name.
    return property.GetProperty();
  }
}

std::string TWriter::GetTableHeaderLabel(const boost::shared_ptr<ICIMClass>& cls, const TReportProperty& property,
                                         const TContextMap& context) {
  if (!cls)
    return property.GetLabel().empty() ? property.GetProperty() : property.GetLabel();
  return GetTableHeaderLabel(*cls, property, context);
}

std::vector<boost::shared_ptr<ICIMProperty>> TWriter::GetProperties(boost::shared_ptr<ICIMInstance> instance,
                                                                    const std::string& property,
                                                                    const std::string& associationClass,
                                                                    const std::string& associationTarget) {
  std::vector<boost::shared_ptr<ICIMProperty>> out;
  if (!instance)
    return out;
  if (associationClass.empty() && associationTarget.empty()) {
    boost::shared_ptr<ICIMProperty> p = FindProperty(instance, property);
    if (p)
      out.push_back(p);
    return out;
  }
  TInstanceList associated;
  try {
    instance->Associators(TAddToVectorCallback<ICIMInstance>(associated), associationClass, associationTarget, "", "");
  } catch (const TTAVIXException& e) {
    // An association or target class the namespace does not know finds nothing.
    if (!IsNotFound(e) && e.GetCode() != TTAVIXStatusCode::eStatusNotSupported)
      throw;
    return out;
  }
  for (const TInstancePtr& other : associated) {
    boost::shared_ptr<ICIMProperty> p = FindProperty(other, property);
    if (p)
      out.push_back(p);
  }
  return out;
}

namespace {

// Hands `text` the shown text of each of the value's parts in turn: a
// scalar's one, an array's elements; nothing for a null value, and no more
// once `text` returns false. An array of millions of elements is so shown
// without a list of their texts.
template <class F>
void EachText(const TCIMValue& value, const boost::shared_ptr<const ICIMPropertyDecl>& declaration, F&& text) {
  if (value.IsNull())
    return;
  std::vector<std::string> names;
  std::vector<std::string> map;
  if (declaration && value.GetType().GetElementCode() != TCIMValue::TCIMType::eDateTime) {
    names = StringsOf(QualifierOf(declaration, "Values"));
    if (!names.empty())
      map = StringsOf(QualifierOf(declaration, "ValueMap"));
  }
  if (!value.IsArray()) {
    text(ScalarText(value, names, map));
    return;
  }
  // In decimal a run of bytes reads as numbers of no fixed width; the
  // dumps show bytes in two hexadecimal digits, and so does every view.
  const bool bytes = names.empty() && value.GetType().GetElementCode() == TCIMValue::TCIMType::eUint8;
  for (const TCIMValue& element : value.GetArrayElements())
    if (!text(bytes && !element.IsNull() ? TWriter::RawDataByte(element) : ScalarText(element, names, map)))
      return;
}

} // namespace

std::vector<std::string> TWriter::ValueTexts(const TCIMValue& value,
                                             const boost::shared_ptr<const ICIMPropertyDecl>& declaration) {
  std::vector<std::string> parts;
  EachText(value, declaration, [&](std::string&& text) {
    parts.push_back(std::move(text));
    return true;
  });
  return parts;
}

void TWriter::EachValueText(const TCIMValue& value, const boost::shared_ptr<const ICIMPropertyDecl>& declaration,
                            const std::function<bool(std::string&&)>& text) {
  EachText(value, declaration, text);
}

std::string TWriter::FormatValue(const TCIMValue& value, const boost::shared_ptr<const ICIMPropertyDecl>& declaration,
                                 const std::string& separator) {
  std::string joined;
  bool first = true;
  EachText(value, declaration, [&](std::string&& text) {
    if (!first) {
      joined += separator;
      joined += text;
      return true;
    }
    first = false;
    joined = std::move(text);
    return true;
  });
  return joined;
}

std::string TWriter::RawDataByte(const TCIMValue& element) {
  std::string text = element.ToString(16);
  if (text.size() == 1)
    return std::string{'0', text[0]};
  return text;
}

std::string TWriter::RawDataOffset(unsigned long long offset) {
  // Made digit by digit: a dump has a row for every 16 bytes, and a
  // formatted print costs many times this.
  static const char kDigits[] = "0123456789abcdef";
  char buffer[2 * sizeof offset];
  size_t at = sizeof buffer;
  do {
    buffer[--at] = kDigits[offset & 0xF];
    offset >>= 4;
  } while (offset != 0 || sizeof buffer - at < 4);
  return std::string(buffer + at, sizeof buffer - at);
}

std::string TWriter::GetValuesFromProperties(const std::vector<boost::shared_ptr<ICIMProperty>>& properties,
                                             const std::string& separator, bool previous) {
  std::vector<std::string> parts;
  for (const auto& property : properties) {
    if (!property)
      continue;
    const TCIMValue& value = previous && property->HasOldValue() ? property->GetOldValue() : property->GetValue();
    if (value.IsNull())
      continue;
    std::string text = FormatValue(value, property->GetPropertyDecl(), separator);
    if (!text.empty())
      parts.push_back(std::move(text));
  }
  return Join(std::move(parts), separator);
}

std::string TWriter::GetPropertyValue(boost::shared_ptr<ICIMInstance> instance, const std::string& property,
                                      const std::string& separator) {
  return GetValuesFromProperties(GetProperties(instance, property, "", ""), separator, false);
}

std::string TWriter::GetPropertyValueFromAssociation(boost::shared_ptr<ICIMInstance> instance,
                                                     const std::string& property, const std::string& associationClass,
                                                     const std::string& associationTarget,
                                                     const std::string& separator) {
  return GetValuesFromProperties(GetProperties(instance, property, associationClass, associationTarget), separator,
                                 false);
}

std::string TWriter::GetNumericSensorValue(boost::shared_ptr<ICIMInstance> instance, bool previous) {
  long long reading = 0;
  if (!IntegerOf(instance, "CurrentReading", previous, reading))
    return std::string();
  long long modifier = 0;
  IntegerOf(instance, "UnitModifier", previous, modifier);
  long long units = 0;
  IntegerOf(instance, "BaseUnits", previous, units);
  std::string text = ScaledText(reading, modifier);
  const std::string unit = UnitText(units);
  if (!unit.empty())
    text += " " + unit;
  return text;
}

std::vector<boost::shared_ptr<ICIMInstance>> TWriter::GetInstances(const TReportParameters::TReportClass& reportClass) {
  return ReadInstances(fNamespace, reportClass);
}

void TWriter::WriteGenericReport(const TReportParameters& parameters) {
  const std::string& link = parameters.GetLinkName();
  OpenReport(PagePath(fOutputDir, link));
  WriteReportHeader();
  WriteReportTitle(parameters.GetReportName(), "", "");
  for (const TReportClass& reportClass : parameters.GetClasses()) {
    boost::shared_ptr<ICIMClass> cls;
    if (fNamespace)
      cls = FindClass(fNamespace, reportClass.GetClass(), reportClass.GetContext());
    WriteTables(*this, cls, reportClass, ReadInstances(fNamespace, reportClass));
  }
  WriteReportFooter();
  CloseReport();
  fWrittenPages.push_back(link);
  WriteNavLink(link, parameters.GetReportName(), true);
}

void TWriter::WriteVaultrayRawDataReport(std::string& linkText, std::string& linkName) {
  (void)linkText;
  (void)linkName;
}

} // namespace NQORVTAVIX20
