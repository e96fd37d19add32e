/*
 * Publishes collected LED records as instances in a CIM namespace. The system's name and creation
 * class are looked up once, then LED instances are built record by record, identified by system
 * name, node, expansion unit and sensor numbers. When expansion units are attached, one further
 * instance announces them after the LEDs. System names that cannot be obtained are replaced by
 * placeholder text, whereas a missing class ends the export.
 */
#include "XMLBuilder.h"
#include <sstream>
#include <string>
#include <tavixcore/CIMModel.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "LogMessage.h"

using namespace NQORVTAVIX20;

namespace {

const char kLEDClass[] = "QORVEX_SP_LED";
const char kBrennickClass[] = "QORVEX_SP_BrennickSystem";

// Index 0 is the server itself; 1 to 16 the two sides of up to eight
// expansion units.
const char* const BrennickUnitName[] = {
    "Primary",           "Brennick-1 Side-1", "Brennick-1 Side-2", "Brennick-2 Side-1", "Brennick-2 Side-2",
    "Brennick-3 Side-1", "Brennick-3 Side-2", "Brennick-4 Side-1", "Brennick-4 Side-2", "Brennick-5 Side-1",
    "Brennick-5 Side-2", "Brennick-6 Side-1", "Brennick-6 Side-2", "Brennick-7 Side-1", "Brennick-7 Side-2",
    "Brennick-8 Side-1", "Brennick-8 Side-2"};
// Seventeen entries, so 16 is the last valid index. Odd indexes are first sides and even ones
// second sides: 5 is "Brennick-3 Side-1" and 6 is "Brennick-3 Side-2".
const unsigned kBrennickUnitNames = sizeof(BrennickUnitName) / sizeof(BrennickUnitName[0]);

std::string Decimal(unsigned char value) { return std::to_string(static_cast<unsigned>(value)); }

// A namespace may answer an unknown class with an empty pointer instead of
// status 15; the export treats both alike.
boost::shared_ptr<ICIMClass> LookUpClass(ICIMNamespace& ns, const char* name) {
  boost::shared_ptr<ICIMClass> cls = ns.GetClass(name, TContextMap());
  // Throwing here sends an empty answer into the same handlers as a lookup that fails by
  // exception, so callers can use the result without testing it.
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

} // namespace

TXMLBuilder::TXMLBuilder() : fLog(LogMessage::getInstance()) {}

TXMLBuilder::~TXMLBuilder() {}

// A null or empty record list skips the LED part but still exports the expansion-unit instance
// when brennickPresent is set.
void TXMLBuilder::ExportXML(std::vector<TOutDataContainer>* records, boost::shared_ptr<ICIMNamespace> ns,
                            bool brennickPresent) {
  std::string systemName;
  try {
    systemName = TCIMSchemaHelper::GetSystemName(ns);
    fLog->writeDebug("Obtained SystemName: " + systemName);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to obtain SystemName due to caught exception ") + e.what());
    // The export goes on without a real name, and the node suffix is still appended: node 0
    // becomes "Unknown SystemName_Node:0".
    systemName = "Unknown SystemName";
  }
  std::string systemCreationClassName;
  try {
    systemCreationClassName = TCIMSchemaHelper::GetSystemCreationClassName(ns);
    fLog->writeDebug("Obtained SystemCreationClassName: " + systemCreationClassName);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to obtain SystemCreationClassName due to caught exception ") + e.what());
    systemCreationClassName = "Unknown SystemCreationClassName";
  }

  if (records) {
    for (const TOutDataContainer& record : *records) {
      // For system "host1", node 0 and unit 3 this gives "host1_Node:0", then
      // "host1_Node:0_Brennick:3" when units are present. The suffixes keep sensors with equal
      // type and index on different nodes or units apart.
      std::string composedName = systemName + "_Node:" + Decimal(record.GetSPNodeIndex());
      if (brennickPresent)
        composedName += "_Brennick:" + Decimal(record.GetBrennickUnitIndex());
      fLog->writeDebug("Final SystemName = " + composedName);
      fLog->writeDebug("Exporting (Node " + Decimal(record.GetSPNodeIndex()) + ") " +
                       record.GetOtherIdentifyingString() + ": " + Decimal(record.GetCurrentState()));

      boost::shared_ptr<ICIMClass> cls;
      try {
        cls = LookUpClass(*ns, kLEDClass);
      } catch (const TTAVIXException& e) {
        fLog->writeStatus(std::string("Unable to GetClass('QORVEX_SP_LED') due to caught exception ") + e.what());
        // Leaves the whole method, not just this record, so the expansion-unit instance is not
        // exported either.
        return;
      }

      // Sensor type and zero-based index: type 5 with index 0 gives "5-0", although the
      // SensorIndex property of the same LED is exported as 1.
      const std::string deviceID = Decimal(record.GetSensorType()) + "-" + Decimal(record.GetSensorIndex());
      boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
      instance->SetPropertyValue("CreationClassName", TCIMValue(kLEDClass), TContextMap());
      instance->SetPropertyValue("SystemCreationClassName", TCIMValue(systemCreationClassName), TContextMap());
      instance->SetPropertyValue("SystemName", TCIMValue(composedName), TContextMap());
      fLog->writeVerbose("Exporting DeviceID");
      instance->SetPropertyValue("DeviceID", TCIMValue(deviceID), TContextMap());
      fLog->writeVerbose("Exporting CurrentState");
      instance->SetPropertyValue("CurrentState", TCIMValue(record.GetCurrentState()), TContextMap());
      fLog->writeVerbose("Exporting NominalState");
      instance->SetPropertyValue("NominalState", TCIMValue(record.GetNominalState()), TContextMap());
      fLog->writeVerbose("Exporting OtherIdentifyingString");
      instance->SetPropertyValue("OtherIdentifyingString", TCIMValue(record.GetLEDName()), TContextMap());
      fLog->writeVerbose("Exporting SensorType");
      instance->SetPropertyValue("SensorType", TCIMValue(record.GetSensorType()), TContextMap());
      fLog->writeVerbose("Exporting SensorIndex");
      // Exported one-based. The addition is done in int and the cast brings it back to one byte,
      // so 0 becomes 1 and 255 wraps to 0.
      instance->SetPropertyValue("SensorIndex", TCIMValue(static_cast<unsigned char>(record.GetSensorIndex() + 1)),
                                 TContextMap());
      fLog->writeVerbose("Exporting LocationName");
      instance->SetPropertyValue("LocationName", TCIMValue(record.GetLocationName()), TContextMap());
      fLog->writeVerbose("Exporting LocationIndex");
      instance->SetPropertyValue("LocationIndex", TCIMValue(record.GetLocationIndex()), TContextMap());
      fLog->writeVerbose("Exporting SourceNode");
      // One-based as well: the node written as "_Node:0" in SystemName has SourceNode 1.
      instance->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(record.GetSPNodeIndex() + 1)),
                                 TContextMap());
      // Guards the table read. Index 0 gives "Primary" even without expansion units; an index of
      // 17 or more leaves the property unset and the LED is still exported.
      if (record.GetBrennickUnitIndex() < kBrennickUnitNames) {
        fLog->writeVerbose("Exporting BrennickUnit");
        instance->SetPropertyValue("BrennickUnit", TCIMValue(BrennickUnitName[record.GetBrennickUnitIndex()]),
                                   TContextMap());
      }
      // The namespace refuses a second LED with the same keys; that must
      // not cost the LEDs after it.
      try {
        // Comes after the properties are set, since the namespace needs the key values to
        // recognise a duplicate. Two records with equal type, index, node and unit share their
        // keys: the first stays and the second is logged and skipped.
        instance->AddToNamespace(TContextMap());
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
          throw;
        fLog->writeStatus("Duplicate QORVEX_SP_LED key " + deviceID + " of " + composedName + "; LED not exported.");
        continue;
      }
      fLog->writeVerbose("Added instance to Container");
    }
  }

  if (!brennickPresent)
    return;
  fLog->writeDebug("Exporting QORVEX_SP_BrennickSystem");
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = LookUpClass(*ns, kBrennickClass);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to GetClass('QORVEX_SP_BrennickSystem') due to caught exception ") +
                      e.what());
    return;
  }
  // One instance stands for all attached units, however many there are. Unlike the LED case,
  // nothing is caught here, so a failure to add it reaches the caller with the LEDs already in the
  // namespace.
  boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
  instance->SetPropertyValue("CreationClassName", TCIMValue(kBrennickClass), TContextMap());
  instance->SetPropertyValue("Name", TCIMValue("Brennick"), TContextMap());
  instance->SetPropertyValue("BrennickPresent", TCIMValue(true), TContextMap());
  instance->AddToNamespace(TContextMap());
}
