// Rules that report installed hardware and software the support staff
// should know about: the cluster service, fibre-channel adapters, the
// teaming driver on Linux and devices without a driver elsewhere.
#include "FirstLookPlugin.h"

#include <pluginsupport/MachineTables.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NFirstLook;

namespace {

const unsigned short kQLogicVendorID = 0x1077;

struct TFibreChannelAdapter {
  unsigned short vendorId;
  unsigned short deviceId;
  unsigned short subsystemVendorId;
  unsigned short subsystemId;
  // With a slot the finding is head + slot + tail; without, head alone.
  bool namesSlot;
  const char* head;
  const char* tail;
};

// Four rows share device 0x2312 and are told apart by their subsystem ids alone. No row holds a 0
// there, since IsExpectedPCIAdapter would skip that test and the row would match more cards. The
// rows exclude one another, so one adapter gives at most one finding.
const TFibreChannelAdapter kFibreChannelAdapters[] = {
    {kQLogicVendorID, 0x2100, kQLogicVendorID, 0x0001, true, "A QLA2100 fibre channel adapter is installed in slot ",
     " on this machine."},
    {kQLogicVendorID, 0x2200, kQLogicVendorID, 0x0002, true, "A QLA2200 fibre channel adapter is installed in slot ",
     " on this machine."},
    {kQLogicVendorID, 0x2300, kQLogicVendorID, 0x0009, true, "A QLA2310 fibre channel adapter is installed in slot ",
     " on this machine."},
    {kQLogicVendorID, 0x2312, kQLogicVendorID, 0x0100, true, "A QLA2340 fibre channel adapter is installed in slot ",
     " on this machine."},
    {kQLogicVendorID, 0x2312, kQLogicVendorID, 0x0101, true, "A QLA2342 fibre channel adapter is installed in slot ",
     " on this machine."},
    {kQLogicVendorID, 0x2312, kKVBPCIVendorID, 0x02FB, false,
     "An QORV Mirelle Stackhold Fibre Channel I/O Expansion Card is installed on this machine.", ""},
    {kQLogicVendorID, 0x2312, kKVBPCIVendorID, 0x027D, false,
     "An QORV Mirelle Stackhold SFF Fibre Channel I/O Expansion Card is installed on this machine.", ""},
};

} // namespace

// An entry of that name is enough; whether the service is running is not looked at.
void TFirstLookPluginCallbacks::ClusterAnalysis(TNamespace ns) {
  if (FindService(ns, "clussvc"))
    Finding("MSCS clustering is installed on this machine.");
}

void TFirstLookPluginCallbacks::FibreChannelAnalysis(TNamespace ns) {
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, "QORVEX_PCIDevice");
  if (!cls)
    return;
  // Findings are per adapter: two cards of the same model give two findings, in the order the
  // instances were delivered.
  for (const TInstance& instance : InstancesOf(cls)) {
    for (const TFibreChannelAdapter& row : kFibreChannelAdapters) {
      if (!IsExpectedPCIAdapter(instance, row.vendorId, row.deviceId, row.subsystemVendorId, row.subsystemId))
        continue;
      // For a QLA2340 in a slot designated "3" the text ends "is installed in slot 3 on this
      // machine." The slot is looked up only for rows whose text names it.
      if (row.namesSlot)
        Finding(row.head + GetSlotForPCIAdapter(instance) + row.tail);
      else
        Finding(row.head);
    }
  }
}

void TFirstLookPluginCallbacks::iANSAnalysis(TNamespace ns) {
  // Unreadable counts as a system other than Linux.
  const unsigned short osType = OperatingSystemTypeOrZero(ns);
  // The system type is tested first, so on other systems no driver instances are enumerated.
  if (osType == kOSTypeLinux && FindDriver(ns, "ians", osType))
    Finding("The iANS software installed in this system is no longer supported by QORV or Intel.");
}

void TFirstLookPluginCallbacks::DeviceListAnalysis(TNamespace ns) {
  unsigned short osType = 0;
  // The helper is called directly because 0 from OperatingSystemTypeOrZero would pass for a system
  // other than Linux and let the search run; here an unreadable type ends the rule.
  try {
    osType = TCIMSchemaHelper::GetOperatingSystemType(ns);
  } catch (const TTAVIXException&) {
    return;
  }
  if (osType == kOSTypeLinux)
    return;
  // One finding is written however many devices are found.
  if (!FindUnknownDevices(ns).empty())
    Finding("A device in Windows Device Manager has been detected for which no device driver is installed.");
}
