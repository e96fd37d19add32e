#pragma once
// The LED message file: which texts to report for an LED that is not in its
// nominal state, by sensor type and by location.
#include <string>
#include <vector>
#include <map>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>
#include <saxreader/SaxReader.h>

namespace NLedReview {

// One activesensor or activesensorlocation element of the file.
struct TPNLHeavyHitterLogMessages {
  std::string identifier; // sensor type or location, lower-cased
  unsigned char sensorIndex = 0;
  std::vector<std::string> messages;
};

// Reads one document; its handlers report through the core logger with the
// line they were at. A sensorindex that is no decimal number leaves Parse as
// boost::bad_lexical_cast.
class TLedReviewDataParser : public NQORVTAVIX20::TSaxReader {
public:
  TLedReviewDataParser();
  ~TLedReviewDataParser() override;

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override;
  void EndElement(const char* name) override;
  void processingInstruction(const char* target, const char* data) override;
  void characters(const char* text, unsigned int length) override;
  void notationDecl(const char* name, const char* publicId, const char* systemId) override;
  // Logs the reader's or a handler's complaint and lets the parse go on
  // (the reader stops by itself after a syntax error).
  void FatalError(const char* message) override;

  std::vector<TPNLHeavyHitterLogMessages> getPNLHeavyHitterMessages() const { return sensorRecords; }
  std::vector<TPNLHeavyHitterLogMessages> getPNLHeavyHitterLocationMessages() const { return locationRecords; }

private:
  void DebugOutput(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, std::string text);

  std::string currentElement;
  std::string currentText;
  TPNLHeavyHitterLogMessages openSensorRecord;
  TPNLHeavyHitterLogMessages openLocationRecord;
  std::vector<TPNLHeavyHitterLogMessages> sensorRecords;
  std::vector<TPNLHeavyHitterLogMessages> locationRecords;
};

} // namespace NLedReview
