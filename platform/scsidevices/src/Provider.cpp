// The device provider: QORVEX_SCSITapeDrive and QORVEX_CDVDDevice
// instances, one per drive the SCSI generic driver lists. It answers
// enumerations and lookups by key; nothing else is supported.
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <cmpi/Cmpi.h>
#include <cmpi/Guard.h>
#include "Listing.h"

using scsidevices::TScsiDevice;

namespace {

// Used for a result's path when the request names no namespace.
const char kNameSpace[] = "root/cimv2";
const char kLogId[] = "scsidevices";

// Null until one of the exported Create functions below has run; Enumerate and Lookup fail while
// it is null.
const CMPIBroker* gBroker = nullptr;

// The drives of this run, listed at the first request: a diagnostics run
// asks for each of its devices by key, and listing sysfs for every lookup
// made the run quadratic in the number of drives.
struct TDrives {
  // The map holds positions in this vector, so its order must not change once byId has been
  // filled.
  std::vector<TScsiDevice> listed;
  std::map<std::string, size_t> byId; // DeviceID -> index in listed
};

const TDrives& Drives() {
  // The initialiser of a local static runs once, even when several threads arrive together, so the
  // finished listing can be read without a lock. A drive added or removed later is not noticed
  // until the process is restarted.
  static const TDrives* const drives = [] {
    TDrives* d = new TDrives; // used until the process ends
    d->listed = scsidevices::ListScsiDevices();
    // Entries are added in listing order, and emplace would keep the first entry if a DeviceID
    // came twice.
    for (size_t i = 0; i < d->listed.size(); ++i)
      d->byId.emplace(d->listed[i].deviceId, i);
    return d;
  }();
  return *drives;
}

CMPIStatus Status(CMPIrc rc) {
  CMPIStatus s = {rc, nullptr};
  return s;
}

// A null path, a missing class name and a null text all become "", which ServedClass matches to
// nothing.
std::string ClassOf(const CMPIObjectPath* op) {
  if (!op)
    return "";
  CMPIString* name = CMGetClassName(op, nullptr);
  const char* text = name ? CMGetCharPtr(name) : nullptr;
  return text ? text : "";
}

std::string NameSpaceOf(const CMPIObjectPath* op) {
  CMPIString* ns = op ? CMGetNameSpace(op, nullptr) : nullptr;
  const char* text = ns ? CMGetCharPtr(ns) : nullptr;
  return text && *text ? text : kNameSpace;
}

// The served class the path names, spelled as the schema spells it; "" for
// any other class.
std::string ServedClass(const CMPIObjectPath* op) {
  // The request's spelling is matched without regard to case, but the constant is returned:
  // "qorvex_cdvddevice" gives "QORVEX_CDVDDevice". That is why Enumerate and Lookup can compare
  // the result exactly with a drive's className.
  const std::string name = ClassOf(op);
  for (const char* served : {scsidevices::kTapeClass, scsidevices::kOpticalClass})
    if (strcasecmp(name.c_str(), served) == 0)
      return served;
  return "";
}

// A text as the broker takes it: a value whose chars member points at it.
CMPIValue Chars(const std::string& text) {
  // The value borrows the text's buffer and owns nothing, so it must not outlive the string.
  // AddKey and SetProperty use it within their own call, while the caller's string still exists.
  CMPIValue v;
  std::memset(&v, 0, sizeof(v));
  v.chars = const_cast<char*>(text.c_str());
  return v;
}

void AddKey(CMPIObjectPath* path, const char* name, const std::string& text) {
  CMPIValue v = Chars(text);
  CMAddKey(path, name, &v, CMPI_chars);
}

void SetProperty(CMPIInstance* instance, const char* name, const std::string& text) {
  CMPIValue v = Chars(text);
  CMSetProperty(instance, name, &v, CMPI_chars);
}

// The class and both keys come from the listed drive, not from the request, so the path carries
// the schema's spelling. Null when the broker gives no path; callers check for it.
CMPIObjectPath* PathOf(const std::string& ns, const TScsiDevice& d) {
  CMPIObjectPath* path = CMNewObjectPath(gBroker, ns.c_str(), d.className.c_str(), nullptr);
  if (!path)
    return nullptr;
  AddKey(path, "CreationClassName", d.className);
  AddKey(path, "DeviceID", d.deviceId);
  return path;
}

// The instance is made from the drive's path, and the two keys are then set again as properties
// beside Name and Caption. Null when either the path or the instance could not be made.
CMPIInstance* InstanceOf(const std::string& ns, const TScsiDevice& d) {
  CMPIObjectPath* path = PathOf(ns, d);
  CMPIInstance* instance = path ? CMNewInstance(gBroker, path, nullptr) : nullptr;
  if (!instance)
    return nullptr;
  SetProperty(instance, "CreationClassName", d.className);
  SetProperty(instance, "DeviceID", d.deviceId);
  SetProperty(instance, "Name", d.name);
  SetProperty(instance, "Caption", d.caption);
  return instance;
}

// A failed call, a key of another type, a null value and a key that is not there all give "".
// Lookup needs no separate error case: "" equals no served class and no "/dev/sgN".
std::string KeyOf(const CMPIObjectPath* op, const char* key) {
  CMPIStatus rc = {CMPI_RC_OK, nullptr};
  CMPIData d = CMGetKey(op, key, &rc);
  if (rc.rc != CMPI_RC_OK || d.type != CMPI_string || (d.state & (CMPI_nullValue | CMPI_notFound)) || !d.value.string)
    return "";
  const char* text = CMGetCharPtr(d.value.string);
  return text ? text : "";
}

// There is nothing to free: the three MI objects are statics of this library, and the drive list
// stays until the process ends.
CMPIStatus Cleanup(CMPIInstanceMI*, const CMPIContext*, CMPIBoolean) { return Status(CMPI_RC_OK); }

// Serves both enumerations: with names set it returns object paths, otherwise whole instances.
// Another class is not an error; it gets an empty result and OK, and sysfs is not listed for it. A
// drive whose path or instance cannot be made is left out and the rest are still returned.
CMPIStatus Enumerate(const CMPIResult* result, const CMPIObjectPath* op, bool names) {
  if (!gBroker || !result)
    return Status(CMPI_RC_ERR_FAILED);
  const std::string served = ServedClass(op);
  const std::string ns = NameSpaceOf(op);
  if (!served.empty()) {
    for (const TScsiDevice& d : Drives().listed) {
      if (d.className != served)
        continue;
      if (names) {
        if (CMPIObjectPath* path = PathOf(ns, d))
          CMReturnObjectPath(result, path);
      } else if (CMPIInstance* instance = InstanceOf(ns, d)) {
        CMReturnInstance(result, instance);
      }
    }
  }
  // The end of the results is announced even when there were none.
  CMReturnDone(result);
  return Status(CMPI_RC_OK);
}

CMPIStatus EnumNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* r, const CMPIObjectPath* op) {
  return cmpiguard::GuardedStatus(gBroker, kLogId, "EnumInstanceNames", [&] { return Enumerate(r, op, true); });
}

// The property list is not read, so each instance comes back with all four properties.
CMPIStatus Enum(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* r, const CMPIObjectPath* op, const char**) {
  return cmpiguard::GuardedStatus(gBroker, kLogId, "EnumInstances", [&] { return Enumerate(r, op, false); });
}

// Finds one drive by its keys. The path's class, its CreationClassName and the class of the drive
// found must all agree: with /dev/sg1 a tape drive, asking for it as a QORVEX_CDVDDevice gives
// NOT_FOUND, not the tape.
CMPIStatus Lookup(const CMPIResult* r, const CMPIObjectPath* op) {
  if (!gBroker || !r)
    return Status(CMPI_RC_ERR_FAILED);
  const std::string served = ServedClass(op);
  if (served.empty())
    return Status(CMPI_RC_ERR_NOT_FOUND);
  const std::string creation = KeyOf(op, "CreationClassName");
  const std::string id = KeyOf(op, "DeviceID");
  // The class key is compared without regard to case, like the class name in the path; the
  // DeviceID below must match exactly.
  if (strcasecmp(creation.c_str(), served.c_str()) != 0)
    return Status(CMPI_RC_ERR_NOT_FOUND);
  const TDrives& drives = Drives();
  auto found = drives.byId.find(id);
  if (found == drives.byId.end() || drives.listed[found->second].className != served)
    return Status(CMPI_RC_ERR_NOT_FOUND);
  // Unlike in Enumerate, an instance that cannot be made is an error here, since it is the only
  // result.
  CMPIInstance* instance = InstanceOf(NameSpaceOf(op), drives.listed[found->second]);
  if (!instance)
    return Status(CMPI_RC_ERR_FAILED);
  CMReturnInstance(r, instance);
  CMReturnDone(r);
  return Status(CMPI_RC_OK);
}

CMPIStatus Get(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* r, const CMPIObjectPath* op, const char**) {
  return cmpiguard::GuardedStatus(gBroker, kLogId, "GetInstance", [&] { return Lookup(r, op); });
}

// The entries from here on only fill the function tables: changes, queries, methods and
// associations are refused without touching the broker or the drive list.
CMPIStatus Create(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const CMPIInstance*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus Modify(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const CMPIInstance*,
                  const char**) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus Delete(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus Query(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                 const char*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus MethodCleanup(CMPIMethodMI*, const CMPIContext*, CMPIBoolean) { return Status(CMPI_RC_OK); }
CMPIStatus Invoke(CMPIMethodMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                  const CMPIArgs*, CMPIArgs*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus AssocCleanup(CMPIAssociationMI*, const CMPIContext*, CMPIBoolean) { return Status(CMPI_RC_OK); }
CMPIStatus Associators(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                       const char*, const char*, const char*, const char**) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus AssociatorNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                           const char*, const char*, const char*, const char*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus References(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                      const char*, const char**) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}
CMPIStatus ReferenceNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                          const char*) {
  return Status(CMPI_RC_ERR_NOT_SUPPORTED);
}

// The tables are filled by position, so the functions must stay in the order in which CMPI
// declares the members.
const CMPIInstanceMIFT kInstanceFT = {
    CMPI_VERSION, CMPI_VERSION, "instancescsidevices", Cleanup, EnumNames, Enum, Get, Create, Modify, Delete, Query};
const CMPIMethodMIFT kMethodFT = {CMPI_VERSION, CMPI_VERSION, "methodscsidevices", MethodCleanup, Invoke};
const CMPIAssociationMIFT kAssociationFT = {CMPI_VERSION, CMPI_VERSION,  "associationscsidevices",
                                            AssocCleanup, Associators,   AssociatorNames,
                                            References,   ReferenceNames};
// The first member, the handle for private data, is null because the functions keep their state in
// this file's globals.
CMPIInstanceMI gInstanceMI = {nullptr, &kInstanceFT};
CMPIMethodMI gMethodMI = {nullptr, &kMethodFT};
CMPIAssociationMI gAssociationMI = {nullptr, &kAssociationFT};

} // namespace

extern "C" {

// The broker finds this function by its name, made of the provider's name and
// "_Create_InstanceMI". It therefore needs C linkage and default visibility, and renaming it would
// stop the provider from loading.
__attribute__((visibility("default"))) CMPIInstanceMI* scsidevices_Create_InstanceMI(const CMPIBroker* b,
                                                                                     const CMPIContext*) {
  return cmpiguard::GuardedPointer<CMPIInstanceMI>(b, kLogId, "scsidevices_Create_InstanceMI", [&] {
    // Stored before the MI is returned, so it is set by the time a request arrives.
    gBroker = b;
    return &gInstanceMI;
  });
}

__attribute__((visibility("default"))) CMPIMethodMI* scsidevices_Create_MethodMI(const CMPIBroker* b,
                                                                                 const CMPIContext*) {
  return cmpiguard::GuardedPointer<CMPIMethodMI>(b, kLogId, "scsidevices_Create_MethodMI", [&] {
    // Each of the three functions stores the broker, so it does not matter which is called first.
    gBroker = b;
    return &gMethodMI;
  });
}

__attribute__((visibility("default"))) CMPIAssociationMI* scsidevices_Create_AssociationMI(const CMPIBroker* b,
                                                                                           const CMPIContext*) {
  return cmpiguard::GuardedPointer<CMPIAssociationMI>(b, kLogId, "scsidevices_Create_AssociationMI", [&] {
    gBroker = b;
    return &gAssociationMI;
  });
}

} // extern "C"
