#pragma once
// libledreview.pi: the LED analysis. Asked for its trigger class in the
// analyzer pass, it drops the LED findings an earlier analysis left in the
// snapshot and reports, for every LED that is not in its nominal state, the
// texts that pnlmsgs.xml (beside the library) gives for the LED's sensor type
// and location, as heavy hitters. It creates no instances.
#include <functional>
#include <cstddef>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>

namespace NLedReview {
extern const char kTriggerClass[];
extern const char kRecommendedActionClass[];
extern const char kHeavyHitterRecordClass[];

struct TPNLHeavyHitterLogMessages;

// Takes every record of `cls` (subclasses included) that `earlier` picks
// out of the namespace; the count taken. Exceptions pass out.
size_t RemoveRecords(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls,
                     const std::function<bool(NQORVTAVIX20::ICIMInstance&)>& earlier);

// Whether `message` is a finding the analysis writes from these message
// records: a sensor-type text with every "{0}" replaced by one and the same
// sensor index (one to three digits; a text of marks alone recognises
// nothing), or a location text as it stands. A result file written before
// findings named their writer keeps them only as heavy-hitter records
// numbered like any other, so their text is what tells them apart.
bool IsFindingOf(const std::vector<TPNLHeavyHitterLogMessages>& sensorRecords,
                 const std::vector<TPNLHeavyHitterLogMessages>& locationRecords, const std::string& message);
// The largest message file read: the shipped one is a few KB, and it is
// parsed from memory whole.
const std::size_t kMaxMessageFileBytes = 16 * 1024 * 1024;
} // namespace NLedReview

class TLedReviewPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                  public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  // Registers the object with the plug-in manager; without one, `provider`
  // stays null and the analysis cannot find its message file.
  TLedReviewPluginCallbacks();
  ~TLedReviewPluginCallbacks() override;

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;

  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes) override;

  void PNLAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  // Removes the heavy-hitter records whose RecordID holds "pnl analysis";
  // lets no exception out.
  void InitializeMessageLog(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void DebugOutput(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, std::string text);
  // Removes the heavy-hitter records that name no writer and are findings
  // of these message records (see IsFindingOf); lets no exception out.
  void ReplaceEarlierFindings(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                              const std::vector<NLedReview::TPNLHeavyHitterLogMessages>& sensorRecords,
                              const std::vector<NLedReview::TPNLHeavyHitterLogMessages>& locationRecords);

  // The manager's record of this plug-in (owned by the manager).
  NQORVTAVIX20::TPluginManagerProvider* provider = nullptr;
};
