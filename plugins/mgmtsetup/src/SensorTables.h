#pragma once
// The tables the environmental-sensor reads are driven by. The card command
// tables are the plug-in's; the chip name tables belong to the sensor
// collector alone (only SPEnviron.cpp includes this header).
#include <string>

// One card sensor: its name and the dot-command path that reads it (the
// first `levels` bytes of `cmd`).
struct TSensorCommand {
  std::string description;
  int levels;
  unsigned char cmd[10];
};

extern const TSensorCommand fKVBVoltage_cmds[11];
extern const TSensorCommand fKVBTemp_cmds[13];
extern const TSensorCommand fKVBFan_cmds[8];

// The data pointers of the card sensor commands: one zero byte each, never
// sent (data length 0).
extern unsigned char fKVBVoltageData;
extern unsigned char fKVBTempData;
extern unsigned char fKVBFanData;

namespace NSensorNames {
extern const std::string SkarnVoltageStrings_Velmar[7];
extern const std::string SkarnVoltageStrings_Fennic[7];
extern const std::string SkarnVoltageStrings_Kirran[6];
extern const std::string SkarnVoltageStrings_Blade[13];
extern const std::string SkarnFanStrings[9];
extern const std::string SkarnTemperatureStrings_Velmar[4];
extern const std::string SkarnTemperatureStrings_Fennic[6];
extern const std::string SkarnTemperatureStrings_Kirran[7];
extern const std::string SkarnTemperatureStrings_Blade[4];
} // namespace NSensorNames
