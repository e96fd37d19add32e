/*
 * Runs the diagnostics that the collected data offers and stores their records as log entries in
 * the output repository. The constructor builds a union namespace over the collector's data and a
 * cmpi provider, so that one enumeration sees both. Run then walks the associations between
 * devices and diagnostic services in that union, has each usable pairing executed, and passes the
 * resulting records on to be converted. Setup failures end the run, whereas an incomplete pairing
 * or a record that can't be converted is reported and passed over.
 */
#include "Diagnostics.h"

#include <iostream>

#include <DiagWalk.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"

namespace NQORVTAVIX20 {

namespace {

// Looked up in the output repository, which therefore has to know this class before a record can
// be stored.
const char kLogRecordClass[] = "QORVEX_TAVIXDiagnosticLogRecord";
// Only written as text into LogCreationClassName; it is not looked up here.
const char kMessageLogClass[] = "QORVEX_TAVIXMessageLog";

} // namespace

// The order matters: the cmpi provider is handed the addresses of the scratch repository and of
// the union, so both must exist before it is allocated. Only then can it be added beneath the same
// union.
TDiagsRunner::TDiagsRunner(THarvester* collector, boost::shared_ptr<ICIMNamespace> collectorNamespace,
                           boost::shared_ptr<ICIMNamespace> outputRepository)
    : fCollector(collector), fOutputRepository(outputRepository) {
  try {
    fUnionNamespace = AllocateFromProvider("union", TContextMap());
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(std::string("Failed allocating union namespace. Reason = ") + e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  boost::shared_ptr<ICIMNamespace> repository;
  try {
    repository = AllocateFromProvider("scratch", TContextMap());
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(std::string("Failed allocating cmpi repository namespace. Reason = ") + e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  TContextMap context;
  context["repository"] = HolderAddress(repository);
  context["upcall"] = HolderAddress(fUnionNamespace);
  boost::shared_ptr<ICIMNamespace> cmpiNamespace;
  try {
    cmpiNamespace = AllocateFromProvider("cmpi", TContextMap(context));
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(std::string("Failed allocating cmpi namespace. Reason = ") + e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  fUnionNamespace->AddUnderlyingNamespace(collectorNamespace, TContextMap());
  fUnionNamespace->AddUnderlyingNamespace(cmpiNamespace, TContextMap());
}

// A single TDiagRuns serves all pairings of the walk.
void TDiagsRunner::Run() {
  TDiagRuns runs(fUnionNamespace);
  for (const boost::shared_ptr<ICIMInstance>& association :
       AllInstancesOf(fUnionNamespace, "CIM_AvailableDiagnosticService")) {
    // A pairing that lacks a part is skipped: the others can still run.
    TDiagPairing pairing;
    if (!ResolvePairing(association, pairing))
      continue;
    std::string deviceName, serviceName, deviceId;
    // Name and DeviceID are required, as all three texts are passed to the run; a pairing without
    // one of them is skipped with a warning that says which.
    if (!PropertyText(pairing.device, "Name", deviceName)) {
      WarnPairingSkipped(association, "no device Name");
      continue;
    }
    if (!PropertyText(pairing.service, "Name", serviceName)) {
      WarnPairingSkipped(association, "no service Name");
      continue;
    }
    if (!PropertyText(pairing.device, "DeviceID", deviceId)) {
      WarnPairingSkipped(association, "no device DeviceID");
      continue;
    }

    // Kept out of the console log on purpose: it shows progress only.
    std::cout << "   " << LineText(deviceName + " - " + serviceName) << std::endl;

    // Declared inside the loop, so each pairing starts with no records and none is stored twice.
    std::vector<boost::shared_ptr<ICIMInstance>> records;
    if (!runs.Run(pairing, deviceName, serviceName, deviceId, records))
      continue;
    for (const boost::shared_ptr<ICIMInstance>& record : records)
      AddDiagnosticLogToContainer(record, deviceName);
  }
}

// Copies one diagnostic record into a new log entry of the output repository, with the device name
// as its RecordID.
void TDiagsRunner::AddDiagnosticLogToContainer(boost::shared_ptr<ICIMInstance> record, std::string deviceName) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = fOutputRepository->GetClass(kLogRecordClass, TContextMap());
  } catch (const TTAVIXException& e) {
    // Not found is left to the test below, which prints a plain message and ends the run. Other
    // statuses go up to the caller, because this lookup is outside the try block that guards the
    // copying.
    if (e.GetStatusCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  if (!cls) {
    fCollector->CaptureConsole(std::string("ERROR: Couldn't find ") + kLogRecordClass + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  try {
    // Turns a missing property into an exception, so the code below can use the result without a
    // null check.
    auto property = [&](const std::string& name) {
      boost::shared_ptr<ICIMProperty> p = record->GetProperty(name, TContextMap());
      if (!p)
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      return p;
    };
    boost::shared_ptr<ICIMInstance> entry = cls->AllocateInstance(TContextMap());
    entry->SetPropertyValue("CreationClassName", TCIMValue(std::string(kLogRecordClass)), TContextMap());
    entry->SetPropertyValue("LogCreationClassName", TCIMValue(std::string(kMessageLogClass)), TContextMap());
    entry->SetPropertyValue("LogName", TCIMValue(property("ServiceName")->ToString()), TContextMap());
    entry->SetPropertyValue("RecordID", TCIMValue(deviceName), TContextMap());
    entry->SetPropertyValue("Message", TCIMValue(property("RecordData")->ToString()), TContextMap());
    entry->SetPropertyValue("MessageTimestamp", TCIMValue(property("CreationTimestamp")->GetValue()), TContextMap());
    // Comes last on purpose: if a property is missing, the entry is abandoned before it reaches
    // the repository.
    entry->AddToNamespace(TContextMap());
  } catch (const std::exception& e) {
    // A failure here costs only this record; Run goes on with the next one.
    fCollector->CaptureConsole(std::string("ERROR: Exception ") + e.what() +
                               " thrown when adding Diagnostics log entries.\n");
  }
}

} // namespace NQORVTAVIX20
