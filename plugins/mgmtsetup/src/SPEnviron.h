#pragma once
// The environmental sensor collector: reads the voltages, temperatures and
// fans of the management cards (dot commands) or of the integrated
// processor (one-byte commands) for one data request, and exports them as
// numeric-sensor instances.
#include <cstdint>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include "SPSensor.h"

namespace NQORVTAVIX20 {
class SPLibrary;
class TPluginManagerProvider;
} // namespace NQORVTAVIX20

// Any int is a family: a machine may report one outside those named here.
enum ESkarn_Machines : int {
  Skarn_Velmar = 0, // Velmar/Tosk/Ambrel
  Skarn_Fennic = 1, // Fennic/Drolet
  Skarn_Kirran = 2,
  Skarn_Blade = 3,
  eSkarnVelmar = Skarn_Velmar,
  eSkarnFennic = Skarn_Fennic,
  eSkarnKirran = Skarn_Kirran,
  eSkarnBlade = Skarn_Blade
};

class TSPEnviron {
public:
  // Keeps all three for its reads, exports and log lines; owns none of the
  // access object and the record.
  TSPEnviron(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, NQORVTAVIX20::SPLibrary* spLibrary,
             NQORVTAVIX20::TPluginManagerProvider* provider);
  ~TSPEnviron();
  TSPEnviron(const TSPEnviron&) = delete;
  TSPEnviron& operator=(const TSPEnviron&) = delete;

  // Management card of instance fSPInstance; each returns 0.
  int32_t GetKVBVoltage();
  int32_t GetKVBTemps();
  int32_t GetKVBFans();
  int32_t sendKVBCommand(unsigned char type, int32_t pathLength, int32_t dataLength, const unsigned char* path,
                         const unsigned char* data, unsigned char* reply, int32_t capacity, bool* passed,
                         NQORVTAVIX20::SPLibrary* spLibrary);

  // Integrated processor; each returns 0.
  int32_t GetSkarnVoltage(ESkarn_Machines family);
  int32_t GetSkarnFan(ESkarn_Machines family);
  int32_t GetSkarnTemperature(ESkarn_Machines family);
  int32_t sendSkarnCommand(unsigned char Length, unsigned char cmd, unsigned char expectedcmd, unsigned char checksum,
                           unsigned char* data, int32_t cmddataLen, bool ack, bool isreadflag, unsigned char* h8Data,
                           NQORVTAVIX20::SPLibrary* spLibrary, bool* status);

  void ExportKVBVoltages();
  void ExportKVBTemps();
  void ExportKVBFans();
  void ExportSkarnVoltages();
  void ExportSkarnTemps();
  void ExportSkarnFans();
  void printSensorVector(std::vector<TSPSensor>* sensors);

  void write(std::string text, NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity) const;
  void writeError(std::string text) const;
  void writeWarning(std::string text) const;
  void writeStatus(std::string text) const;
  void writeDebug(std::string text) const;
  void writeVerbose(std::string text) const;

  // The instance the next card reads address, and their records' node; set
  // by the collection driver before each series of card reads.
  uint8_t fSPInstance = 0;

  // The readings so far, for tests and for the exports.
  const std::vector<TSPSensor>& KVBVoltages() const { return fKVBVoltages; }
  const std::vector<TSPSensor>& KVBTemps() const { return fKVBTemps; }
  const std::vector<TSPSensor>& KVBFans() const { return fKVBFans; }
  const std::vector<TSPSensor>& SkarnVoltages() const { return fSkarnVoltages; }
  const std::vector<TSPSensor>& SkarnTemps() const { return fSkarnTemps; }
  const std::vector<TSPSensor>& SkarnFans() const { return fSkarnFans; }

private:
  int32_t ReadKVBTable(const char* name, const struct TSensorCommand* table, int rows, unsigned char* data, int kind,
                       std::vector<TSPSensor>& out);
  void Export(const char* name, std::vector<TSPSensor>& sensors);

  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> fNamespace;
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  NQORVTAVIX20::TPluginManagerProvider* fProvider;
  std::vector<TSPSensor> fKVBVoltages;
  std::vector<TSPSensor> fKVBTemps;
  std::vector<TSPSensor> fKVBFans;
  std::vector<TSPSensor> fSkarnVoltages;
  std::vector<TSPSensor> fSkarnTemps;
  std::vector<TSPSensor> fSkarnFans;
};
