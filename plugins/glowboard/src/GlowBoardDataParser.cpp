/*
 * Builds the LED description from the events of an XML parser. StartElement stores attributes in
 * pending members, characters collects the access type texts, and EndElement turns what is pending
 * into sensors and machine entries of the shared document. The element order matters: access types
 * must be listed before the first access element, and a sensor must be complete before an
 * aggregate or a machine refers to it. A sensor element has two meanings, a definition or a
 * reference, and the flags fInAccess and fInMachine tell them apart.
 */
#include "GlowBoardDataParser.h"
#include <algorithm>
#include <limits>
#include <sstream>
#include <boost/lexical_cast.hpp>
#include <tavixcore/NoCase.h>
#include <tavixcore/RootObject.h>

using namespace NQORVTAVIX20;

namespace {

// Codes are stored in one byte, so positions beyond this share the last code.
const size_t kMaxCode = 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

// Accepts digits followed by blanks or tabs, and throws bad_lexical_cast for anything else,
// including empty text, a sign or a leading blank. Only the low byte is returned: "300" gives 300
// - 256 = 44.
unsigned char GlowBoardDecimal(const std::string& text) {
  size_t pos = 0;
  unsigned long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // The check in each round keeps the value within 32 bits before the next multiplication, so
    // the 64-bit variable cannot overflow however long the text is.
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    // The number must fit an unsigned int before its low byte is kept.
    if (value > std::numeric_limits<unsigned int>::max())
      throw boost::bad_lexical_cast(typeid(std::string), typeid(unsigned int));
    ++pos;
  }
  if (pos == 0)
    throw boost::bad_lexical_cast(typeid(std::string), typeid(unsigned int));
  // Only padding may follow the digits: "12 " gives 12, but "12 3" throws.
  for (; pos < text.size(); ++pos)
    if (text[pos] != ' ' && text[pos] != '\t')
      throw boost::bad_lexical_cast(typeid(std::string), typeid(unsigned int));
  return static_cast<unsigned char>(value & 0xFF);
}

// The document's sensor type, location and nominal state lists should be filled before parsing
// starts, since SearchVector turns texts into codes by their position there.
TGlowBoardDataParser::TGlowBoardDataParser(boost::shared_ptr<TGlowBoardDataDocument> document, TPluginManagerProvider*)
    : fDocument(document), fChildIndex(0), fInValue(false), fInAccess(false), fInMachine(false), fHaveEntity(false),
      fHaveAccess(false), fHaveDefault(false), fHaveLocation(false) {}

TGlowBoardDataParser::~TGlowBoardDataParser() {}

boost::shared_ptr<TGlowBoardDataDocument> TGlowBoardDataParser::getGlowBoardDataDocument() { return fDocument; }

// Only writes the message, with the current line, to the core log; it does not itself stop the
// parse. A null message is logged as empty text.
void TGlowBoardDataParser::FatalError(const char* message) {
  std::ostringstream text;
  text << "GlowBoard PNLDD Parser line " << GetCurLine() << ":" << (message ? message : "");
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text.str());
}

void TGlowBoardDataParser::FatalError(std::string message) { FatalError(message.c_str()); }

void TGlowBoardDataParser::DebugOutput(ILogger::ETAVIXLogSeverity severity, std::string text) {
  std::ostringstream line;
  line << "GlowBoard PNLDD Parser line " << GetCurLine() << ":" << text;
  TRootObject::GetCoreLogger()->WriteLog(severity, line.str());
}

void TGlowBoardDataParser::processingInstruction(const char*, const char*) {}

void TGlowBoardDataParser::notationDecl(const char*, const char*, const char*) {}

// The match is exact and the first one wins. An unknown text is reported and, once Report returns,
// gets the code one past the end: with five entries, 5. An empty list therefore gives 0.
unsigned char TGlowBoardDataParser::SearchVector(std::string text, std::vector<std::string> list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == text)
      return static_cast<unsigned char>(std::min(i, kMaxCode));
  Report("Unrecognized String: " + text);
  return static_cast<unsigned char>(std::min(list.size(), kMaxCode));
}

// Stops at the first character that is not a hexadecimal digit and keeps the last two digits
// before it: "1f3" gives 0xF3, while "0x1F" gives 0 because of the "x". Empty text also gives 0.
unsigned char TGlowBoardDataParser::HexCast(std::string text) {
  unsigned int value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0)
      break;
    value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFu;
  }
  return static_cast<unsigned char>(value);
}

// A missing attribute and an empty one look the same here, because StartElement clears each text
// before it reads the attributes.
void TGlowBoardDataParser::CheckGiven(const std::string& value, const char* what, const char* element) {
  if (value.empty())
    Report(std::string("No ") + what + " Specified for " + element + " identifier");
}

// Needed between sensors because access bytes and aggregate references are appended: without it
// the next sensor would inherit those of the one before.
void TGlowBoardDataParser::ResetPendingParts() {
  fPendingEntity = TSensorEntity();
  fPendingAccess = TSensorAccess();
  fPendingDefault = TSensorStatus();
  fPendingLocation = TSensorLocation();
  fHaveEntity = fHaveAccess = fHaveDefault = fHaveLocation = false;
}

// Element names are compared in lower case, but attribute names and values must match exactly.
// Texts are cleared at the start of an element, not at its end, so that a value can still be read
// by the elements nested in it.
void TGlowBoardDataParser::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  if (!name)
    name = "";
  DebugOutput(ILogger::eVerbose, std::string("++ ELEMENT: ") + name);
  for (const auto& a : attributes)
    DebugOutput(ILogger::eVerbose, "    " + a.first + ":" + a.second);
  fElementName = LowerCase(name ? name : "");

  auto unrecognized = [this](const std::string& attribute) { Report("Unrecognized Attribute:" + attribute); };

  if (fElementName == "pnldd") {
    fVersionText.clear();
    for (const auto& a : attributes)
      if (a.first == "version")
        fVersionText = a.second;
    CheckGiven(fVersionText, "Version", name);
    fDocument->fVersion = fVersionText;
  } else if (fElementName == "property") {
    // Stays set until the next property element, since EndElement leaves it alone; characters
    // relies on that to know whose values it is reading.
    fPropertyName.clear();
    fPropertyType.clear();
    for (const auto& a : attributes) {
      if (a.first == "name") {
        fPropertyName = a.second;
        if (a.second != "entity_type" && a.second != "location" && a.second != "status" && a.second != "accesstype")
          Report("Unrecognized Name:" + a.second);
      } else if (a.first == "type") {
        fPropertyType = a.second;
      } else {
        unrecognized(a.first);
      }
    }
    CheckGiven(fPropertyName, "Name", name);
    CheckGiven(fPropertyType, "Type", name);
  } else if (fElementName == "qualifier") {
    fQualifierName.clear();
    fQualifierType.clear();
    for (const auto& a : attributes) {
      if (a.first == "name")
        fQualifierName = a.second;
      else if (a.first == "type")
        fQualifierType = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fQualifierName, "Name", name);
    CheckGiven(fQualifierType, "Type", name);
  } else if (fElementName == "value.array") {
    for (const auto& a : attributes)
      unrecognized(a.first);
  } else if (fElementName == "value") {
    for (const auto& a : attributes)
      unrecognized(a.first);
    // Marks the next character data as a list entry; text between other elements is then ignored.
    fInValue = true;
  } else if (fElementName == "sensor" && (fInAccess || fInMachine)) {
    // A reference to a sensor defined earlier. It has its own name and index members so that the
    // definition around it, still open while its access element is read, keeps fSensorName and
    // fSensorIndexText.
    fChildName.clear();
    fChildIndex = 0;
    for (const auto& a : attributes) {
      if (a.first == "name")
        fChildName = a.second;
      else if (a.first == "index")
        fChildIndex = GlowBoardDecimal(a.second);
      else
        unrecognized(a.first);
    }
    CheckGiven(fChildName, "Name", name);
  } else if (fElementName == "sensor") {
    // A definition. The index stays text until EndSensorDefinition converts it, so a malformed
    // number throws at the end of the element.
    fSensorName.clear();
    fSensorIndexText.clear();
    for (const auto& a : attributes) {
      if (a.first == "name")
        fSensorName = a.second;
      else if (a.first == "index")
        fSensorIndexText = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fSensorName, "Name", name);
    CheckGiven(fSensorIndexText, "Index", name);
  } else if (fElementName == "entity") {
    fEntityTypeText.clear();
    fEntityIndexText.clear();
    for (const auto& a : attributes) {
      if (a.first == "type")
        fEntityTypeText = a.second;
      else if (a.first == "index")
        fEntityIndexText = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fEntityTypeText, "Type", name);
    CheckGiven(fEntityIndexText, "Index", name);
    fPendingEntity.fType = SearchVector(fEntityTypeText, fDocument->fSensorTypeValues);
    // An empty or malformed index throws here, before the part is marked as present.
    fPendingEntity.fIndex = GlowBoardDecimal(fEntityIndexText);
    fHaveEntity = true;
  } else if (fElementName == "access") {
    fAccessTypeText.clear();
    fAccessDataText.clear();
    fAccessBitMaskText.clear();
    for (const auto& a : attributes) {
      if (a.first == "type") {
        fAccessTypeText = a.second;
      } else if (a.first == "data") {
        fAccessDataText = a.second;
        // The text "null" stands for no data bytes. Otherwise each pair of digits is one byte:
        // "0a1f" gives 0x0A and 0x1F. A single digit left at the end is dropped, so "0a1" gives
        // just 0x0A.
        if (a.second != "null")
          for (size_t p = 0; p + 1 < a.second.size(); p += 2)
            fPendingAccess.fData.push_back(HexCast(a.second.substr(p, 2)));
      } else if (a.first == "bitmask") {
        fAccessBitMaskText = a.second;
      } else {
        unrecognized(a.first);
      }
    }
    CheckGiven(fAccessTypeText, "Type", name);
    CheckGiven(fAccessDataText, "Data", name);
    CheckGiven(fAccessBitMaskText, "BitMask", name);
    // These types come from the description being parsed, so a type used before its accesstype
    // property has been read is reported as unknown.
    fPendingAccess.fType = SearchVector(fAccessTypeText, fDocument->fAccessTypeValues);
    fPendingAccess.fBitMask = HexCast(fAccessBitMaskText);
    // Until the access element ends, nested sensor elements count as references and make this
    // sensor an aggregate.
    fInAccess = true;
    fHaveAccess = true;
  } else if (fElementName == "default") {
    fDefaultText.clear();
    for (const auto& a : attributes) {
      if (a.first == "value")
        fDefaultText = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fDefaultText, "Value", name);
    fPendingDefault.fValue = SearchVector(fDefaultText, fDocument->fNominalStateValues);
    fHaveDefault = true;
  } else if (fElementName == "location") {
    fLocationNameText.clear();
    fLocationIndexText.clear();
    for (const auto& a : attributes) {
      if (a.first == "name")
        fLocationNameText = a.second;
      else if (a.first == "index")
        fLocationIndexText = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fLocationNameText, "Name", name);
    CheckGiven(fLocationIndexText, "Index", name);
    fPendingLocation.fName = SearchVector(fLocationNameText, fDocument->fLocationNameValues);
    fPendingLocation.fIndex = GlowBoardDecimal(fLocationIndexText);
    fHaveLocation = true;
  } else if (fElementName == "machine") {
    fMachineTypeText.clear();
    for (const auto& a : attributes) {
      if (a.first == "type")
        fMachineTypeText = a.second;
      else
        unrecognized(a.first);
    }
    CheckGiven(fMachineTypeText, "Type", name);
    // Collects the references of this machine; it joins the document when the machine element
    // ends.
    fPendingMachine.reset(new TSensorMachine(fMachineTypeText));
    fInMachine = true;
  } else {
    Report(std::string("Unrecognized identifier: ") + name);
  }
}

void TGlowBoardDataParser::EndSensorDefinition(const char* name) {
  // Converted first, so a bad index throws before a sensor reaches the document.
  const unsigned char index = GlowBoardDecimal(fSensorIndexText);
  // Missing parts are reported one by one; if Report returns, the sensor is still built, with
  // default values in their place.
  const char* missing[] = {fHaveEntity ? nullptr : "Entity", fHaveAccess ? nullptr : "Access",
                           fHaveDefault ? nullptr : "Default", fHaveLocation ? nullptr : "Location"};
  for (const char* part : missing)
    if (part)
      Report(std::string("No ") + part + " Specified for " + name + " identifier");
  // Derived from the references collected inside the access element, not from an attribute.
  fPendingAccess.kAggregate = !fPendingAccess.fAggregateSensors.empty();
  boost::shared_ptr<TSensor> sensor(new TSensor(fSensorName, index, fPendingEntity, fPendingAccess, fPendingDefault,
                                                TSensorStatus(0), fPendingLocation));
  fDocument->fSensors.push_back(sensor);
  ResetPendingParts();
}

void TGlowBoardDataParser::EndElement(const char* name) {
  if (!name)
    name = "";
  DebugOutput(ILogger::eVerbose, std::string("-- ELEMENT: ") + name);
  fElementName = LowerCase(name ? name : "");

  if (fElementName == "value") {
    fInValue = false;
  } else if (fElementName == "sensor" && (fInAccess || fInMachine)) {
    // Only sensors already finished can be found, and the first with this name and index is taken.
    // A definition enters the list at its own end, so an aggregate cannot refer to itself. An
    // unresolved reference is reported and left out.
    boost::shared_ptr<TSensor> found;
    for (const auto& sensor : fDocument->fSensors) {
      if (sensor->fName == fChildName && sensor->fIndex == fChildIndex) {
        found = sensor;
        break;
      }
    }
    if (!found) {
      std::ostringstream text;
      text << "Unrecognized Sensor: Name = " << fChildName << " Index = " << static_cast<unsigned>(fChildIndex);
      Report(text.str());
    } else if (fInAccess) {
      fPendingAccess.fAggregateSensors.push_back(found);
    } else if (fPendingMachine) {
      fPendingMachine->fSensors.push_back(found);
    }
  } else if (fElementName == "sensor") {
    // Reached once neither flag is set: the end of the access element must have cleared fInAccess,
    // or this end tag would be taken for a reference.
    EndSensorDefinition(name);
  } else if (fElementName == "access") {
    fInAccess = false;
  } else if (fElementName == "machine") {
    // The machine goes into the document before the pending pointer is cleared; the list then
    // keeps it alive.
    if (fPendingMachine)
      fDocument->fMachines.push_back(fPendingMachine);
    fPendingMachine.reset();
    fInMachine = false;
  } else if (fElementName == "pnldd" || fElementName == "property" || fElementName == "qualifier" ||
             fElementName == "value.array" || fElementName == "entity" || fElementName == "default" ||
             fElementName == "location") {
    // nothing to do at their end
  } else {
    Report(std::string("Unrecognized identifier: ") + name);
  }
}

void TGlowBoardDataParser::characters(const char* text, unsigned int) {
  const std::string data = text ? text : "";
  DebugOutput(ILogger::eVerbose, "--CHARACTER DATA:" + data);
  // Only access types are taken from the text. The place of an entry in this list is the code
  // SearchVector returns, so the order in the description decides the codes.
  if (fInValue && fQualifierName == "values" && fPropertyName == "accesstype")
    fDocument->fAccessTypeValues.push_back(data);
  // Cleared after the first text, so one value element adds at most one entry.
  fInValue = false;
}
