// The entry object of the RAID analysis: identity, registration, the driver
// that runs the ten checks, and the lookups they all share.
#include "ArrayReviewPlugin.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <boost/pointer_cast.hpp>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace NArrayReview {

// Answers a request for one analysis class by running the checks in a fixed sequence and writing
// what they find to the core log. GetData sets the message prefix before the first check, because
// the checks put it in front of their texts. They read the snapshot through ClassOf, InstancesOf
// and ValueOf, which turn an empty pointer into a not-found exception. Unless a check catches it,
// that exception climbs back to GetData and ends the run for that class.
const char kAnalysisClass[] = "QORVEX_VTRAYHeavyHittersAnalysis";

namespace {

const char kPrefix[] = "Vaultray: ";
const char kLookupFailed[] = "Arrayreview: Error getting class or property";

[[noreturn]] void NotFound() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound); }

} // namespace

boost::shared_ptr<ICIMClass> ClassOf(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(name, TContextMap());
  if (!cls)
    NotFound();
  return cls;
}

TInstances InstancesOf(const boost::shared_ptr<ICIMClass>& cls) {
  TInstances instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  return instances;
}

TInstances InstancesOf(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  return InstancesOf(ClassOf(ns, name));
}

TCIMValue ValueOf(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property)
    NotFound();
  // A null value is no failure here: it is handed back as it is, so callers test IsNull before
  // they convert it.
  return property->GetValue();
}

long TextToLong(const std::string& text) {
  // strtol reports a range error through errno only; the clamped value is
  // what the checks want, so errno is not looked at.
  const int saved = errno;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  errno = saved;
  return value;
}

int32_t TextToInt32(const std::string& text) {
  const long value = TextToLong(text);
  // Clamping comes before the cast, which would otherwise drop high bits: with a 64-bit long,
  // "4294967297" gives 2147483647 here, not 1.
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass below uses up `args`, so the writing pass needs its own copy, taken before
  // the first one runs.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One extra char makes room for the terminator vsnprintf writes; the second resize cuts it off
    // again. "abc" measures 3, grows to 4 and ends at 3. A negative length, meaning a format
    // error, leaves the text empty.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace NArrayReview

using namespace NArrayReview;

TArrayReviewPluginCallbacks::TArrayReviewPluginCallbacks() {
  fRegistered = RegisterWithPluginManager(this, "Arrayreview") != nullptr;
}

TArrayReviewPluginCallbacks::~TArrayReviewPluginCallbacks() {}

qpxPluginType TArrayReviewPluginCallbacks::GetType() { return eAnalyzer; }
std::string TArrayReviewPluginCallbacks::GetName() { return "Vtray Analysis"; }
std::string TArrayReviewPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TArrayReviewPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object frees itself, so it must come from `new`, and nothing may touch it after this call.
void TArrayReviewPluginCallbacks::PrepareForUnload() { delete this; }
void TArrayReviewPluginCallbacks::Init() {}
void TArrayReviewPluginCallbacks::DeInit() {}

void TArrayReviewPluginCallbacks::Finding(const std::string& text) const { Log(ILogger::eHeavyHitter, text); }

void TArrayReviewPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                          std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  fMessagePrefix = kPrefix;
  for (const boost::shared_ptr<ICIMClass>& cls : classes) {
    // Empty pointers and other classes are passed over; a list that holds the analysis class twice
    // runs the checks twice.
    if (!cls || cls->GetName(TContextMap()) != kAnalysisClass)
      continue;
    try {
      DiskSupportedAnalysis(ns);
      DiskMemberOfBadLotAnalysis(ns);
      DiskFirmwareUpToDateAnalysis(ns);
      CheckVaultRay(ns);
      VtrayEventLogAnalysys(ns);
      SystemEventLogAnalysys(ns);
      BiosDriverVersionMatchAnalysis(ns);
      DataScrubbingEnabledAnalysis(ns);
      BadStripesAnalysis(ns);
      BatteryChargeLevelAnalysis(ns);
    } catch (const TTAVIXException& e) {
      // Data a check needs is missing: what the snapshot holds is reported
      // as far as it goes, and the request itself still succeeds.
      if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound) {
        Log(ILogger::eError, kLookupFailed);
        // Moves on to the next class, not the next check. If the BIOS class is missing in
        // BiosDriverVersionMatchAnalysis, the three checks after it do not run, while findings
        // already logged stay.
        continue;
      }
      throw TTAVIXException(e.GetCode());
    }
  }
}

void ArrayReviewInit() { StartPlugin<TArrayReviewPluginCallbacks>("Arrayreview"); }
