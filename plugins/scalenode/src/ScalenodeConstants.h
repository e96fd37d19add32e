#pragma once
// The plug-in's names and numbers. The strings are `static`, so every source
// unit that includes this header sets up its own copy when the library is
// loaded, before any request can reach it.
#include <string>
#include <pluginsupport/MachineTables.h>

namespace NQORVTAVIX20 {
namespace NScalenode {

static const std::string STATUS_DEVICE_STARTED = "Device is started";
static const std::string STATUS_DEVICE_NOTSTARTED = "Device is not started";
static const std::string CLASS_ZELTAPORT = "QORVEX_ZELTAPort";
static const std::string CLASS_SCALPORT = "QORVEX_ScalPort";
static const std::string CLASS_RIOPORT = "QORVEX_RIOPort";
static const std::string CLASS_ZELTACONN = "QORVEX_ZELTAConnection";
static const std::string ASTREL_MT = kScalenodeMachineTypes[0];
static const std::string ASTREL_VESKA_MT = kScalenodeMachineTypes[1];
static const std::string PELLIN_MT = kScalenodeMachineTypes[2];
static const std::string MEMORY_ERROR = "Could not allocate memory.";
static const std::string PROP_NAME = "Name";
static const std::string PROP_DESCRIPTION = "Description";
static const std::string PROP_DEVICEID = "DeviceID";
static const std::string PROP_OPSTATUS = "OperationalStatus";
static const std::string PROP_STATUSDESC = "StatusDescriptions";
static const std::string PROP_CREATIONCLASSNAME = "CreationClassName";
static const std::string PROP_SYSCREATIONCLASSNAME = "SystemCreationClassName";
static const std::string PROP_SYSNAME = "SystemName";
static const std::string PROP_CHASSIS = "Chassis";
static const std::string PROP_PORTNUMBER = "PortNumber";
static const std::string PROP_SPEED = "Speed";
static const std::string PROP_PORTSPEED = "PortSpeed";
static const std::string PROP_INTERFACE = "InterfaceType";
static const std::string PROP_CONNTO = "ConnectedTo";
static const std::string PROP_EXTPORT = "ExternalPort";
static const std::string PROP_PORTSTATUS = "PortStatus";
static const std::string PROP_PORTTYPE = "PortType";
static const std::string PROP_PORTLOCN = "PortLocation";
static const std::string PROP_NODEID = "NodeId";
static const std::string PROP_MACHINE = "MachineType";
static const std::string PROP_ANTECEDENT = "Antecedent";
static const std::string PROP_DEPENDENT = "Dependent";

// Port status codes.
const unsigned char PORT_STATUS_UNKNOWN = 1;
const unsigned char PORT_INPUT_NOT_READY = 2;
const unsigned char PORT_POWERGOOD_NOT_DETECTED = 3;
const unsigned char PORT_TRANSMIT_ERROR = 4;
const unsigned char PORT_RECEIVE_ERROR = 5;
const unsigned char PORT_NOT_ENABLED = 6;
const unsigned char PORT_HEARTBEAT_ERROR = 7;
const unsigned char PORT_CRC_ERROR = 8;

// Chip identification words: chip id in the low half, revision in the high
// half; and the chipset generation each belongs to.
const unsigned int ECID_QLN10 = 0x00001031;
const unsigned int ECID_QLN11 = 0x00011031;
const unsigned int ECID_QLN20 = 0x00021031;
const unsigned int ECID_QLN21 = 0x00031031;
const unsigned int ECID_QLN30 = 0x0000103A;
const unsigned int ECID_QLN31 = 0x0001103A;
const unsigned int ECID_BXT10 = 0x0000103E;
const unsigned int ECID_BXT20 = 0x0001103E;
const unsigned int ECID_BXT21 = 0x0002103E;
const unsigned int ECID_BXT30 = 0x0003103E;
const unsigned short CHIPSET_QUILLON = 11;
const unsigned short CHIPSET_BEXTER = 22;

} // namespace NScalenode
} // namespace NQORVTAVIX20
