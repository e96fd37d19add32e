#pragma once
// libfirstlook.pi: the basic analysis. Asked for its one analysis class in
// the analyzer pass, it runs seven rules over the snapshot and writes what
// they find to the core logger as heavy hitters. It creates no instances and
// keeps no state: every rule reads only the namespace it is handed.
#include <cstddef>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <saxreader/SaxReader.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>

namespace NFirstLook {

typedef std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>> TInstances;

// The class whose request runs the rules; it never has instances.
extern const char kAnalysisClass[];
// The plug-in's display name, also the key of its record in the manager.
extern const char kPluginName[];
// The pattern file, beside the library.
extern const char kPatternFile[];
// The largest pattern file read: the shipped one is a few KB, and the file
// is parsed from memory whole.
const std::size_t kMaxPatternFileBytes = 16 * 1024 * 1024;
// The operating-system type of Linux.
const unsigned short kOSTypeLinux = 36;

void Log(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, const std::string& text);
void Finding(const std::string& text);

// The class, or an empty pointer when the namespace does not have it
// (status 15 or an empty answer); any other failure is thrown on as a
// TTAVIXException with the same status.
boost::shared_ptr<NQORVTAVIX20::ICIMClass> FindClass(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                                     const std::string& name);
// Every instance of the class and its subclasses, in delivery order.
TInstances InstancesOf(const boost::shared_ptr<NQORVTAVIX20::ICIMClass>& cls);

// What reading one property of an instance gave.
enum class EPropertyRead { eMissing, eNull, eMistyped, eFound };
// Reads `name`; a TTAVIXException from the lookup or an empty answer is a
// missing property. With `type` 0 any type is taken; otherwise a value of
// another type is mistyped. `value` is set for eFound and eMistyped.
EPropertyRead ReadProperty(const boost::shared_ptr<NQORVTAVIX20::ICIMInstance>& instance, const std::string& name,
                           int type, NQORVTAVIX20::TCIMValue& value);

// The operating-system type of the scanned system; 0 when it cannot be read.
unsigned short OperatingSystemTypeOrZero(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);

// One piece of a finding text: the text, then `blanks` blanks, then `tabs`
// tab characters.
struct TFindingPiece {
  std::string text;
  int blanks;
  int tabs;
};
// The long findings are runs of texts joined by blanks and tab runs; this
// puts them together so each join is stated once, as counts.
std::string JoinPieces(const std::vector<TFindingPiece>& pieces);

// The six findings of the service-processor driver rule.
std::string FindingF1();
std::string FindingF2();
std::string FindingF3();
std::string FindingF4();
std::string FindingF5();
std::string FindingF6();

} // namespace NFirstLook

// The patterns of messages.xml for one event-log class.
struct TSPHeavyHitterLogMessages {
  std::string fClassName;
  std::vector<std::string> fPatterns;
};

// Reads messages.xml. Errors of the file are logged and parsing goes on.
class TMgmtLogDataParser : public NQORVTAVIX20::TSaxReader {
public:
  TMgmtLogDataParser();
  ~TMgmtLogDataParser() override;

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override;
  void EndElement(const char* name) override;
  void processingInstruction(const char* target, const char* data) override;
  void characters(const char* text, unsigned int length) override;
  void notationDecl(const char* name, const char* publicId, const char* systemId) override;
  // Logs at Error and returns, so a fault of the file does not end the parse.
  void FatalError(const char* message) override;

  void DebugOutput(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, const std::string& text);
  std::vector<TSPHeavyHitterLogMessages> getSPHeavyHitterMessages() const { return fResults; }

private:
  enum EKind { eNoKind, eZDK, eVLM, eIPMI };
  TSPHeavyHitterLogMessages* CurrentRecord();

  std::vector<TSPHeavyHitterLogMessages> fResults;
  TSPHeavyHitterLogMessages fZDK;
  TSPHeavyHitterLogMessages fVLM;
  TSPHeavyHitterLogMessages fIPMI;
  EKind fCurrentKind;
  std::string fCurrentElement;
};

class TFirstLookPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                  public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  // Registers the new object with the plug-in manager; throws
  // TTAVIXException 3 when there is no manager, and lets the manager's own
  // exceptions through.
  TFirstLookPluginCallbacks();
  // An object that is not registered anywhere, for driving the rules
  // without a plug-in manager.
  struct TUnregistered {};
  explicit TFirstLookPluginCallbacks(TUnregistered) {}
  ~TFirstLookPluginCallbacks() override;

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;

  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& requested) override;

  typedef boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> TNamespace;
  typedef boost::shared_ptr<NQORVTAVIX20::ICIMInstance> TInstance;

  // The rules, in the order GetData runs them.
  void ClusterAnalysis(TNamespace ns);
  void FibreChannelAnalysis(TNamespace ns);
  void MgmtDriverAnalysis(TNamespace ns);
  void MgmtLogAnalysis(TNamespace ns);
  void iANSAnalysis(TNamespace ns);
  void DeviceListAnalysis(TNamespace ns);
  void ZintraCriticalMessage(TNamespace ns);

  // The two steps of the service-processor driver rule.
  bool HasKVBnDriverInstalled(TNamespace ns, unsigned short osType);
  void H8DriverAnalysis(TNamespace ns, unsigned short osType);
  // One event-log class searched with its patterns.
  void AnalyzeMgmtLog(TNamespace ns, TSPHeavyHitterLogMessages& record);

  // Look-ups.
  TInstance FindPCIAdapter(TNamespace ns, unsigned short vendorId, unsigned short deviceId,
                           unsigned short subsystemVendorId, unsigned short subsystemId);
  bool IsExpectedPCIAdapter(TInstance adapter, unsigned short vendorId, unsigned short deviceId,
                            unsigned short subsystemVendorId, unsigned short subsystemId);
  std::string GetSlotForPCIAdapter(TInstance adapter);
  std::vector<TInstance> FindUnknownDevices(TNamespace ns);
  TInstance FindDriver(TNamespace ns, std::string name, unsigned short osType);
  TInstance FindService(TNamespace ns, std::string name);
  TInstance FindProcess(TNamespace ns, std::string name);
  TInstance FindUSBDevice(TNamespace ns, unsigned short vendorId, unsigned short deviceId, unsigned short osType);

private:
  TFirstLookPluginCallbacks(const TFirstLookPluginCallbacks&) = delete;
  TFirstLookPluginCallbacks& operator=(const TFirstLookPluginCallbacks&) = delete;

  enum EDriverState { eDriverInstalled, eDriverMissing, eDriverStoppedEarly };
  EDriverState CheckDriverState(TNamespace ns, const std::string& name, unsigned short osType);
};
