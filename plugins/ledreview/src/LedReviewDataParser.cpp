/*
 * Turns the reader's events for one message document into two lists of records, one by sensor type
 * and one by location. A start tag fills the open record of its kind from the attributes,
 * characters() holds the latest text, and the end of a message adds that text to the open record.
 * The record's own end tag copies it to its list and empties it for the next one. Complaints are
 * logged with the current line and the handlers go on, so a faulty element can still leave a
 * record behind.
 */
#include "LedReviewDataParser.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <tavixcore/RootObject.h>

using namespace NQORVTAVIX20;

namespace NLedReview {

namespace {

// An empty identifier is how EndElement tells that no record of the kind is open, so it has to be
// cleared along with the messages.
void Reset(TPNLHeavyHitterLogMessages& record) {
  record.messages.clear();
  record.identifier.clear();
  record.sensorIndex = 0;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

TLedReviewDataParser::TLedReviewDataParser() {}
TLedReviewDataParser::~TLedReviewDataParser() {}

void TLedReviewDataParser::DebugOutput(ILogger::ETAVIXLogSeverity severity, std::string text) {
  TRootObject::GetCoreLogger()->WriteLog(severity,
                                         "PNL Analysis PNL Parser line " + std::to_string(GetCurLine()) + ":" + text);
}

void TLedReviewDataParser::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  DebugOutput(ILogger::eVerbose, std::string("++ ELEMENT: ") + name);
  for (const auto& a : attributes)
    DebugOutput(ILogger::eVerbose, "    " + a.first + ":" + a.second);
  // Element names are compared in lower case, attribute names as written: ACTIVESENSOR is
  // accepted, an attribute SensorType is not.
  currentElement = LowerCase(name);
  if (currentElement == "pnlanalysis") {
    if (attributes.find("version") == attributes.end())
      FatalError("No Version Specified for LOGANALYSIS identifier");
  } else if (currentElement == "activesensor") {
    for (const auto& a : attributes) {
      if (a.first == "sensortype") {
        openSensorRecord.identifier = LowerCase(a.second);
      } else if (a.first == "sensorindex") {
        // White space around the digits is allowed; the cast itself takes
        // digits only, and anything else leaves the parse.
        const std::string digits = boost::algorithm::trim_copy_if(a.second, IsXmlSpace);
        // The low eight bits are kept: -1 becomes 255 and 256 becomes 0.
        openSensorRecord.sensorIndex = static_cast<unsigned char>(boost::lexical_cast<int>(digits) & 0xFF);
      } else {
        FatalError("Unrecognized Attribute.");
      }
    }
    if (openSensorRecord.identifier.empty())
      FatalError("No Sensor Type Specified for Object identifier");
  } else if (currentElement == "activesensorlocation") {
    for (const auto& a : attributes) {
      if (a.first == "sensorlocation")
        openLocationRecord.identifier = LowerCase(a.second);
      else
        FatalError("Unrecognized Attribute.");
    }
    if (openLocationRecord.identifier.empty())
      FatalError("No Sensor Type Specified for Object identifier");
  } else if (currentElement != "message") {
    FatalError("Unrecognized identifier");
  }
}

void TLedReviewDataParser::EndElement(const char* name) {
  DebugOutput(ILogger::eVerbose, std::string("-- ELEMENT: ") + name);
  currentElement = LowerCase(name);
  if (currentElement == "pnlanalysis")
    return;
  if (currentElement == "activesensor") {
    sensorRecords.push_back(openSensorRecord);
    Reset(openSensorRecord);
  } else if (currentElement == "activesensorlocation") {
    locationRecords.push_back(openLocationRecord);
    Reset(openLocationRecord);
  } else if (currentElement == "message") {
    // The sensor record is asked first, so a message of a location nested in a sensor goes to the
    // sensor. With neither identifier set, the text is dropped.
    if (!openSensorRecord.identifier.empty())
      openSensorRecord.messages.push_back(currentText);
    else if (!openLocationRecord.identifier.empty())
      openLocationRecord.messages.push_back(currentText);
  } else {
    FatalError("Unrecognized identifier");
  }
  currentElement.clear();
}

void TLedReviewDataParser::processingInstruction(const char*, const char*) {}

// A call replaces the text held before, and no start tag clears it: an empty message takes the
// character data that came last ahead of it.
void TLedReviewDataParser::characters(const char* text, unsigned int length) { currentText.assign(text, length); }

void TLedReviewDataParser::notationDecl(const char*, const char*, const char*) {}

void TLedReviewDataParser::FatalError(const char* message) { DebugOutput(ILogger::eError, message ? message : ""); }

} // namespace NLedReview
