// The look-ups the rules share: PCI adapters and their slots, devices
// without a driver, drivers, services and processes by name, USB devices.
// They only read the snapshot; what they could not read is told at Debug.
#include "FirstLookPlugin.h"

#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NFirstLook;

namespace {

const int kUint16 = TCIMValue::TCIMType::eUint16;
const int kString = TCIMValue::TCIMType::eString;

void Debug(const std::string& text) { Log(ILogger::eDebug, text); }

// One identifier of an adapter against the wanted value.
bool IdentifierMatches(const TFirstLookPluginCallbacks::TInstance& adapter, const std::string& name,
                       unsigned short wanted, const char* mistypedText) {
  TCIMValue value;
  // Only a value of the right type goes on to the comparison. Null counts as no match without a
  // debug line, while a missing or mistyped property is logged.
  switch (ReadProperty(adapter, name, kUint16, value)) {
  case EPropertyRead::eMissing:
    Debug("basic analysis: didn't find " + name + " property");
    return false;
  case EPropertyRead::eNull:
    return false;
  case EPropertyRead::eMistyped:
    Debug(mistypedText);
    return false;
  case EPropertyRead::eFound:
    break;
  }
  return static_cast<unsigned short>(value) == wanted;
}

// The first instance of `className` whose Name equals `name` apart from the
// case of A to Z. The scan gives up at the first instance whose Name cannot
// be read as a string.
TFirstLookPluginCallbacks::TInstance FindByName(const TFirstLookPluginCallbacks::TNamespace& ns,
                                                const std::string& className, std::string name) {
  // An absent class and an unmatched name both give an empty pointer, so callers cannot tell the
  // two apart. Other failures of the class lookup are thrown on by FindClass.
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, className);
  if (!cls)
    return TFirstLookPluginCallbacks::TInstance();
  // Both sides are lowered, the wanted name once here and each Name in the loop, so "ClusSvc" in
  // the snapshot matches "clussvc".
  name = LowerCase(name);
  for (const TFirstLookPluginCallbacks::TInstance& instance : InstancesOf(cls)) {
    TCIMValue value;
    switch (ReadProperty(instance, "Name", kString, value)) {
    case EPropertyRead::eMissing:
      Debug("basic analysis: didn't find Name property");
      return TFirstLookPluginCallbacks::TInstance();
    case EPropertyRead::eNull:
      return TFirstLookPluginCallbacks::TInstance();
    case EPropertyRead::eMistyped:
      Debug("basic analysis: Name wasn't a string");
      return TFirstLookPluginCallbacks::TInstance();
    case EPropertyRead::eFound:
      break;
    }
    // The whole name must be equal; a longer name that merely contains the wanted one does not
    // match. Later duplicates are not looked at.
    if (LowerCase(static_cast<std::string>(value)) == name)
      return instance;
  }
  return TFirstLookPluginCallbacks::TInstance();
}

} // namespace

// The tests run from vendor to subsystem and stop at the first mismatch, so for an adapter of
// another vendor the other three properties are neither read nor logged. Vendor and device ids
// have no wildcard: a wanted 0 there must be matched by a stored 0.
bool TFirstLookPluginCallbacks::IsExpectedPCIAdapter(TInstance adapter, unsigned short vendorId,
                                                     unsigned short deviceId, unsigned short subsystemVendorId,
                                                     unsigned short subsystemId) {
  // A wanted subsystem id of 0 leaves that identifier unread; the subsystem
  // ids' wrong type is reported with the vendor id's text, as it always was.
  if (!IdentifierMatches(adapter, "VendorID", vendorId, "basic analysis: VendorID wasn't a uint16"))
    return false;
  if (!IdentifierMatches(adapter, "PciDeviceID", deviceId, "basic analysis: PciDeviceID wasn't a uint16"))
    return false;
  // Each subsystem id has its own wildcard, so passing 0 for the vendor and 0x0100 for the id
  // still tests the id.
  if (subsystemVendorId != 0 &&
      !IdentifierMatches(adapter, "SubsystemVendorID", subsystemVendorId, "basic analysis: VendorID wasn't a uint16"))
    return false;
  if (subsystemId != 0 &&
      !IdentifierMatches(adapter, "SubsystemID", subsystemId, "basic analysis: VendorID wasn't a uint16"))
    return false;
  return true;
}

TFirstLookPluginCallbacks::TInstance TFirstLookPluginCallbacks::FindPCIAdapter(TNamespace ns, unsigned short vendorId,
                                                                               unsigned short deviceId,
                                                                               unsigned short subsystemVendorId,
                                                                               unsigned short subsystemId) {
  // This search goes through CIM_PCIController, whereas FibreChannelAnalysis walks
  // QORVEX_PCIDevice, so the two may see different sets of instances.
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, "CIM_PCIController");
  if (!cls)
    return TInstance();
  // The first match in delivery order wins, so a second identical adapter is not reported to the
  // caller.
  for (const TInstance& instance : InstancesOf(cls))
    if (IsExpectedPCIAdapter(instance, vendorId, deviceId, subsystemVendorId, subsystemId))
      return instance;
  return TInstance();
}

// The adapter must not be an empty pointer, as it is used without a test. An empty string stands
// for no slot, several slots or an unreadable designation alike; an exception from the association
// lookup goes to the caller.
std::string TFirstLookPluginCallbacks::GetSlotForPCIAdapter(TInstance adapter) {
  TInstances slots;
  adapter->Associators(TAddToVectorCallback<ICIMInstance>(slots), "", "QORVEX_SystemSlot", "", "", TContextMap());
  // Two slots for one adapter name none of them.
  if (slots.size() != 1)
    return std::string();
  TCIMValue value;
  switch (ReadProperty(slots.front(), "SlotDesignation", kString, value)) {
  case EPropertyRead::eMissing:
    Debug("basic analysis: didn't find SlotDesignation property");
    return std::string();
  case EPropertyRead::eNull:
    return std::string();
  case EPropertyRead::eMistyped:
    Debug("basic analysis: SlotDesignation wasn't a string");
    return std::string();
  case EPropertyRead::eFound:
    break;
  }
  return static_cast<std::string>(value);
}

// An empty list means either that the class is absent or that no device qualified before the scan
// ended.
std::vector<TFirstLookPluginCallbacks::TInstance> TFirstLookPluginCallbacks::FindUnknownDevices(TNamespace ns) {
  std::vector<TInstance> found;
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, "QORVEX_LogicalDevice");
  if (!cls)
    return found;
  for (const TInstance& instance : InstancesOf(cls)) {
    TCIMValue value;
    // Any type is read as its text.
    switch (ReadProperty(instance, "DeviceClass", TCIMValue::TCIMType::eNone, value)) {
    // A missing property ends the scan but keeps what was collected. With the classes "Unknown",
    // no property, "Other" in that order, only the first device is returned.
    case EPropertyRead::eMissing:
      Debug("basic analysis: didn't find DeviceClass property");
      return found;
    // Unlike a missing property, a null skips just this device.
    case EPropertyRead::eNull:
      continue;
    // With eNone as the wanted type ReadProperty does not return eMistyped; the label shares the
    // eFound path so that the switch covers every result.
    case EPropertyRead::eMistyped:
    case EPropertyRead::eFound:
      break;
    }
    const std::string deviceClass = LowerCase(static_cast<std::string>(value));
    // The text was lowered above, so these literals must stay in lower case to match.
    if (deviceClass == "unknown" || deviceClass == "other")
      found.push_back(instance);
  }
  return found;
}

TFirstLookPluginCallbacks::TInstance TFirstLookPluginCallbacks::FindDriver(TNamespace ns, std::string name,
                                                                           unsigned short osType) {
  // The system type chooses the class to search: 36 selects the kernel modules, and every other
  // value, including the 0 of an unreadable type, selects the driver class.
  return FindByName(ns, osType == kOSTypeLinux ? "QORVEX_LinuxKernelModule" : "QORVEX_DeviceDriverInfo", name);
}

TFirstLookPluginCallbacks::TInstance TFirstLookPluginCallbacks::FindService(TNamespace ns, std::string name) {
  return FindByName(ns, "QORVEX_SystemServiceInfo", name);
}

TFirstLookPluginCallbacks::TInstance TFirstLookPluginCallbacks::FindProcess(TNamespace ns, std::string name) {
  return FindByName(ns, "QORVEX_Process", name);
}

// Both ids must match exactly, with no wildcard for 0. The first matching device is returned, and
// an empty pointer covers an absent class, no match and a search ended by an unreadable id.
TFirstLookPluginCallbacks::TInstance TFirstLookPluginCallbacks::FindUSBDevice(TNamespace ns, unsigned short vendorId,
                                                                              unsigned short deviceId,
                                                                              unsigned short osType) {
  (void)osType; // the same class holds the USB devices on every system
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, "QORVEX_USBDevice");
  if (!cls)
    return TInstance();
  for (const TInstance& instance : InstancesOf(cls)) {
    TCIMValue vendor;
    switch (ReadProperty(instance, "VendorID", kUint16, vendor)) {
    case EPropertyRead::eMissing:
      Debug("basic analysis: didn't find VenderID property in QORVEX_USBDevice class.");
      return TInstance();
    // A null id passes over this one device, while a missing or mistyped id ends the whole search.
    case EPropertyRead::eNull:
      continue;
    case EPropertyRead::eMistyped:
      Debug("basic analysis: VendorID property in QORVEX_USBDevice class wasn't a uint16");
      return TInstance();
    case EPropertyRead::eFound:
      break;
    }
    // The vendor is compared before the device id is read, so an unreadable USBDeviceID on another
    // vendor's device cannot end the search. Only devices of the wanted vendor reach the second
    // switch.
    if (static_cast<unsigned short>(vendor) != vendorId)
      continue;
    TCIMValue device;
    switch (ReadProperty(instance, "USBDeviceID", kUint16, device)) {
    case EPropertyRead::eMissing:
      Debug("basic analysis: didn't find USBDeviceID property in QORVEX_USBDevice class");
      return TInstance();
    case EPropertyRead::eNull:
      continue;
    case EPropertyRead::eMistyped:
      Debug("basic analysis: USBDeviceID property in QORVEX_USBDevice class wasn't a uint16");
      return TInstance();
    case EPropertyRead::eFound:
      break;
    }
    // A device of the right vendor with another id lets the loop go on, so several devices of one
    // vendor are tried in turn.
    if (static_cast<unsigned short>(device) == deviceId)
      return instance;
  }
  return TInstance();
}
