#pragma once
// The plug-in's constant tables: the management card's settings paths (byte
// 3 of the "instance" paths is rewritten with the service-processor
// instance before each send and keeps the last number written), their empty
// data payloads, the item-name tables of the list replies and the machine
// types of the integrated-processor path.
#include <cstddef>
#include <string>

extern unsigned char cmd_trapsDisable[5];
extern unsigned char cmd_snmpv1Agent[5];
extern unsigned char cmd_snmpv3Agent[5];
extern unsigned char cmd_DNSConfig[5];
extern unsigned char cmd_SNMPConfig[6];
extern unsigned char cmd_NetworkInterface[6];
extern unsigned char cmd_DHCPValues[6];
extern unsigned char cmd_SerialPort[5];
extern unsigned char cmd_DialOutSettings[5];
extern unsigned char cmd_DialinSettings[6];
extern unsigned char cmd_AuthorityLevels[6];
extern unsigned char cmd_LastLogin[5];
extern unsigned char cmd_Timezone[3];
extern unsigned char cmd_DialoutAlerts[5];

// Each command's data pointer: one zero byte, sent with a data length of 0.
extern unsigned char data_trapsDisable[1];
extern unsigned char data_snmpv1Agent[1];
extern unsigned char data_snmpv3Agent[1];
extern unsigned char data_DNSConfig[1];
extern unsigned char data_SNMPConfig[1];
extern unsigned char data_NetworkInterface[1];
extern unsigned char data_DHCPValues[1];
extern unsigned char data_SerialPort[1];
extern unsigned char data_DialOutSettings[1];
extern unsigned char data_DialinSettings[1];
extern unsigned char data_AuthorityLevels[1];
extern unsigned char data_LastLogin[1];
extern unsigned char data_Timezone[1];
extern unsigned char data_DialoutAlerts[1];

// Item names of the list replies, in reply order.
extern const std::string serialPortStrings[7];
extern const std::string SNMPConfigSummaryStrings[12];
extern const std::string DialoutStrings1[2];
extern const std::string DialoutStrings2[6];
extern const std::string DialoutAlertsStrings[7];
extern const std::string AuthorityLevelsStrings[10];

// The machine types of the integrated-processor path; the position of an
// entry chooses the machine family.
extern const char* const (&MachineTypeArray)[9];
const int Max_Num_Machines = 9;
