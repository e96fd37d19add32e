/*
 * Copies self-test results into candidate computer-system instances and publishes those that
 * match. ExportXML takes each record, picks the class name, property name table and expected
 * length from its type, and leaves out records whose type or status gives nothing to map.
 * PopulateSPInstance then finds the candidate of that class and node, sets one property per result
 * byte and adds the instance to the namespace. A TTAVIXException while one record is being placed
 * is logged and the next record is tried.
 */
#include "POSTSTATXMLBuilder.h"

#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

// Position is the link between a name and its result: byte i of a record goes to the property
// named at index i, so the order must follow the data. For a KVB record, byte 5 lands in RTC.
const std::string KVB_POSTSTAT_Strings[10] = {"NVRAM",
                                              "DRAM",
                                              "Com2",
                                              "RS485Legacy",
                                              "RS485LocalBus",
                                              "RTC",
                                              "I2CController",
                                              "ExternalEthernetInternalWrapTest",
                                              "ExternalEthernetExternalWrapTest",
                                              "Com1"};
const std::string Skarn_POSTSTAT_Strings[6] = {"FlashError", "ROMError",       "RAMError",
                                               "WatchDog",   "SoftwareReboot", "SoftwareSelftest"};
const std::string VTC_POSTSTAT_Strings[4] = {"Complete", "FlashError", "ROMError", "RAMError"};
const std::string BMC_POSTSTAT_Strings[8] = {"ControllerOperationalFirmware",
                                             "ControllerUpdateBootBlockFirmware",
                                             "InternalUseAreaofBMCFRU",
                                             "SDRRepositoryNonEmpty",
                                             "IPMBSignalLines",
                                             "BMCFRUDevice",
                                             "SDRRepository",
                                             "SELDevice"};

namespace {

// Status 15 is "not there"; any other status is passed on afresh.
void Rethrow(const TTAVIXException& e) {
  // Returning normally lets the calling loop go on to its next item; the fresh exception keeps the
  // code but not the original text.
  if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
    throw TTAVIXException(e.GetCode());
}

} // namespace

TPOSTSTATXMLBuilder::TPOSTSTATXMLBuilder() : fLog(POSTSTATMessage::getInstance()) {}

void TPOSTSTATXMLBuilder::ExportXML(std::vector<TPOSTSTATDataContainer>* records,
                                    std::vector<boost::shared_ptr<ICIMInstance>>* candidates) {
  fLog->writeVerbose("Started TPOSTSTATXMLBuilder::ExportXML()");
  fLog->writeDebug("OutDataContainerVector->size() = " + std::to_string(records->size()));
  for (const TPOSTSTATDataContainer& record : *records) {
    const unsigned char node = record.GetSPNode();
    const std::vector<unsigned char> data = record.GetData();
    const ESPType kind = record.GetSPType();
    fLog->writeVerbose("Exporting DeviceID: ID:" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(node));
    const char* className = nullptr;
    const std::string* names = nullptr;
    // Must equal the length of the table that names points at, because PopulateSPInstance indexes
    // the table up to that count.
    unsigned char rows = 0;
    bool allPassed = false;
    bool mapped = true;
    switch (kind) {
    case eBMC:
      className = "QORVEX_BMC_ComputerSystem";
      names = BMC_POSTSTAT_Strings;
      rows = 8;
      // Only 0x55 and 0x57 go on to an instance. With 0x55 the properties are written as passed,
      // with 0x57 the record's own bytes are used; every other code drops the record after a
      // status message.
      switch (record.GetIPMIByte2()) {
      case 0x55:
        fLog->writeDebug("No error. All Self Tests Passed.");
        allPassed = true;
        break;
      case 0x56:
        fLog->writeStatus("Self Test function not implemented in this controller.");
        mapped = false;
        break;
      case 0x57:
        fLog->writeDebug("Corrupted or inaccessible data or devices");
        break;
      case 0x58:
        fLog->writeStatus("Fatal hardware error");
        mapped = false;
        break;
      default:
        // 0x91 and 0x92 are the quotation marks of code page 1252, kept as
        // the stored logs hold them.
        fLog->writeStatus("Device-specific \x91internal\x92 failure.");
        mapped = false;
        break;
      }
      break;
    case eVTC:
      className = "QORVEX_VTC_ComputerSystem";
      names = VTC_POSTSTAT_Strings;
      rows = 4;
      break;
    case eSkarn:
      className = "QORVEX_Skarn_ComputerSystem";
      names = Skarn_POSTSTAT_Strings;
      rows = 6;
      break;
    case eKVB:
      className = "QORVEX_KVB_ComputerSystem";
      names = KVB_POSTSTAT_Strings;
      rows = 10;
      break;
    default:
      mapped = false;
      break;
    }
    if (mapped) {
      // Caught per record, so one that has the wrong length or cannot be written does not stop the
      // records after it.
      try {
        PopulateSPInstance(className, candidates, rows, names, node, &data, allPassed);
      } catch (const TTAVIXException& e) {
        fLog->writeDebug(std::string("Unable to PopulateSPInstance due to caught exception ") + e.what());
      }
    }
    fLog->writeVerbose("Finished adding current instance, if any, to Container");
  }
  fLog->writeVerbose("Completed TPOSTSTATXMLBuilder::ExportXML()");
}

void TPOSTSTATXMLBuilder::PopulateSPInstance(std::string className,
                                             const std::vector<boost::shared_ptr<ICIMInstance>>* candidates,
                                             unsigned char numNames, const std::string* names, unsigned char node,
                                             const std::vector<unsigned char>* data, bool allPassed) {
  fLog->writeDebug("Finding matching instance of " + className);
  fLog->writeDebug("SPInstancesVect.size() = " + std::to_string(candidates->size()));
  boost::shared_ptr<ICIMInstance> match;
  // The first candidate with the right node and class wins. One that lacks either property, or
  // throws not-found, is passed over; another TTAVIXException ends the search.
  for (const auto& candidate : *candidates) {
    if (!candidate)
      continue;
    try {
      boost::shared_ptr<ICIMProperty> sourceNode = candidate->GetProperty("SourceNode", TContextMap());
      boost::shared_ptr<ICIMProperty> creation = candidate->GetProperty("CreationClassName", TContextMap());
      if (!sourceNode || !creation)
        continue;
      if (!(sourceNode->GetValue() == TCIMValue(node)) || creation->ToString() != className)
        continue;
      boost::shared_ptr<ICIMProperty> name = candidate->GetProperty("Name", TContextMap());
      fLog->writeVerbose("Found matching node #" + std::to_string(node) + ".\nCreationClassName = " +
                         creation->ToString() + ".\nSourceNode = " + sourceNode->ToString() +
                         ".\nName = " + (name ? name->ToString() : std::string()) + ".\n");
      match = candidate;
      break;
    } catch (const TTAVIXException& e) {
      Rethrow(e);
    }
  }
  if (!match) {
    fLog->writeDebug("Did not find matching " + className + " instance.");
    return;
  }
  fLog->writeDebug("Num_POSTSTAT_Strings <> DataVector->size(): " + std::to_string(numNames) + " <> " +
                   std::to_string(data->size()) + ".");
  // The length check comes before any property is set. A VTC record with 3 bytes against 4 names
  // throws here, ExportXML logs it, and that instance is not added; a longer record would
  // otherwise read past the end of names.
  if (numNames != data->size()) {
    fLog->writeDebug("BMC data vector incorrect size.");
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
  fLog->writeDebug("Adding data to current SP instance.");
  std::string text;
  for (size_t i = 0; i < data->size(); ++i) {
    text += "#" + std::to_string(i) + ": " + names[i] + " = " + std::to_string((*data)[i]) + "\n";
    try {
      boost::shared_ptr<ICIMProperty> property = match->GetProperty(names[i], TContextMap());
      // With allPassed the property becomes 2 whatever the byte holds, while the text logged after
      // the loop still shows the raw byte. A byte of 0 under BMC status 0x55 is thus logged as 0
      // and stored as 2.
      if (property)
        property->SetValue(TCIMValue(static_cast<unsigned char>(allPassed ? 2 : (*data)[i])));
    } catch (const TTAVIXException& e) {
      Rethrow(e);
    }
  }
  fLog->writeDebug(text);
  // Done last, so the instance goes out with the values set above; an exception before this point
  // leaves it unpublished.
  match->AddToNamespace(TContextMap());
}
