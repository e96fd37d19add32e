/*
 * Hands the framework's InstanceRegistry one model per test device, each filled with its texts on
 * construction.
 */
#include "testdrives.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <testbed/InstanceModel.h>

using namespace NQORVTAVIX20;

namespace {

class TTestDrive : public InstanceImpl {
public:
  // fId must be set before init() runs, since init() builds DeviceID, Name and Caption from it.
  explicit TTestDrive(const std::string& id) : InstanceImpl("QORVEX_TestDevice"), fId(id) { TTestDrive::init(); }
  void init() override {
    (*this)["CreationClassName"] = "QORVEX_TestDevice";
    (*this)["DeviceID"] = fId;
    (*this)["Name"] = "Drive " + fId;
    (*this)["Caption"] = "Test drive " + fId;
  }

private:
  std::string fId;
};

} // namespace

void TTestDrives::Initialize(const CMPIBroker* broker, const CMPIContext* context) {
  // Only the variable's presence counts, so even an empty value triggers the throw, before
  // anything is registered.
  if (std::getenv("TAVIX_TEST_DRIVES_THROW"))
    throw std::runtime_error("test drives told to fail");
  for (const char* id : {"dev0", "dev1"})
    InstanceRegistry::Singleton()->RegisterInstance(broker, context, new TTestDrive(id));
}
