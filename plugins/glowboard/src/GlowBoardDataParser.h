#pragma once
// Reader of the LED description file: turns its elements into the LED
// model of a description document. It forgives what it finds (each finding
// is logged with its line and the parse goes on); only an index that is not
// a number stops it, with boost::bad_lexical_cast.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <saxreader/SaxReader.h>
#include <tavixcore/Logger.h>
#include "GlowBoardDataDocument.h"
#include "Sensor.h"

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class TGlowBoardDataParser : public NQORVTAVIX20::TSaxReader {
public:
  TGlowBoardDataParser(boost::shared_ptr<TGlowBoardDataDocument> document,
                       NQORVTAVIX20::TPluginManagerProvider* provider);
  ~TGlowBoardDataParser() override;

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override;
  void EndElement(const char* name) override;
  void processingInstruction(const char* target, const char* data) override;
  void characters(const char* text, unsigned int length) override;
  void notationDecl(const char* name, const char* publicId, const char* systemId) override;
  // Logs the message with the line at Error and returns: the base would
  // throw, and the document as filled so far is still used.
  void FatalError(const char* message) override;
  virtual void FatalError(std::string message);

  boost::shared_ptr<TGlowBoardDataDocument> getGlowBoardDataDocument();

  void DebugOutput(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, std::string text);
  // Position of the first entry equal to `text`, else the list's length;
  // codes are one byte, so both stop at 255.
  unsigned char SearchVector(std::string text, std::vector<std::string> list);
  // Hexadecimal digits up to the first other character, low 8 bits; a text
  // that starts with no hexadecimal digit gives 0.
  unsigned char HexCast(std::string text);

private:
  void Report(const std::string& text) { FatalError(text); }
  void CheckGiven(const std::string& value, const char* what, const char* element);
  void EndSensorDefinition(const char* name);
  void ResetPendingParts();

  boost::shared_ptr<TGlowBoardDataDocument> fDocument;
  std::string fVersionText;
  std::string fElementName;
  std::string fPropertyName;
  std::string fPropertyType;
  std::string fQualifierName;
  std::string fQualifierType;
  std::string fSensorName;
  std::string fSensorIndexText;
  std::string fEntityTypeText;
  std::string fEntityIndexText;
  std::string fAccessTypeText;
  std::string fAccessDataText;
  std::string fAccessBitMaskText;
  std::string fDefaultText;
  std::string fLocationNameText;
  std::string fLocationIndexText;
  std::string fMachineTypeText;
  std::string fChildName;
  unsigned char fChildIndex;
  TSensorAccess fPendingAccess;
  TSensorStatus fPendingDefault;
  TSensorLocation fPendingLocation;
  TSensorEntity fPendingEntity;
  boost::shared_ptr<TSensorMachine> fPendingMachine;
  bool fInValue;
  bool fInAccess;
  bool fInMachine;
  // Which parts the LED being read has been given, so a missing one is
  // reported instead of silently taken from the LED before it.
  bool fHaveEntity;
  bool fHaveAccess;
  bool fHaveDefault;
  bool fHaveLocation;
};

// The description's decimal numbers: digits, then nothing but blanks; the
// low 8 bits are kept. Anything else throws boost::bad_lexical_cast.
unsigned char GlowBoardDecimal(const std::string& text);
