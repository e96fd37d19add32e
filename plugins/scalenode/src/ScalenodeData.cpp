/*
 * Reads the port table through a TScalenodePort and turns each port in use into a property map,
 * kept in static storage that all objects of the class share. CollectData opens the reader, has it
 * collect, lets PopulateData build the maps and then closes and frees it, so fPort is valid only
 * during that run. PopulateData derives names, chassis, peers and location from numbered fields of
 * the reader, and GetZELTAKeyProperties adds the system keys. The two register decoders translate
 * control and error words into port status codes.
 */
#include "ScalenodeData.h"
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "ScalenodeConstants.h"
#include "ScalenodePort.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

bool TScalenodeData::fDataAlreadyCollected = false;
std::vector<TPropertyMap> TScalenodeData::fZELTAPortMapData;
unsigned char TScalenodeData::fMaxChassis = 0;

namespace {

// Machines of family 21 (the Bexter chipset).
const char* const kBexterPortTexts[18] = {
    "Scalability Controller SMP Expansion Port 1", "Scalability Controller SMP Expansion Port 2",
    "Scalability Controller SMP Expansion Port 3", "Scalability Controller SMP Expansion Port 1",
    "Scalability Controller SMP Expansion Port 2", "Scalability Controller SMP Expansion Port 3",
    "Memory controller Remote I/O Port 0",         "Memory controller Remote I/O Port 1",
    "Memory controller Remote I/O Port 0",         "Memory controller Remote I/O Port 1",
    "PCI-X controller 1 Remote I/O Port 0",        "PCI-X controller 1 Remote I/O Port 1",
    "PCI-X controller 2 Remote I/O Port 0",        "PCI-X controller 2 Remote I/O Port 1",
    "PCI-X controller 1 Remote I/O Port 0",        "PCI-X controller 1 Remote I/O Port 1",
    "PCI-X controller 2 Remote I/O Port 0",        "PCI-X controller 2 Remote I/O Port 1"};

// Every other family.
const char* const kOtherPortTexts[18] = {"SMP Expansion Module 0 Port 2",
                                         "SMP Expansion Module 0 Port 1",
                                         "SMP Expansion Module 0 Port 3",
                                         "SMP Expansion Module 1 Port 2",
                                         "SMP Expansion Module 1 Port 1",
                                         "SMP Expansion Module 1 Port 3",
                                         "Memory controller 1 Remote I/O Port 0",
                                         "Memory controller 1 Remote I/O Port 1",
                                         "Memory controller 2 Remote I/O Port 0",
                                         "MVQ Expansion Port B",
                                         "PCI-X controller 1 Remote I/O Port 0",
                                         "MVQ Expansion Port A",
                                         "PCI-X controller 2 Remote I/O Port 0",
                                         "PCI-X controller 2 Remote I/O Port 1",
                                         "MVQ100 A Port A",
                                         "MVQ100 A Port 1",
                                         "MVQ100 B Port B",
                                         "MVQ100 B Port 1"};

} // namespace

TScalenodeData::TScalenodeData() {}
TScalenodeData::TScalenodeData(boost::shared_ptr<ICIMClass> cls) : TScalenode(cls) {}
TScalenodeData::TScalenodeData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider)
    : TScalenode(cls, provider) {}
TScalenodeData::~TScalenodeData() {}

bool TScalenodeData::GetCIMInstances(std::string) { return false; }

void TScalenodeData::CollectData() {
  WriteDebug("TScalenodeData::CollectData: Begin");
  if (!fDataAlreadyCollected) {
    // Set first: a collection that fails is not tried again in the process.
    fDataAlreadyCollected = true;
    // Whatever the constructor throws is logged and swallowed here, so the caller sees a normal
    // return with no rows added.
    try {
      fPort = new TScalenodePort(GetInfoHandle());
    } catch (...) {
      WriteError(MEMORY_ERROR);
      fPort = nullptr;
    }
    if (fPort) {
      // The driver is closed and the reader freed on every way out, an
      // exception of the collection included.
      bool opened = false;
      try {
        // When Init fails there is nothing to close: DeInit is skipped and only the reader object
        // is freed.
        if (fPort->Init()) {
          opened = true;
          if (fPort->CollectPortData())
            PopulateData();
          else
            WriteDebug("Could not get ZELTA port Information.");
          // Cleared before the call, so that an exception thrown by DeInit itself does not make
          // the handler below call it a second time.
          opened = false;
          fPort->DeInit();
        }
      } catch (...) {
        if (opened)
          fPort->DeInit();
        delete fPort;
        fPort = nullptr;
        throw;
      }
      delete fPort;
      fPort = nullptr;
    }
  }
  WriteDebug("TScalenodeData::CollectData: End");
}

// Needs an opened reader whose CollectPortData has succeeded. Rows are appended to
// fZELTAPortMapData without emptying it first, so a second run would double them; the flag in
// CollectData guards against that.
void TScalenodeData::PopulateData() {
  WriteDebug("TScalenodeData::PopulateData: Begin");
  fMaxChassis = 0;
  TPropertyMap map;
  std::vector<unsigned char> codes;
  for (unsigned short i = 0; i < TScalenodePort::kPortCount; ++i) {
    // A zero in field 20 leaves the port out. The test comes before the first insert, so the map
    // is still empty for the next port.
    if (fPort->GetPortData(20, i) == 0)
      continue;
    const unsigned int kind = fPort->GetPortData(7, i);
    const unsigned char chassis = static_cast<unsigned char>(fPort->GetPortData(0, i));
    if (chassis != 0)
      InsertProperty(&map, PROP_CHASSIS, TCIMValue(chassis));
    WriteDebug("Chassis " + dataToString<unsigned short>(chassis));
    if (chassis > fMaxChassis)
      fMaxChassis = chassis;

    // The family is read from slot 0, not slot i, so one value selects the text table and the peer
    // rule for the whole run.
    const unsigned char family = static_cast<unsigned char>(fPort->GetPortData(14, 0));
    InsertProperty(&map, PROP_MACHINE, TCIMValue(family));

    // Both tables have 18 entries, so n72tom18 must bring the port index into the range 0 to 17.
    const std::string text = (family == 21 ? kBexterPortTexts : kOtherPortTexts)[TScalenodePort::n72tom18(i)];
    InsertStringProperty(&map, PROP_NAME, text);
    const std::string full = "Chassis " + dataToString<unsigned short>(chassis) + " " + text;
    InsertStringProperty(&map, PROP_DESCRIPTION, full);
    InsertStringProperty(&map, PROP_DEVICEID, full);
    WriteDebug("Description " + full);

    const unsigned int chip = fPort->GetPortData(2, i);
    if (chip != 255) {
      InsertProperty(&map, PROP_NODEID, TCIMValue(static_cast<unsigned short>(i)));
      WriteDebug("NodeID " + dataToString<unsigned int>(chip));
    }

    const unsigned int peer = fPort->GetPortData(6, i);
    if (family == 21) {
      // Chassis 0 is excluded because the offsets below would turn negative: peer 3 with 4 * 0 - 4
      // gives -1, which wraps to 65535 in an unsigned short.
      if (peer != 255 && chassis != 0) {
        unsigned short connected = static_cast<unsigned short>(peer);
        const unsigned char maxNode = static_cast<unsigned char>(fPort->GetPortData(13, i));
        // Shifts the peer number by a fixed step for each chassis after the first. For peer 5 on
        // chassis 2 this branch gives 5 + 4 - 2 = 7 and the next one 5 + 8 - 4 = 9; on chassis 1
        // both add nothing. A port of kind 0 or 1 that fails this test keeps the peer number as
        // read.
        if (fPort->GetPortData(7, static_cast<unsigned short>(peer)) == 2 && maxNode > 4)
          connected = static_cast<unsigned short>(connected + 2 * chassis - 2);
        else if (kind > 1)
          connected = static_cast<unsigned short>(connected + 4 * chassis - 4);
        InsertProperty(&map, PROP_CONNTO, TCIMValue(connected));
      }
    } else if (peer != 255) {
      InsertProperty(&map, PROP_CONNTO, TCIMValue(static_cast<unsigned short>(peer)));
      WriteDebug("Connected to " + dataToString<unsigned int>(peer));
    }

    std::string machineType;
    try {
      machineType = TCIMSchemaHelper::GetMachineType(GetCIMClass()->GetNamespace(TContextMap()));
    } catch (const TTAVIXException&) {
      // No valid machine type in the snapshot: none of the listed machines.
      machineType.clear();
    }
    unsigned char location;
    // The three listed machine types get location 2 without a look at field 25; on others, and
    // when the type could not be read, that field decides.
    if (!machineType.empty() &&
        (machineType == ASTREL_MT || machineType == ASTREL_VESKA_MT || machineType == PELLIN_MT))
      location = 2;
    else
      location = fPort->GetPortData(25, i) == 1 ? 3 : 2;
    InsertProperty(&map, PROP_PORTLOCN, TCIMValue(location));

    // The register decoders are not applied here: the status stays unknown.
    WriteDebug("PCTL " + dataToHexString<unsigned int>(255) + " PERST " + dataToHexString<unsigned int>(255));
    if (codes.empty())
      codes.push_back(PORT_STATUS_UNKNOWN);
    InsertProperty(&map, PROP_PORTSTATUS, GetIntCimValue(codes));
    InsertProperty(&map, PROP_PORTTYPE, TCIMValue(static_cast<unsigned char>(kind <= 1 ? 3 : 2)));
    GetZELTAKeyProperties(&map);
    fZELTAPortMapData.push_back(map);
    // Chassis, NodeId and ConnectedTo are inserted only under conditions, so without this a port
    // lacking one of them would carry the previous port's value.
    map.clear();
    codes.clear();
  }
  WriteDebug("TScalenodeData::PopulateData: End");
}

void TScalenodeData::GetZELTAKeyProperties(TPropertyMap* map) {
  WriteDebug("TScalenodeData::GetZeltaKeyProperties: Begin");
  try {
    // Both lookups share one try block: if either throws a TTAVIXException, both system keys are
    // entered as empty strings and the collection goes on. Other exceptions travel up to
    // CollectData, which closes the reader and rethrows.
    boost::shared_ptr<ICIMNamespace> ns = GetCIMClass()->GetNamespace(TContextMap());
    InsertProperty(map, PROP_SYSCREATIONCLASSNAME, TCIMValue(TCIMSchemaHelper::GetSystemCreationClassName(ns)));
    InsertProperty(map, PROP_SYSNAME, TCIMValue(TCIMSchemaHelper::GetSystemName(ns)));
  } catch (const TTAVIXException&) {
    InsertProperty(map, PROP_SYSCREATIONCLASSNAME, TCIMValue(std::string()));
    InsertProperty(map, PROP_SYSNAME, TCIMValue(std::string()));
  }
  InsertProperty(map, PROP_CREATIONCLASSNAME, TCIMValue(CLASS_ZELTAPORT));
  WriteDebug("TScalenodeData::GetZELTAKeyProperties: End");
}

// Wraps the codes as a uint8 array value, in their given order. The codes 2 and 3, for example,
// become an array of size 2.
TCIMValue TScalenodeData::GetIntCimValue(std::vector<unsigned char> codes) {
  std::vector<TCIMValue> elements;
  for (unsigned char code : codes)
    elements.push_back(TCIMValue(code));
  return TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint8), static_cast<unsigned int>(codes.size()), elements);
}

// Codes are appended in the order of the tests, and several can apply at once. An empty list means
// that no test matched; PopulateData replaces an empty list with PORT_STATUS_UNKNOWN.
std::vector<unsigned char> TScalenodeData::ProcessRegOther(unsigned int control, unsigned int error,
                                                           unsigned short port, TPropertyMap* map) {
  WriteDebug("TScalenodeData::ProcessRegOther: Begin");
  std::vector<unsigned char> codes;
  auto append = [&](unsigned char code) {
    codes.push_back(code);
    WriteDebug("Port Status is " + dataToString<unsigned short>(code));
  };
  // Without a reader the kind becomes 255, which is neither 0 nor 1. That makes quillon30 false,
  // so fPort is not dereferenced further down and the passed error word is used.
  const unsigned int kind = fPort ? fPort->GetPortData(7, port) : 255;
  if (!(control & 0x400000))
    append(PORT_INPUT_NOT_READY);
  if (!(control & 0x200000))
    append(PORT_POWERGOOD_NOT_DETECTED);
  // Ports above 23 carry a two-bit speed code in bits 18 and 19; lower ports get the fixed code 4,
  // which stands for 3200. With control 0x640000 on port 30, the shift gives 25, the mask leaves
  // 1, and the speed is 1000, stored as 1000000000. With bit 0x400000 clear the speed stays 0 and
  // no Speed property is entered.
  const unsigned int code = port > 23 ? (control >> 18) & 0x3 : 4;
  unsigned long long speed = 0;
  if (control & 0x400000)
    speed = code == 0 ? 500 : code == 1 ? 1000 : code == 2 ? 2000 : code == 4 ? 3200 : 0;
  WriteDebug("Port Speed is " + dataToString<unsigned long long>(speed));
  if (speed != 0)
    InsertProperty(map, PROP_SPEED, TCIMValue(speed * 1000000ull));
  const bool scalability = kind == 0 || kind == 1;
  // For kinds 0 and 1 with 0x103A in field 15, the error bits come from field 11 of the reader and
  // sit at 0x4 and 0x8. Otherwise they are taken from the error argument at 0x20000000 and
  // 0x10000000.
  const bool quillon30 = scalability && fPort && fPort->GetPortData(15, port) == 0x103A;
  const unsigned int word = quillon30 ? fPort->GetPortData(11, port) : error;
  if (quillon30 ? (word & 0x4) : (word & 0x20000000))
    append(PORT_TRANSMIT_ERROR);
  if (quillon30 ? (word & 0x8) : (word & 0x10000000))
    append(PORT_RECEIVE_ERROR);
  WriteDebug("TScalenodeData::ProcessRegOther: End");
  return codes;
}

// All three tests report a code when their bit is clear. Control 0x80000000 with error 0x6000
// therefore yields an empty list, while two zero words yield 6, 7 and 8. The port number and the
// map are not used, so no speed is entered.
std::vector<unsigned char> TScalenodeData::ProcessRegBexter(unsigned int control, unsigned int error, unsigned short,
                                                            TPropertyMap*) {
  WriteDebug("TScalenodeData::ProcessRegBexter: Begin");
  std::vector<unsigned char> codes;
  auto append = [&](unsigned char code) {
    codes.push_back(code);
    WriteDebug("Port Status is " + dataToString<unsigned short>(code));
  };
  if (!(control & 0x80000000u))
    append(PORT_NOT_ENABLED);
  if (!(error & 0x2000))
    append(PORT_HEARTBEAT_ERROR);
  if (!(error & 0x4000))
    append(PORT_CRC_ERROR);
  WriteDebug("TScalenodeData::ProcessRegBexter: End");
  return codes;
}

} // namespace NScalenode
} // namespace NQORVTAVIX20
