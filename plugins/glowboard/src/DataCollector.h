#pragma once
// The LED data collector: reads the state of every LED of a sensor list
// through the machine's access method and turns each into a result record.
// One collector serves one data request.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>
#include "AccessMethod.h"
#include "OutDataContainer.h"
#include "Sensor.h"

namespace NQORVTAVIX20 {
class SPLibrary;
}
class LogMessage;
class TLedSDR;

// One row of the LED identifier map.
struct s_SDR_LED {
  unsigned char SensorType; // 0: the LED id is not defined
  unsigned char SensorIndex;
  unsigned char NominalState;
};

class TDataCollector {
public:
  TDataCollector();
  ~TDataCollector();

  // Set-up, in the order the collection request calls them.
  void SetMachineType(std::string machineType);
  void SetLEDDefaults(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void SetIsDravel(std::string machineType);
  void SetBrennickSensorList(TSensorList sensors);
  bool GetIsDravel();
  bool GetBrennickPresent();

  // The one entry point for LED records.
  std::vector<TOutDataContainer> CollectData(TSensorList* sensors, EAccessMethod method);

  // Readers, one per access method.
  std::vector<TOutDataContainer> GetIPMIData(TSensorList* sensors);
  std::vector<TOutDataContainer> GetIPMILedStatus(std::vector<TLedSDR> sdrs, TSensorList* sensors);
  std::vector<TOutDataContainer> GetH8DataViaSkarn(TSensorList* sensors, unsigned char* h8Data);
  std::vector<TOutDataContainer> GetH8DataViaKVB(TSensorList* sensors);
  std::vector<TOutDataContainer> GetVTCDataViaKVB(TSensorList* sensors);
  std::vector<TOutDataContainer> GetI2CDataViaKVB(TSensorList* sensors);

  // Side roads: expansion units, the single-LED blade, memory cards.
  void GetBrennick(unsigned char spInstance, std::vector<TOutDataContainer>* records);
  void GetExpansionSlotLEDs(unsigned char spInstance, unsigned short ExpansionSlotData,
                            std::vector<TOutDataContainer>* records);
  void DoyvelLED(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  void GetElderhallMemCards();

  // What every reader shares.
  unsigned char DetermineLEDState(unsigned char data, unsigned char bitMask, bool activeHigh);
  void SetDataContainer(TOutDataContainer* record, unsigned char state, boost::shared_ptr<TSensor> sensor,
                        unsigned char spNode);
  void PrintSensorData(boost::shared_ptr<TSensor> sensor, unsigned char position);

  // The LED identifier map of the IPMI records path.
  void PopulateLEDSensorMap();
  void Populate_ModelA_LEDSensorMap();
  void Populate_ModelB_LEDSensorMap();

  // The members are open to the readers' tests as they are to the readers.
  unsigned char fBrennickCount;
  bool fIsDravel;
  bool fMemCardPresent[4];
  unsigned char fStateOn;
  unsigned char fStateOff;
  unsigned char fStateBlinking;
  std::string fMachineType;
  TSensorList fBrennickSensorList;
  LogMessage* fLog;
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  std::map<unsigned short, s_SDR_LED> LEDSensorMap;

private:
  TDataCollector(const TDataCollector&) = delete;
  TDataCollector& operator=(const TDataCollector&) = delete;
};
