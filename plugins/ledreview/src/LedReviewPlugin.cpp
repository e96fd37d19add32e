// The entry object of the LED analysis: identity, registration, request
// routing and the removal of earlier findings.
#include "LedReviewPlugin.h"

#include <boost/pointer_cast.hpp>
#include <plugin/Registration.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace NLedReview {
const char kTriggerClass[] = "QORVEX_PNLHeavyHittersAnalysis";
const char kRecommendedActionClass[] = "QORVEX_RecommendedActionLogRecord";
const char kHeavyHitterRecordClass[] = "QORVEX_HeavyHittersLogRecord";

// The picked records are fetched again through the class by their reference, and the fetched
// object is the one removed. A record that is no longer found is skipped and not counted.
size_t RemoveRecords(const boost::shared_ptr<ICIMClass>& cls, const std::function<bool(ICIMInstance&)>& earlier) {
  // The removals work on a snapshot of the records, in its order.
  std::vector<boost::shared_ptr<ICIMInstance>> records;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(records), true, TContextMap());
  size_t removed = 0;
  for (const boost::shared_ptr<ICIMInstance>& record : records) {
    if (!earlier(*record))
      continue;
    boost::shared_ptr<ICIMInstance> same = cls->GetInstance(record->GetReference(TContextMap()), TContextMap());
    if (same) {
      same->RemoveFromNamespace(TContextMap());
      ++removed;
    }
  }
  return removed;
}
} // namespace NLedReview

using namespace NLedReview;

// PNLAnalysis takes the folder of the message file from the path of the record kept here.
TLedReviewPluginCallbacks::TLedReviewPluginCallbacks() {
  provider = RegisterWithPluginManager(this, "Glow Board Analysis");
}

TLedReviewPluginCallbacks::~TLedReviewPluginCallbacks() {}

qpxPluginType TLedReviewPluginCallbacks::GetType() { return eAnalyzer; }
std::string TLedReviewPluginCallbacks::GetName() { return "Glow Board Analysis"; }
std::string TLedReviewPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TLedReviewPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object ends its own life here, so it must have been created with new before this is called,
// and nothing may touch it afterwards.
void TLedReviewPluginCallbacks::PrepareForUnload() { delete this; }
void TLedReviewPluginCallbacks::Init() {}
void TLedReviewPluginCallbacks::DeInit() {}

// Classes are handled in the order given: a trigger ahead of an unsupported class is analysed
// before the exception leaves, and a trigger listed twice is analysed twice.
void TLedReviewPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                        std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  for (const boost::shared_ptr<ICIMClass>& cls : classes) {
    const std::string& name = cls->GetName(TContextMap());
    if (name == kTriggerClass) {
      // The removal runs first and reports a missing record class; ReplaceEarlierFindings, later
      // in the analysis, relies on that and returns silently.
      InitializeMessageLog(ns);
      PNLAnalysis(ns);
    } else if (name == kRecommendedActionClass) {
      // Declared for the records of other analyses; nothing to collect.
    } else {
      throw TTAVIXException(TTAVIXStatusCode::eStatusUnsupportedClass);
    }
  }
}

void TLedReviewPluginCallbacks::InitializeMessageLog(boost::shared_ptr<ICIMNamespace> ns) {
  const std::string recordClass = kHeavyHitterRecordClass;
  try {
    boost::shared_ptr<ICIMClass> cls;
    try {
      cls = ns->GetClass(recordClass, TContextMap());
    } catch (const TTAVIXException& e) {
      // A missing class is an expected outcome and ends the removal with one log entry. Any other
      // status is thrown on to the handler around this block, which logs it as a warning.
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw TTAVIXException(e.GetStatusCode());
      DebugOutput(ILogger::eError, "ERROR: Couldn't find " + recordClass + "\n");
      return;
    }
    if (!cls)
      return;
    // The search is case-sensitive and finds the words anywhere in the ID: "a pnl analysis b" is
    // removed, while "PNL ANALYSIS" and "17" stay. A record without a RecordID stays too.
    RemoveRecords(cls, [](ICIMInstance& record) {
      boost::shared_ptr<ICIMProperty> id = record.GetProperty("RecordID", TContextMap());
      return id && id->ToString().find("pnl analysis") != std::string::npos;
    });
  } catch (const std::exception& e) {
    DebugOutput(ILogger::eWarning,
                std::string("ERROR: Exception ") + e.what() + " thrown when adding TAVIX log entries to XML file.\n");
  }
}

void TLedReviewPluginCallbacks::DebugOutput(ILogger::ETAVIXLogSeverity severity, std::string text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}
