#pragma once
// The instances a diagnostics provider publishes beside its tests: default
// settings, capabilities, the test-to-device association and a log-use
// association. Each starts with fixed defaults; the provider names the
// class and may change properties before registering the instance.
#include <testbed/Export.h>
#include <string>
#include <testbed/InstanceModel.h>

namespace NQORVTAVIX20 {

class TESTBED_EXPORT DiagServiceSettingData : public InstanceImpl {
public:
  explicit DiagServiceSettingData(std::string className);
  ~DiagServiceSettingData() override;
  void init() override;
};

class TESTBED_EXPORT DiagServiceCapabilitiesData : public InstanceImpl {
public:
  explicit DiagServiceCapabilitiesData(std::string className);
  ~DiagServiceCapabilitiesData() override;
  void init() override;
};

// ServiceProvided and UserOfService start empty; AvailServiceFactory sets
// them with the durations and EnumOrder.
class TESTBED_EXPORT AvailableDiagnosticService : public InstanceImpl {
public:
  explicit AvailableDiagnosticService(std::string className);
  ~AvailableDiagnosticService() override;
  void init() override;
};

class TESTBED_EXPORT UseOfLog : public InstanceImpl {
public:
  explicit UseOfLog(std::string className);
  ~UseOfLog() override;
  void init() override;
};

} // namespace NQORVTAVIX20
