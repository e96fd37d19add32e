#include "cwutil.h"
#include <pluginsupport/LogFacade.h>

using NQORVTAVIX20::ILogger;

namespace root_cwutil {

const std::string orlundErrorData = "QORVEX_PCIIOBRIDGE_StatisticData";
const std::string tollanErrorData = "QORVEX_MEMCTL_StatisticData";
const std::string quillonErrorData = "QORVEX_L3Cache_StatisticData";
const std::string bexterErrorData = "QORVEX_QN_MEMCTL_StatisticData";
const std::string morvathErrorData = "QORVEX_QN_PCIIOBRIDGE_StatisticData";

const std::string instanceIDProp = "InstanceID";
const std::string elementNameProp = "ElementName";
const std::string statisticalTimeProp = "StatisticTime";
const std::string machineTypeProp = "MachineType";

const std::string orlundChipDesc = "PCI I/O bridge";
const std::string morvathChipDesc = orlundChipDesc;
const std::string tollanChipDesc = "Memory and I/O controller";
const std::string bexterChipDesc = "Memory controller with integrated L4 cache module";
const std::string quillonChipDesc = "Integrated L3 cache module";

LogMessage* LogMessage::pLogMsg = nullptr;
NQORVTAVIX20::TPluginManagerProvider* LogMessage::pluginInstance = nullptr;

LogMessage::~LogMessage() {}

LogMessage* LogMessage::getInstance() {
  if (!pLogMsg)
    pLogMsg = new LogMessage();
  return pLogMsg;
}

void LogMessage::setPluginInstance(NQORVTAVIX20::TPluginManagerProvider* provider) { pluginInstance = provider; }

void LogMessage::write(const std::string& text, ILogger::ETAVIXLogSeverity severity) const {
  NQORVTAVIX20::pluginsupport::WriteFacadeLog(text, severity, pluginInstance == nullptr);
}

void LogMessage::writeError(const std::string& text) const { write(text, ILogger::eError); }
void LogMessage::writeWarning(const std::string& text) const { write(text, ILogger::eWarning); }
void LogMessage::writeStatus(const std::string& text) const { write(text, ILogger::eStatus); }
void LogMessage::writeDebug(const std::string& text) const { write(text, ILogger::eDebug); }
void LogMessage::writeVerbose(const std::string& text) const { write(text, ILogger::eVerbose); }

} // namespace root_cwutil
