// Everything the plug-in builds when its library loads, in one file so that
// the order is the order of the definitions below: the plug-in's own tables,
// then the callbacks object (which registers itself), then the sensor
// tables.
#include <exception>
#include <pluginsupport/MachineTables.h>
#include <plugin/Registration.h>
#include <tavixcore/RootObject.h>
#include "MgmtSetupPlugin.h"
#include "MgmtSetupTables.h"
#include "SensorTables.h"

// ---------------------------------------------------------------------------
// The plug-in's tables

unsigned char cmd_trapsDisable[5] = {0x04, 0x09, 0x03, 0x01, 0x03};
// The trap path above, this one and the next share their first four bytes and differ in the fifth
// (0x03, 0x05, 0x06). A pointer to such an array carries no size, so a command's level count has
// to travel beside it and must follow the array bound if a path gets longer or shorter.
unsigned char cmd_snmpv1Agent[5] = {0x04, 0x09, 0x03, 0x01, 0x05};
unsigned char cmd_snmpv3Agent[5] = {0x04, 0x09, 0x03, 0x01, 0x06};
unsigned char cmd_DNSConfig[5] = {0x04, 0x09, 0x03, 0x02, 0xFF};
unsigned char cmd_SNMPConfig[6] = {0x04, 0x09, 0x03, 0x01, 0x04, 0xFF};
// This path and the DHCP one below begin with the same four bytes and part at the fifth: 0xFF here
// and 0x10 there, where 0xFF stands sixth instead. The position of a byte matters as much as its
// value.
unsigned char cmd_NetworkInterface[6] = {0x04, 0x09, 0x01, 0x01, 0xFF, 0x00};
unsigned char cmd_DHCPValues[6] = {0x04, 0x09, 0x01, 0x01, 0x10, 0xFF};
unsigned char cmd_SerialPort[5] = {0x04, 0x01, 0x02, 0x01, 0xFF};
unsigned char cmd_DialOutSettings[5] = {0x04, 0x01, 0x03, 0x01, 0xFF};
unsigned char cmd_DialinSettings[6] = {0x04, 0x01, 0x04, 0x01, 0xFF, 0x00};
// The first four bytes are also those of the dial-in and last-login paths. The fifth tells the
// three apart (0xFF, 0x09, 0x03), and the last-login path ends there, with five bytes instead of
// six.
unsigned char cmd_AuthorityLevels[6] = {0x04, 0x01, 0x04, 0x01, 0x09, 0x00};
unsigned char cmd_LastLogin[5] = {0x04, 0x01, 0x04, 0x01, 0x03};
unsigned char cmd_Timezone[3] = {0x04, 0x04, 0x02};
unsigned char cmd_DialoutAlerts[5] = {0x04, 0x02, 0x01, 0xFF, 0x00};

// One zero byte for each command path above. Paths and data bytes have constant initialisers, so
// they hold their values before any constructor in this file runs, unlike the string tables that
// follow.
unsigned char data_trapsDisable[1] = {0};
unsigned char data_snmpv1Agent[1] = {0};
unsigned char data_snmpv3Agent[1] = {0};
unsigned char data_DNSConfig[1] = {0};
unsigned char data_SNMPConfig[1] = {0};
unsigned char data_NetworkInterface[1] = {0};
unsigned char data_DHCPValues[1] = {0};
unsigned char data_SerialPort[1] = {0};
unsigned char data_DialOutSettings[1] = {0};
unsigned char data_DialinSettings[1] = {0};
unsigned char data_AuthorityLevels[1] = {0};
unsigned char data_LastLogin[1] = {0};
unsigned char data_Timezone[1] = {0};
unsigned char data_DialoutAlerts[1] = {0};

// The string tables are filled by constructors at load time, so their place above the plug-in
// object matters. A const array at namespace scope is also private to its file unless an earlier
// declaration says extern, so a header that declares it must stay included here.
const std::string serialPortStrings[7] = {"ModemEscapeString",     "ModemPrefixString",         "ModemPostfixString",
                                          "ModemAutoAnswerString", "ModemAutoAnswerStopString", "ModemQueryString",
                                          "ModemHangupString"};
// Three groups of four: a community's name, then its three addresses. Entry e of community c (from
// 1) is at 4 * (c - 1) + e, so Community2IP1 is at 4 * 1 + 1 = 5. A new entry inside a group
// shifts all later ones.
const std::string SNMPConfigSummaryStrings[12] = {"Community1Name", "Community1IP1", "Community1IP2", "Community1IP3",
                                                  "Community2Name", "Community2IP1", "Community2IP2", "Community2IP3",
                                                  "Community3Name", "Community3IP1", "Community3IP2", "Community3IP3"};
const std::string DialoutStrings1[2] = {"PhoneNumberLAN", "TextDescription"};
const std::string DialoutStrings2[6] = {"DialoutID",    "DialoutPassword", "PagerPIN",
                                        "EmailAddress", "PPPLoginID",      "PPPPassword"};
const std::string DialoutAlertsStrings[7] = {"Temperature",  "Voltage",   "Tamper",    "MultipleFanFailure",
                                             "PowerFailure", "HardDrive", "VRMFailure"};
const std::string AuthorityLevelsStrings[10] = {"DenyAlways",
                                                "Supervisor",
                                                "ReadOnly",
                                                "NetworkingAndSecurity",
                                                "RemoteConsoleAccess",
                                                "RemoteConsoleVirtualMediaAccess",
                                                "RemoteServerPowerRestartAccess",
                                                "BasicConfiguration",
                                                "AbilityToClearEventLogs",
                                                "AdvancedConfiguration"};

// A second name for the shared table, not a copy. The bound 9 is part of the reference type, so a
// table of another size stops the build here instead of being read past its end.
const char* const (&MachineTypeArray)[9] = kMgmtSetupMachineTypes;

// ---------------------------------------------------------------------------
// The callbacks object

void MgmtSetupPluginInit() { NQORVTAVIX20::StartPlugin<TMgmtSetupPluginCallbacks>("MgmtSetup"); }

namespace {

// The object exists for its constructor alone: it has no data, and defining it at namespace scope
// is what makes the start-up call happen while the library loads.
struct TPluginLoad {
  // By now the string tables above are constructed, but the sensor tables below are not. Whatever
  // runs inside this call must not read them yet; moving the object up would take the plug-in's
  // own tables away from it too.
  TPluginLoad() { MgmtSetupPluginInit(); }
} gPluginLoad;

} // namespace

// ---------------------------------------------------------------------------
// The sensor tables

unsigned char fKVBVoltageData = 0;
// ReadKVBTable passes the address of such a byte together with a data length of 0, so the command
// gets a valid pointer but announces no data.
unsigned char fKVBTempData = 0;
unsigned char fKVBFanData = 0;

// Each row gives a description, the number of path levels and the path. The row index becomes the
// sensor's instance number and the description becomes part of its DeviceID, so reordering or
// rewording rows changes what is exported. GetKVBVoltage states the row count 11 itself and must
// be changed along with the table.
const TSensorCommand fKVBVoltage_cmds[11] = {
    {"Planar Voltage +5v", 4, {0x02, 0x02, 0x01, 0x01}},
    {"Planar Voltage +3v", 4, {0x02, 0x02, 0x01, 0x02}},
    {"Planar Voltage +12v", 4, {0x02, 0x02, 0x01, 0x03}},
    {"Planar Voltage -12v", 4, {0x02, 0x02, 0x01, 0x04}},
    {"Planar Voltage -5v", 4, {0x02, 0x02, 0x01, 0x05}},
    {"Planar Voltage +2.5v", 4, {0x02, 0x02, 0x01, 0x06}},
    {"Planar Voltage +1.5v", 4, {0x02, 0x02, 0x01, 0x07}},
    {"Planar Voltage +1.8v", 4, {0x02, 0x02, 0x01, 0x08}},
    {"Planar Voltage +1.25v", 4, {0x02, 0x02, 0x01, 0x0D}},
    {"VRM 01", 4, {0x02, 0x02, 0x03, 0x01}},
    {"VRM 02", 4, {0x02, 0x02, 0x03, 0x02}},
};

// The descriptions are exported exactly as spelled, blanks and letter case included. Within one
// node they must differ from each other, because DeviceID is built from the description and the
// node number alone. GetKVBTemps repeats the count 13.
const TSensorCommand fKVBTemp_cmds[13] = {
    {"Center card temperature", 4, {0x02, 0x01, 0x01, 0x01}},
    {"Halvik temperature", 4, {0x02, 0x01, 0x01, 0x02}},
    {"CPU Area temperature", 4, {0x02, 0x01, 0x01, 0x03}},
    {"PCI Area temperature", 4, {0x02, 0x01, 0x01, 0x04}},
    {"I/O Area temperature", 4, {0x02, 0x01, 0x01, 0x05}},
    {"Mem Area temperature", 4, {0x02, 0x01, 0x01, 0x06}},
    {"CPU 1 temperature", 4, {0x02, 0x01, 0x02, 0x01}},
    {"CPU 2 temperature", 4, {0x02, 0x01, 0x02, 0x02}},
    {"CPU 3 temperature", 4, {0x02, 0x01, 0x02, 0x03}},
    {"CPU 4 temperature", 4, {0x02, 0x01, 0x02, 0x04}},
    {"System Ambient Temperature", 4, {0x02, 0x01, 0x05, 0x01}},
    {"DASD Sensor 1 Temperature", 4, {0x02, 0x01, 0x04, 0x01}},
    {"DASD Sensor 2 Temperature ", 4, {0x02, 0x01, 0x04, 0x02}},
};

// Fan paths have three levels where voltages and temperatures have four; the second member of a
// row must equal the number of path bytes meant to be sent. GetKVBFans repeats the count 8.
const TSensorCommand fKVBFan_cmds[8] = {
    {"Fan 1 speed", 3, {0x02, 0x03, 0x01}}, {"Fan 2 speed", 3, {0x02, 0x03, 0x02}},
    {"Fan 3 speed", 3, {0x02, 0x03, 0x03}}, {"Fan 4 speed", 3, {0x02, 0x03, 0x04}},
    {"Fan 5 speed", 3, {0x02, 0x03, 0x05}}, {"Fan 6 speed", 3, {0x02, 0x03, 0x06}},
    {"Fan 7 speed", 3, {0x02, 0x03, 0x07}}, {"Fan 8 speed", 3, {0x02, 0x03, 0x08}},
};

namespace NSensorNames {

// In this and the following voltage lists the position is the reading's place in the chip's reply:
// name k belongs to the two bytes at offset 4 + 2k. The number of names has to match the count in
// VoltageLayout.
const std::string SkarnVoltageStrings_Velmar[7] = {"12 Voltage",  "5 Voltage",    "3.3 Voltage",     "2.5 Voltage",
                                                   "1.5 Voltage", "1.25 Voltage", "CPU Core Voltage"};
const std::string SkarnVoltageStrings_Fennic[7] = {
    "12 Voltage", "-12 Voltage", "5 Voltage", "3.3 Voltage", "2.5 Voltage", "CPU 1 Core Voltage", "CPU 2 Core Voltage"};
// This family reports in another order, with 3.3 V first and 12 V fifth, so its list can't be
// swapped for one of the others even where the names agree.
const std::string SkarnVoltageStrings_Kirran[6] = {"3.3 Voltage", "2.5 Voltage", "CPU Core Voltage",
                                                   "5 Voltage",   "12 Voltage",  "-12 Voltage"};
const std::string SkarnVoltageStrings_Blade[13] = {
    "12 Voltage", "5 Voltage", "3.3 Voltage", "2.5 Voltage", "1.5 Voltage", "1.25 Voltage",    "18V Remote",
    "12V Remote", "5V Remote", "3.3V Remote", "2.5V Remote", "1.8V Remote", "CPU Core Voltage"};
// Nine names are the upper limit for the fan loop in GetSkarnFan, which indexes this array without
// a check of its own.
const std::string SkarnFanStrings[9] = {"Fan 1", "Fan 2", "Fan 3", "Fan 4", "Fan 5",
                                        "Fan 6", "Fan 7", "Fan 8", "Fan 9"};
// Temperatures take one byte each, so name k belongs to offset 6 + k for this family.
const std::string SkarnTemperatureStrings_Velmar[4] = {"Ambient Temperature", "CPU 1 Temperature", "CPU 2 Temperature",
                                                       "DASD 1 Temperature"};
const std::string SkarnTemperatureStrings_Fennic[6] = {"Environment Temperature", "CPU 1 Temperature",
                                                       "CPU 2 Temperature",       "DASD 1 Temperature",
                                                       "DASD 2 Temperature",      "DASD 3 Temperature"};
// Position 1 of the Kirran list is the processor area's sensor.
const std::string SkarnTemperatureStrings_Kirran[7] = {
    "Ambient Temperature", "Processor Area Temperature", "CPU 2 Temperature", "CPU 3 Temperature",
    "CPU 4 Temperature",   "DASD 1 Temperature",         "DASD 2 Temperature"};
// The names equal the Velmar ones, but the readings start one byte earlier, at offset 5, so the
// two families still need separate layouts.
const std::string SkarnTemperatureStrings_Blade[4] = {"Ambient Temperature", "CPU 1 Temperature", "CPU 2 Temperature",
                                                      "DASD 1 Temperature"};

} // namespace NSensorNames
