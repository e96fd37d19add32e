#pragma once
// libarrayreview.pi: the RAID analysis. Asked for its one analysis class in
// the analyzer pass, it runs ten checks over the RAID controller, disk,
// event-log, PCI and package data of the snapshot and writes each finding to
// the core logger as a heavy hitter. It creates no instances.
#include <cstdint>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>

namespace NArrayReview {

typedef std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>> TInstances;

// The class whose request runs the checks.
extern const char kAnalysisClass[];

// How the checks reach the snapshot. Every lookup that finds nothing raises
// status 15, whether the model threw it or answered with an empty pointer,
// so one handler in the driver sees every gap in the data the same way.
boost::shared_ptr<NQORVTAVIX20::ICIMClass> ClassOf(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                                   const std::string& name);
// Every instance of the class and of its subclasses, in delivery order.
TInstances InstancesOf(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls);
TInstances InstancesOf(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const std::string& name);
// The value of a property; 15 when the class declares no such property.
NQORVTAVIX20::TCIMValue ValueOf(const boost::shared_ptr<NQORVTAVIX20::ICIMInstance>& instance, const std::string& name);
// The decimal text of a number as strtol reads it (leading blanks, one sign,
// digits up to the first other character; none gives 0; out of range gives
// the limit), at the width of a long or clamped to signed 32 bits.
long TextToLong(const std::string& text);
int32_t TextToInt32(const std::string& text);
// printf-style formatting into a string of whatever length the text needs.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Log(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, const std::string& text);

} // namespace NArrayReview

class TArrayReviewPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                    public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  // Registers the object with the plug-in manager. Without a usable manager
  // the object stays unregistered (Registered() false) and says so in the log.
  TArrayReviewPluginCallbacks();
  ~TArrayReviewPluginCallbacks() override;

  bool Registered() const { return fRegistered; }

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;

  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes) override;

  // The checks, in the order GetData runs them.
  void DiskSupportedAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void DiskMemberOfBadLotAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void DiskFirmwareUpToDateAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void CheckVaultRay(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void VtrayEventLogAnalysys(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void SystemEventLogAnalysys(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void BiosDriverVersionMatchAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void DataScrubbingEnabledAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void BadStripesAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void BatteryChargeLevelAnalysis(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);

  // True when the PCI device has exactly this vendor and device id, both
  // held as uint16; a missing, null or otherwise typed id never matches.
  static bool IsExpectedPCIAdapter(boost::shared_ptr<NQORVTAVIX20::ICIMInstance> device, unsigned short vendorId,
                                   unsigned short deviceId);

private:
  TArrayReviewPluginCallbacks(const TArrayReviewPluginCallbacks&) = delete;
  TArrayReviewPluginCallbacks& operator=(const TArrayReviewPluginCallbacks&) = delete;

  void Finding(const std::string& text) const;

  std::string fMessagePrefix;
  bool fRegistered = false;
};

// Creates the one entry object of the library; nothing leaves it.
void ArrayReviewInit();
