#pragma once
// Test CMPI provider on the diagnostics framework that serves the two
// synthetic devices dev0 and dev1 of class QORVEX_TestDevice itself, for
// programs that run no collection pass of the plug-ins (probeshell). A
// schema that names "libtestdrives" as the class's provider routes it here.
// With TAVIX_TEST_DRIVES_THROW set its initialisation throws, as a provider
// in trouble may.
#include <cmpi/Cmpi.h>

class TTestDrives {
public:
  static void Initialize(const CMPIBroker* broker, const CMPIContext* context);
};
