// Settings, capabilities, availability and log-use instances.
#include <testbed/DiagInstances.h>

namespace NQORVTAVIX20 {

// Fills text property maps with the default values of four kinds of diagnostic instance: settings,
// capabilities, service availability and log use. Each constructor gives its class name to
// InstanceImpl and then runs its own init, so an object is usable as soon as it exists. The values
// stay plain text until InstanceBuilder converts each one to the type the schema declares for that
// property.
DiagServiceSettingData::DiagServiceSettingData(std::string className) : InstanceImpl(className) {
  DiagServiceSettingData::init();
}
DiagServiceSettingData::~DiagServiceSettingData() {}
void DiagServiceSettingData::init() {
  (*this)["SettingID"] = "DefaultSetting";
  (*this)["LogOptions"] = "2";
  (*this)["OtherLogOptionsDescriptions"] = "";
  (*this)["HaltOnError"] = "true";
  (*this)["QuickMode"] = "false";
  (*this)["PercentOfTestCoverage"] = "45";
  (*this)["LoopControlParameter"] = "0";
  (*this)["LoopControl"] = "2";
  (*this)["OtherLoopControlDescriptions"] = "";
  (*this)["ResultPersistence"] = "900";
  (*this)["VerbosityLevel"] = "3";
}

DiagServiceCapabilitiesData::DiagServiceCapabilitiesData(std::string className) : InstanceImpl(className) {
  DiagServiceCapabilitiesData::init();
}
DiagServiceCapabilitiesData::~DiagServiceCapabilitiesData() {}
void DiagServiceCapabilitiesData::init() {
  (*this)["InstanceID"] = "ACME:TestCapabilities";
  (*this)["Caption"] = "TestCapabilities";
  (*this)["SupportedServiceModes"] = "0";
  (*this)["OtherSupportedServiceModesDescriptions"] = "0";
  (*this)["SupportedLoopControl"] = "0";
  (*this)["OtherSupportedLoopControlDescriptions"] = "0";
  (*this)["SupportedLogOptions"] = "0";
  (*this)["OtherSupportedLogOptionsDescriptions"] = "0";
  (*this)["SupportedExecutionControls"] = "0";
  (*this)["OtherSupportedExecutionControlsDescriptions"] = "0";
}

AvailableDiagnosticService::AvailableDiagnosticService(std::string className) : InstanceImpl(className) {
  AvailableDiagnosticService::init();
}
AvailableDiagnosticService::~AvailableDiagnosticService() {}
// Both keys exist from the start but hold no path. AvailServiceFactory::CreateAvailableServices
// fills them in before registering the object, and InstanceRegistry::IsServiceAvailableFor later
// looks them up by these exact names.
void AvailableDiagnosticService::init() {
  (*this)["ServiceProvided"] = "";
  (*this)["UserOfService"] = "";
}

UseOfLog::UseOfLog(std::string className) : InstanceImpl(className) { UseOfLog::init(); }
UseOfLog::~UseOfLog() {}
void UseOfLog::init() {
  (*this)["Antecedent"] = "CIM_DiagnosticRecord";
  (*this)["Dependent"] = "CIM_DiagnosticService";
}

} // namespace NQORVTAVIX20
