#pragma once
// libmgmtsetup.pi: the service-processor configuration collector. It reads
// the management cards (dot commands) or the integrated processor (one-byte
// commands) through the service-processor driver.
#include <cstdint>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/StatusCode.h>
#include <plugin/PluginCallbacks.h>

namespace NQORVTAVIX20 {
class SPLibrary;
class TPluginManagerProvider;
} // namespace NQORVTAVIX20

class TSPEnviron;

class TMgmtSetupPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                  public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  // Registers the object with the plug-in manager, when there is one.
  TMgmtSetupPluginCallbacks();
  ~TMgmtSetupPluginCallbacks() override;

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;

  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes) override;

  int32_t CreateQORVEXSystemDevice(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  int32_t CreateQORVEXComputerSystem(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, std::string systemName,
                                     NQORVTAVIX20::SPLibrary* spLibrary, uint8_t spInstance);
  int32_t sendCommand(uint8_t type, int32_t pathLength, int32_t dataLength, const unsigned char* path,
                      const unsigned char* data, unsigned char* reply, int32_t capacity, bool* passed,
                      NQORVTAVIX20::SPLibrary* spLibrary, uint8_t spInstance);

  // Network settings and serial/dial settings of one service processor.
  NQORVTAVIX20::TTAVIXStatusCode tcpipcommands(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                               NQORVTAVIX20::SPLibrary* spLibrary, std::string mtm,
                                               std::string systemName, uint8_t spInstance);
  // The settings of network interface 1 or 2 and the values a DHCP server
  // supplied to it, set on its endpoint (not added to the namespace here).
  NQORVTAVIX20::TTAVIXStatusCode NetworkInterface(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                                  boost::shared_ptr<NQORVTAVIX20::ICIMInstance> endpoint,
                                                  int interfaceNumber, NQORVTAVIX20::SPLibrary* spLibrary,
                                                  unsigned char spInstance);
  NQORVTAVIX20::TTAVIXStatusCode DHCPValues(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                            boost::shared_ptr<NQORVTAVIX20::ICIMInstance> endpoint, int interfaceNumber,
                                            NQORVTAVIX20::SPLibrary* spLibrary, unsigned char spInstance);
  NQORVTAVIX20::TTAVIXStatusCode dialcommands(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                              NQORVTAVIX20::SPLibrary* spLibrary, std::string mtm,
                                              std::string systemName, uint8_t spInstance);
  // The serial and dial readers: one dial protocol endpoint each for the
  // component instance `instanceNumber` (from 1) of the service processor.
  NQORVTAVIX20::TTAVIXStatusCode getSerialPortData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                                   uint8_t instanceNumber, NQORVTAVIX20::SPLibrary* spLibrary,
                                                   std::string mtm, std::string systemName, uint8_t spInstance);
  NQORVTAVIX20::TTAVIXStatusCode getDialoutSettings(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                                    uint8_t instanceNumber, NQORVTAVIX20::SPLibrary* spLibrary,
                                                    std::string mtm, std::string systemName, uint8_t spInstance);
  NQORVTAVIX20::TTAVIXStatusCode getDialinSettings(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                                   uint8_t instanceNumber, NQORVTAVIX20::SPLibrary* spLibrary,
                                                   std::string mtm, std::string systemName, uint8_t spInstance);
  NQORVTAVIX20::TTAVIXStatusCode getDialOutAlerts(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                                                  uint8_t instanceNumber, NQORVTAVIX20::SPLibrary* spLibrary,
                                                  std::string mtm, std::string systemName, uint8_t spInstance);

  // The log facade: every message of the plug-in goes through these.
  void write(std::string text, NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity) const;
  void writeError(std::string text) const;
  void writeWarning(std::string text) const;
  void writeStatus(std::string text) const;
  void writeDebug(std::string text) const;
  void writeVerbose(std::string text) const;
  void writeHeavyHitter(std::string text) const;

  NQORVTAVIX20::TPluginManagerProvider* fPluginProvider = nullptr;
  // The classes asked for in the current GetData call.
  bool fSP_ComputerSystem = false;
  bool fServProc_IPProtocolEndpoint2 = false;
  bool fServProc_IPProtocolEndpoint = false;
  bool fServProc_DialProtocolEndpoint3 = false;
  bool fServProc_DialProtocolEndpoint1 = false;
  bool fServProc_DialProtocolEndpoint2 = false;
  bool fServProc_DialProtocolEndpoint4 = false;
  bool fSP_NumericSensor = false;

private:
  void ClearRequestFlags();
  void CollectManagementCards(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, NQORVTAVIX20::SPLibrary* spLibrary,
                              TSPEnviron& environ, const std::string& mtm, const std::string& systemName);
};

// The load-time creation of the one callbacks object.
void MgmtSetupPluginInit();
