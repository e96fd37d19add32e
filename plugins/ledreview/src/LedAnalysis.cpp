// The LED state analysis: the message file against the snapshot's LEDs.
#include "LedReviewPlugin.h"
#include "LedReviewDataParser.h"

#include <cstdio>
#include <memory>
#include <new>
#include <tavixcore/Callbacks.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NLedReview;

namespace {

const char kLedClass[] = "QORVEX_SP_LED";

// Every "{0}" of the text replaced by `index`, left to right; an index that
// itself holds "{0}" is not scanned again.
std::string FillIndex(std::string text, const std::string& index) {
  const std::string mark = "{0}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + index.size()))
    text.replace(at, mark.size(), index);
  return text;
}

// Whether `message` is `text` as FillIndex writes it for some sensor
// index (the decimal digits of a uint8). A text that is nothing but marks
// would claim every record, so it claims none.
bool FilledFrom(const std::string& text, const std::string& message) {
  const std::string mark = "{0}";
  const size_t first = text.find(mark);
  if (first == std::string::npos)
    return text == message;
  size_t marks = 0;
  for (size_t at = first; at != std::string::npos; at = text.find(mark, at + mark.size()))
    ++marks;
  const size_t fixed = text.size() - marks * mark.size();
  if (fixed == 0 || message.size() <= fixed || (message.size() - fixed) % marks != 0)
    return false;
  const std::string index = message.substr(first, (message.size() - fixed) / marks);
  if (index.size() > 3 || index.find_first_not_of("0123456789") != std::string::npos)
    return false;
  return FillIndex(text, index) == message;
}

} // namespace

bool NLedReview::IsFindingOf(const std::vector<TPNLHeavyHitterLogMessages>& sensorRecords,
                             const std::vector<TPNLHeavyHitterLogMessages>& locationRecords,
                             const std::string& message) {
  for (const TPNLHeavyHitterLogMessages& r : sensorRecords)
    for (const std::string& m : r.messages)
      if (FilledFrom(m, message))
        return true;
  for (const TPNLHeavyHitterLogMessages& r : locationRecords)
    for (const std::string& m : r.messages)
      if (m == message)
        return true;
  return false;
}

void TLedReviewPluginCallbacks::PNLAnalysis(boost::shared_ptr<ICIMNamespace> ns) {
  DebugOutput(ILogger::eDebug, "In PNLAnalysis");
  if (!provider) {
    DebugOutput(ILogger::eError, "PNL Analysis: plug-in path unknown");
    return;
  }
  std::string path = provider->GetPath();
  const size_t cut = path.rfind(TOSSpecific::kFileSeparator);
  path =
      (cut == std::string::npos ? std::string(".") : path.substr(0, cut)) + TOSSpecific::kFileSeparator + "pnlmsgs.xml";

  std::string buffer;
  TFileReadError error;
  if (!ReadWholeFile(path, kMaxMessageFileBytes, buffer, &error)) {
    DebugOutput(ILogger::eWarning, "PNL Analysis: cannot read " + path);
    DebugOutput(ILogger::eDebug, error.Text());
    return;
  }

  TLedReviewDataParser parser;
  if (!ParseDataFile(parser, path, buffer))
    return;
  const std::vector<TPNLHeavyHitterLogMessages> sensorRecords = parser.getPNLHeavyHitterMessages();
  const std::vector<TPNLHeavyHitterLogMessages> locationRecords = parser.getPNLHeavyHitterLocationMessages();
  for (const auto* list : {&sensorRecords, &locationRecords})
    for (const TPNLHeavyHitterLogMessages& r : *list)
      DebugOutput(ILogger::eDebug, "SensorType=" + r.identifier +
                                       "  Message=" + (r.messages.empty() ? std::string() : r.messages.front()));

  boost::shared_ptr<ICIMClass> ledClass;
  try {
    ledClass = ns->GetClass(kLedClass, TContextMap());
  } catch (const TTAVIXException& e) {
    DebugOutput(ILogger::eDebug,
                std::string("Unable to GetClass('QORVEX_SP_LED') due to caught exception ") + e.what());
    return;
  }
  if (!ledClass) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, "PNLAnalysis couldn't find QORVEX_SP_LED Class definition");
    return;
  }
  std::vector<boost::shared_ptr<ICIMInstance>> leds;
  ledClass->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(leds), true, TContextMap());
  ReplaceEarlierFindings(ns, sensorRecords, locationRecords);

  for (const boost::shared_ptr<ICIMInstance>& led : leds) {
    // The five properties the LED panel plug-in always sets; an LED that
    // lacks one is not judged.
    boost::shared_ptr<ICIMProperty> values[5];
    const char* names[5] = {"CurrentState", "NominalState", "SensorType", "SensorIndex", "LocationName"};
    const char* missing = nullptr;
    for (int k = 0; k < 5 && !missing; ++k) {
      values[k] = led->GetProperty(names[k], TContextMap());
      if (!values[k] || values[k]->GetValue().IsNull())
        missing = names[k];
    }
    if (missing) {
      DebugOutput(ILogger::eDebug, std::string("PNL Analysis: an LED without ") + missing + " is passed over");
      continue;
    }
    const unsigned char current = static_cast<unsigned char>(values[0]->GetValue());
    const unsigned char nominal = static_cast<unsigned char>(values[1]->GetValue());
    if (current == nominal)
      continue;
    const std::string sensorType = LowerCase(values[2]->ToString());
    const std::string sensorIndex = values[3]->ToString();
    for (const TPNLHeavyHitterLogMessages& r : sensorRecords)
      if (r.identifier == sensorType)
        for (const std::string& m : r.messages)
          DebugOutput(ILogger::eHeavyHitter, FillIndex(m, sensorIndex));
    const std::string location = LowerCase(values[4]->ToString());
    for (const TPNLHeavyHitterLogMessages& r : locationRecords)
      if (r.identifier == location)
        for (const std::string& m : r.messages)
          DebugOutput(ILogger::eHeavyHitter, m);
  }
}

void TLedReviewPluginCallbacks::ReplaceEarlierFindings(boost::shared_ptr<ICIMNamespace> ns,
                                                       const std::vector<TPNLHeavyHitterLogMessages>& sensorRecords,
                                                       const std::vector<TPNLHeavyHitterLogMessages>& locationRecords) {
  // A snapshot read back for another analysis holds this analysis's
  // earlier findings; the findings of this run take their place. Findings
  // that name their writer are the collector's to replace: only those of
  // files written before findings did are told by their text.
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = ns->GetClass(kHeavyHitterRecordClass, TContextMap());
  } catch (const TTAVIXException&) {
    // Said once already by the removal that runs before the analysis.
    return;
  }
  if (!cls)
    return;
  try {
    const size_t removed = RemoveRecords(cls, [&](ICIMInstance& record) {
      boost::shared_ptr<ICIMProperty> writer = record.GetProperty("Source", TContextMap());
      if (writer && !writer->GetValue().IsNull())
        return false;
      boost::shared_ptr<ICIMProperty> text = record.GetProperty("Message", TContextMap());
      return text && !text->GetValue().IsNull() && IsFindingOf(sensorRecords, locationRecords, text->ToString());
    });
    if (removed > 0)
      DebugOutput(ILogger::eDebug, "PNL Analysis: " + std::to_string(removed) + " earlier findings replaced");
  } catch (const std::exception& e) {
    DebugOutput(ILogger::eWarning, std::string("PNL Analysis: earlier findings not replaced: ") + e.what());
  }
}
