// Check 4: RAID adapters in the machine without the RAID management package,
// whose report and logs the snapshot then lacks.
#include "ArrayReviewPlugin.h"
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NArrayReview;

namespace {

const char kControllerClass[] = "QORVEX_vrSCSIProtocolController";
const char kPciClass[] = "QORVEX_PCIDevice";
const char kPackageClass[] = "QORVEX_InstalledRPM";
const char kPackageKey[] = "vaultdesk";

const unsigned short kRaidVendor = 0x9005;
const unsigned short kRaidAdapters[] = {0x0285, 0x0286};

const std::string kAdapterFinding =
    std::string("A Vaultray 6d, 6m or 5r adapter is present but Vaultray Manager is not installed.") + "  " +
    std::string(7, '\t') + "Vaultray Manager report and logs will not be available without Vaultray Manager.";
const std::string kControllerFinding =
    std::string("A Vaultray adapter is present but Vaultray Manager is not installed.") + "  " + std::string(8, '\t') +
    " " + "Vaultray Manager logs will not be available.";

// The class, or an empty pointer when the snapshot has none. Every failure
// of the lookup is logged first (when `failure` is given); a status other
// than "not found" then leaves as a new exception with the same status.
boost::shared_ptr<ICIMClass> OptionalClass(const boost::shared_ptr<ICIMNamespace>& ns, const char* name,
                                           const char* failure) {
  try {
    return ClassOf(ns, name);
  } catch (const TTAVIXException& e) {
    if (failure)
      Log(ILogger::eError, failure);
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return boost::shared_ptr<ICIMClass>();
    throw TTAVIXException(e.GetCode());
  }
}

// The property, or an empty pointer when the instance has none.
boost::shared_ptr<ICIMProperty> OptionalProperty(const boost::shared_ptr<ICIMInstance>& instance, const char* name) {
  try {
    return instance->GetProperty(name, TContextMap());
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMProperty>();
  }
}

// One id of a PCI device against the wanted value; the texts are those the
// reports of earlier snapshots carry.
bool IdMatches(const boost::shared_ptr<ICIMInstance>& device, const char* name, unsigned short wanted,
               const char* missing, const char* wrongType) {
  boost::shared_ptr<ICIMProperty> property = OptionalProperty(device, name);
  if (!property) {
    Log(ILogger::eDebug, missing);
    return false;
  }
  const TCIMValue& value = property->GetValue();
  if (value.IsNull())
    return false;
  if (value.GetType() != TCIMValue::TCIMType::eUint16) {
    Log(ILogger::eError, wrongType);
    return false;
  }
  return static_cast<unsigned short>(value) == wanted;
}

} // namespace

bool TArrayReviewPluginCallbacks::IsExpectedPCIAdapter(boost::shared_ptr<ICIMInstance> device, unsigned short vendorId,
                                                       unsigned short deviceId) {
  return IdMatches(device, "VendorID", vendorId, "vtray analysis: didn't find VendorID property in QORVXE_PCIDevice",
                   "vtray analysis: VendorID wasn't a uint16 in QORVEX_PCIDevice") &&
         IdMatches(device, "PciDeviceID", deviceId,
                   "vtray analysis: didn't find PciDeviceID property in QORVEX_PCIDevice",
                   "vtray analysis: PciDeviceID wasn't a uint16 in QORVEX_PCIDevice");
}

void TArrayReviewPluginCallbacks::CheckVaultRay(boost::shared_ptr<ICIMNamespace> ns) {
  bool adapterFound = false;
  bool controllerFound = false;
  bool packageFound = false;

  boost::shared_ptr<ICIMClass> controllers =
      OptionalClass(ns, kControllerClass, "Unabled to get class QORVEX_vrSCSIProtocolController");
  if (!controllers)
    return;
  controllerFound = !InstancesOf(controllers).empty();

  boost::shared_ptr<ICIMClass> pci = OptionalClass(ns, kPciClass, "Unabled to get class QORVEX_PCIDevice");
  if (!pci)
    return;
  for (const boost::shared_ptr<ICIMInstance>& device : InstancesOf(pci)) {
    for (unsigned short adapter : kRaidAdapters) {
      if (IsExpectedPCIAdapter(device, kRaidVendor, adapter)) {
        adapterFound = true;
        break;
      }
    }
    if (adapterFound)
      break;
  }
  if (!controllerFound && !adapterFound)
    return;

  boost::shared_ptr<ICIMClass> packages = OptionalClass(ns, kPackageClass, nullptr);
  if (!packages)
    return;
  for (const boost::shared_ptr<ICIMInstance>& package : InstancesOf(packages)) {
    boost::shared_ptr<ICIMProperty> name = OptionalProperty(package, "ProductName");
    if (!name) {
      Log(ILogger::eDebug, "basic analysis: didn't find ProductName property");
      return;
    }
    const TCIMValue& value = name->GetValue();
    if (value.IsNull())
      continue;
    if (LowerCase(static_cast<std::string>(value)).find(kPackageKey) != std::string::npos) {
      packageFound = true;
      break;
    }
  }
  if (packageFound)
    return;
  Finding(adapterFound ? kAdapterFinding : kControllerFinding);
}
