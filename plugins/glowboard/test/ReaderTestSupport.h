#pragma once
// What the reader tests share: LED sensors built in code, a machine profile
// per case (synthetic, inline), records as short texts.
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/RequestLog.h>
#include "DataCollector.h"
#include "GlowBoardTestSupport.h"
#include "testing/MachineProfile.h"

namespace readertest {

using namespace NQORVTAVIX20;
using namespace glowtest;

const std::string kHead = "tavix-machine-profile 1\n# synthetic\n";

inline boost::shared_ptr<TSensor> Led(const std::string& name, unsigned char index, std::vector<unsigned char> data,
                                      unsigned char mask, unsigned char type = 5) {
  return boost::shared_ptr<TSensor>(new TSensor(name, index, TSensorEntity(type, index),
                                                TSensorAccess(0, std::move(data), mask), TSensorStatus(3),
                                                TSensorStatus(0), TSensorLocation(1, index)));
}

inline boost::shared_ptr<TSensor> Aggregate(const std::string& name, TSensorList children, unsigned char type = 9) {
  boost::shared_ptr<TSensor> s(new TSensor(name, 0, TSensorEntity(type, 0), TSensorAccess(0), TSensorStatus(3),
                                           TSensorStatus(0), TSensorLocation(0, 0)));
  s->fAccess.fAggregateSensors = std::move(children);
  return s;
}

// "name/index/node:state" per record, in order.
inline std::vector<std::string> Summary(const std::vector<TOutDataContainer>& records) {
  std::vector<std::string> out;
  for (const TOutDataContainer& r : records)
    out.push_back((r.GetLEDName().empty() ? r.GetOtherIdentifyingString() : r.GetLEDName()) + "/" +
                  std::to_string(r.GetLEDIndex()) + "/" + std::to_string(r.GetSPNodeIndex()) + ":" +
                  std::to_string(r.GetCurrentState()));
  return out;
}

// The status 3 a reader throws, or -1 when it returned.
template <typename F> int ThrownCode(F f) {
  try {
    f();
  } catch (const TTAVIXException& e) {
    return e.GetCode();
  }
  return -1;
}

class ReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartLogging();
    mgmtdriver::ClearRequestLog();
  }
  // The profile must stand before the collector makes its driver object.
  void Machine(const std::string& statements) {
    // The old directory restores the setting it found: it goes first.
    fProfile.reset();
    fProfile.reset(new tavixtest::MachineProfile(kHead + statements));
  }
  std::unique_ptr<tavixtest::MachineProfile> fProfile;
};

// The management card's driver present and answering.
const std::string kCard = "probe dotcommand true\nprobe spcomm true\n";

// Memory cards answered present (0, 2) and absent (1, 3).
const std::string kMemCards = "ipmi-driver 1\n"
                              "ipmi 0x04 0x2D data A0 -> cc 0 00 C0 00 00\n"
                              "ipmi 0x04 0x2D data A1 -> cc 0 00 C0 01 00\n"
                              "ipmi 0x04 0x2D data A2 -> cc 0 00 C0 FE 00\n"
                              "ipmi 0x04 0x2D data A3 -> cc 0 00 C0 01 00\n";

} // namespace readertest
