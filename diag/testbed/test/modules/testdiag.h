#pragma once
// The stack test's CMPI provider (testdiag.cpp); its entry is the one the
// real providers use.
#include <cmpi/Cmpi.h>

class TTestDiag {
public:
  static void Initialize(const CMPIBroker* broker, const CMPIContext* context);
};
