// The two collection roads of the tape and disk collector: log-sense pages
// of the SCSI generic devices (kept raw, and decoded for tape drives by the
// schema's page and parameter qualifiers), and SMART data of the IDE disks.
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "TapePlugin.h"

namespace NQORVTAVIX20 {
namespace NMediaDrive {

namespace {

// These spellings are compared case-sensitively with the first requested class's name, and the
// same constants are used for the class lookups, so a change here affects both the selection and
// the lookup.
const char kRawClass[] = "QORVEX_SCSISenseRawData";
const char kAttribClass[] = "QORVEX_IDESMARTAttrib";
const char kErrorLogClass[] = "QORVEX_IDESMARTErrorLog";
const char kErrorClass[] = "QORVEX_IDESMARTError";
const char kCommandClass[] = "QORVEX_IDESMARTErrorCmdData";
const char kRecordInLogClass[] = "QORVEX_IDESMARTRecordInLog";
const char kLogCmdDataClass[] = "QORVEX_IDESMARTLogCmdData";

// The reply buffer of a LOG SENSE request.
const int32_t kReplyBuffer = 65535;
// Device numbers are 16 bits wide; a walk never goes past them.
const int32_t kMaxDeviceNumber = 65536;
// A parameter list starts after these bytes: the page code, one further byte and the two-byte
// big-endian length, which does not count the header itself.
const int32_t kPageHeader = 4;

// The decoded classes and the key each drive's identification must hold.
struct TDecodedClass {
  const char* name;
  const char* key;
};
// Keys must be lower case, because deliverInstances searches for them in a lower-cased
// identification text. A row applies when its key occurs there and its class is the requested one.
const TDecodedClass kDecodedClasses[] = {
    {"QORVEX_DDS4SensePageData", "dat"},
    {"QORVEX_DDS5SensePageData", "gen5"},
    {"QORVEX_VS160SensePageData", "vs160"},
    {"QORVEX_QuantumSensePageData", "quantum"},
};

void Debug(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, text); }

// Whether Debug lines are kept: the texts said for every page and property
// are only put together then.
bool DebugOn() { return TRootObject::GetCoreLogger()->GetLogLevel() >= ILogger::eDebug; }

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n)
      return true;
  return false;
}

// The first requested class's name, asked anew for every test.
std::string FirstName(TClassList& requested) {
  // An empty list gives an empty name, which equals none of the class names, so the tests built on
  // it simply fail.
  return requested.empty() ? std::string() : requested.front()->GetName(TContextMap());
}

// Lower-case digits without prefix or padding: 13 gives "d". Eight digits and the terminator are
// enough for a 32-bit value, so 16 bytes do not truncate it.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Host 2, target 5, channel 0 and lun 0 give "Port:2|Target:5|Bus:0|Lun:0". A decoded instance
// uses this alone as its instanceID; raw pages append their page code, since one device yields
// several of them.
std::string DeviceId(const scsiDevice& device) {
  return "Port:" + std::to_string(device.host) + "|Target:" + std::to_string(device.target) +
         "|Bus:" + std::to_string(device.channel) + "|Lun:" + std::to_string(device.lun);
}

// The device a page or disk record was read from as a reader knows it:
// the node ("sg1", "hda") and the model (vendor and product of its INQUIRY
// data, or the model of its IDENTIFY data, without the blanks that fill
// their fields). A class that declares neither gets neither.
void SetDeviceNames(ICIMInstance& instance, const std::string& path,
                    std::initializer_list<const std::string*> modelFields) {
  const size_t slash = path.rfind('/');
  // Without a slash the whole path is the node name; otherwise only the part after the last slash
  // is kept, so "/dev/sg1" gives "sg1".
  if (boost::shared_ptr<ICIMProperty> node = instance.GetProperty("deviceNode", TContextMap()))
    node->SetValue(TCIMValue(slash == std::string::npos ? path : path.substr(slash + 1)));
  std::string model;
  for (const std::string* field : modelFields) {
    // A field that is empty or all blanks is skipped, so it leaves no stray separator. "ABC     "
    // and "X 10  " give "ABC X 10": the outer blanks go, the inner one stays.
    const size_t first = field->find_first_not_of(' ');
    if (first == std::string::npos)
      continue;
    model += (model.empty() ? "" : " ") + field->substr(first, field->find_last_not_of(' ') + 1 - first);
  }
  if (boost::shared_ptr<ICIMProperty> property = instance.GetProperty("deviceModel", TContextMap()))
    property->SetValue(TCIMValue(model));
}

void SetDeviceNames(ICIMInstance& instance, const scsiDevice& device) {
  SetDeviceNames(instance, device.deviceName, {&device.vendor, &device.product});
}

// Adds the instance; one whose keys another instance already holds (two
// disks of one serial, a page listed twice, ...) is dropped with a Debug
// line, so that one device cannot cost the road every later one.
void AddOrDrop(const boost::shared_ptr<ICIMInstance>& instance) {
  try {
    instance->AddToNamespace(TContextMap());
  } catch (const TTAVIXException& e) {
    // Only the general failure code is read as a duplicate. Any other code is thrown on, and no
    // caller in the two roads catches it, so it ends the whole collection.
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
      throw;
    Debug("Keys already taken, instance dropped: " + instance->GetReference(TContextMap()).GetPath());
  }
}

// ---------------------------------------------------------------------------
// Log pages

// Page length plus header; the page buffers hold at least that many bytes.
size_t PageEnd(const unsigned char* page) { return kPageHeader + (page[2] << 8 | page[3]); }

// The value is a pointer into the page buffer, not a copy, so a parameter must not outlive its
// page. The length comes from one byte and is at most 255.
struct TParameter {
  uint16_t code;
  const unsigned char* value;
  size_t length;
};

// The parameters of a page in page order. A parameter whose header or value
// would reach past the page end ends the walk: no byte past it is read.
std::vector<TParameter> Parameters(const unsigned char* page) {
  std::vector<TParameter> parameters;
  const size_t end = PageEnd(page);
  for (size_t at = kPageHeader; at < end;) {
    // The header takes four bytes: a two-byte code, a control byte and the value length. All four
    // must lie inside the page before the length byte is read.
    if (at + 4 > end)
      break;
    const size_t length = page[at + 3];
    if (at + 4 + length > end)
      break;
    // At offset 4, the bytes 00 02 xx 04 give code 2 with four value bytes starting at offset 8,
    // and the next parameter starts at 12. If the page ended at 10, this parameter would be left
    // out and the walk would stop.
    parameters.push_back({static_cast<uint16_t>(page[at] << 8 | page[at + 1]), page + at + 4, length});
    // The step is at least four bytes, so an empty value still moves the walk forward and the loop
    // ends.
    at += 4 + length;
  }
  return parameters;
}

// Byte 0 of a page without its DS bit (bit 7): a drive that cannot save a
// page's parameters sets it, and the page is the same. The SPF bit (bit 6)
// stays: it marks a subpage, which is another page.
int LogPageCode(const unsigned char* page) { return page[0] & 0x7f; }

// The first page that is page `pageNumber`; the one rule for every lookup.
const unsigned char* FirstPage(const std::vector<unsigned char*>& pages, int pageNumber) {
  // Null entries are passed over, and of two pages with the same code the earlier one wins.
  // Looking for page 7 finds a byte 0 of 0x07 or 0x87, but not 0x47.
  for (const unsigned char* page : pages)
    if (page && LogPageCode(page) == pageNumber)
      return page;
  return nullptr;
}

std::string ValueText(const TParameter& p) {
  // The text ends at the first zero byte or at the value's end, so a value without a terminator is
  // not overrun: 41 42 00 43 gives "AB". Blanks are kept.
  const void* zero = std::memchr(p.value, 0, p.length);
  const size_t length = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - p.value) : p.length;
  return std::string(reinterpret_cast<const char*>(p.value), length);
}

// Big-endian; false when the value is longer than the number holds.
bool ValueNumber(const TParameter& p, uint64_t& number) {
  // Up to eight bytes fit. The bytes 01 02 give 258, and an empty value gives 0 and counts as a
  // number. On false, the number is left as the caller set it.
  if (p.length > sizeof(number))
    return false;
  number = 0;
  for (size_t i = 0; i < p.length; ++i)
    number = number << 8 | p.value[i];
  return true;
}

// Sets the instance's property `name` from parameter `code` of page `pageNumber`.
void DecodePair(ICIMInstance& instance, const std::string& name, const std::vector<unsigned char*>& pages,
                int pageNumber, int code) {
  // A missing page leaves the property as it was, without a log line; a page that lacks the
  // parameter is noted at Debug.
  const unsigned char* page = FirstPage(pages, pageNumber);
  if (!page)
    return;
  const std::vector<TParameter> parameters = Parameters(page);
  const TParameter* found = nullptr;
  for (const TParameter& p : parameters)
    if (p.code == code) {
      // A code that occurs twice on a page is taken from its first occurrence. The pointer refers
      // into the local vector above, which therefore has to live until the end of the method.
      found = &p;
      break;
    }
  if (!found) {
    if (DebugOn())
      Debug(std::to_string(pageNumber) + " " + std::to_string(code) + " Not Found");
    return;
  }
  boost::shared_ptr<ICIMProperty> property = instance.GetProperty(name, TContextMap());
  if (!property)
    return;
  // Declared outside the try block so that the warning can name the type; it stays empty when
  // reading the type is what failed.
  std::string typeName;
  try {
    const TCIMValue::TCIMType type = property->GetType();
    typeName = type.ToString();
    if (DebugOn())
      Debug(name + " " + std::to_string(found->length) + " " + typeName);
    uint64_t number = 0;
    // A value of more than eight bytes is no number: boolean and integer properties then stay
    // unset, while a string property still takes the text.
    const bool numeric = ValueNumber(*found, number);
    switch (type.GetCode()) {
    case TCIMValue::TCIMType::eString:
      property->SetValue(TCIMValue(ValueText(*found)));
      break;
    case TCIMValue::TCIMType::eBoolean:
      // Only the lowest bit counts: 1 and 3 give true, 0 and 2 give false.
      if (numeric)
        property->SetValue(TCIMValue((number & 1) != 0));
      break;
    case TCIMValue::TCIMType::eUint16:
      // A longer value keeps its low 16 bits, so 0x00012345 is stored as 0x2345. The 32-bit case
      // below cuts in the same way.
      if (numeric)
        property->SetValue(TCIMValue(static_cast<unsigned short>(number & 0xffff)));
      break;
    case TCIMValue::TCIMType::eUint32:
      if (numeric)
        property->SetValue(TCIMValue(static_cast<unsigned int>(number & 0xffffffffu)));
      break;
    case TCIMValue::TCIMType::eUint64:
      if (numeric)
        property->SetValue(TCIMValue(static_cast<unsigned long long>(number)));
      break;
    // A property of any other type keeps the value it had.
    default:
      break;
    }
  } catch (const TTAVIXException& e) {
    // The exception stops here, so one property that cannot be set costs only itself and the
    // remaining declarations are still decoded.
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, std::string(e.what()) + " " + name + " " +
                                                                  std::to_string(found->length) + " " + typeName);
  }
}

// ---------------------------------------------------------------------------
// SMART

// Looks a class up; a missing one is noted once per request.
boost::shared_ptr<ICIMClass> IdeClass(ICIMNamespace& ns, const std::string& name, std::set<std::string>& noted) {
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, name);
  // insert reports true only for a name not yet in the set, so the line appears once however many
  // disks and entries ask. The caller gets the empty pointer and decides how much to skip.
  if (!cls && noted.insert(name).second)
    Debug("No class " + name + " in the namespace: no instance of it");
  return cls;
}

TCIMValue U8(uint8_t value) { return TCIMValue(static_cast<unsigned char>(value)); }
TCIMValue Text(const std::string& text) { return TCIMValue(text); }

// Milliseconds since power-on as an interval.
TCIMDateTime Milliseconds(uint32_t t) {
  // Widening comes before the multiplication, because in 32 bits the product would wrap beyond
  // 4294967 ms, about 71 minutes. 90061001 ms become 1 day, 1 hour, 1 minute, 1 second and 1000
  // microseconds.
  const uint64_t u = static_cast<uint64_t>(t) * 1000u;
  const uint64_t seconds = u / 1000000u, minutes = seconds / 60, hours = minutes / 60;
  return TCIMDateTime(static_cast<unsigned int>(hours / 24), static_cast<unsigned short>(hours % 24),
                      static_cast<unsigned short>(minutes % 60), static_cast<unsigned short>(seconds % 60),
                      static_cast<unsigned int>(u % 1000000u));
}

// What one disk's pass holds.
struct TDisk {
  // Both pointers borrow objects that DiskPass or its caller holds, so this record is valid only
  // during that disk's pass.
  scsiDevice* device;
  smartInterface* smart;
  std::string serial;
  std::string model;
  uint8_t status;
  boost::shared_ptr<ICIMInstance> log; // empty without the class
};

// Reads the summary error log and builds its records and their associations.
void ReadErrorLog(ICIMNamespace& ns, TClassList& requested, TDisk& disk, std::set<std::string>& noted) {
  ata_smart_errorlog sector;
  // Cleared first, so that any byte the read does not fill is zero rather than stack content.
  std::memset(sector.bytes, 0, sizeof(sector.bytes));
  try {
    disk.smart->getSMARTLog(disk.device, &sector);
  } catch (const scsiException& e) {
    Debug(e.what());
    // A disk whose error log cannot be read still delivers its log instance, with the status
    // values DiskPass has already set but without errorCount.
    if (disk.log && FirstName(requested) == kErrorLogClass)
      AddOrDrop(disk.log);
    return;
  }
  Debug("Got log, parsing...");
  const uint16_t count = sector.deviceErrorCount();
  if (disk.log) {
    // The property takes the low byte only, so a count of 300 shows as 44. Record numbers further
    // down use the full 16-bit count.
    disk.log->SetPropertyValue("errorCount", U8(static_cast<uint8_t>(count & 0xff)), TContextMap());
    // The instance is added only after errorCount is set, and only if this class was requested.
    // For other classes it stays a local object that the associations can refer to.
    if (FirstName(requested) == kErrorLogClass)
      AddOrDrop(disk.log);
  }
  const int index = sector.errorLogIndex();
  // Index zero means that no entry has been written, so there are no records to build.
  if (index == 0)
    return;
  for (int n = 0; n < ata_smart_errorlog::kStructures; ++n) {
    // An index past the five structures is taken modulo five, as the log's
    // own numbering wraps: whatever the device sends, s names one of them.
    const int s = ((index - 1 - n) % 5 + 5) % 5;
    const size_t e = sector.structure(s);
    // An entry whose error register byte is zero counts as unused and ends the walk, so the older
    // structures are not looked at either.
    if (sector.Byte(e + 61) == 0)
      break;
    // The newest record carries the total count and older ones count down: with 12 errors logged,
    // the five structures become "12" to "8". The numbers thus follow the error and not the slot
    // it occupies.
    const std::string record = std::to_string(static_cast<int32_t>(count) - n);
    boost::shared_ptr<ICIMClass> errorClass = IdeClass(ns, kErrorClass, noted);
    // Commands and both associations depend on the error instance, so without its class nothing
    // further can be built from this log.
    if (!errorClass)
      break;
    boost::shared_ptr<ICIMInstance> error = errorClass->AllocateInstance(TContextMap());
    // The life time is in whole hours: 1000 become 41 days and 16 hours. Minutes, seconds and
    // microseconds are therefore set to zero.
    const uint16_t hours = sector.lifeTimeHours(s);
    error->SetPropertyValue("RecordID", Text(record), TContextMap());
    error->SetPropertyValue("CreationClassName", Text(kErrorClass), TContextMap());
    error->SetPropertyValue("LogCreationClassName", Text(kErrorLogClass), TContextMap());
    // This is the same serial that DiskPass stores as the log's Name, which ties a record to its
    // disk; record numbers alone repeat from one disk to another.
    error->SetPropertyValue("LogName", Text(disk.serial), TContextMap());
    error->SetPropertyValue("MessageTimestamp",
                            TCIMValue(TCIMDateTime(hours / 24u, static_cast<unsigned short>(hours % 24u), 0, 0, 0)),
                            TContextMap());
    // Offsets here count from the start of the error structure. The first 60 bytes hold the five
    // 12-byte command entries, and the registers at the time of the error follow.
    error->SetPropertyValue("LBALow", U8(sector.Byte(e + 63)), TContextMap());
    error->SetPropertyValue("LBAMid", U8(sector.Byte(e + 64)), TContextMap());
    error->SetPropertyValue("LBAHigh", U8(sector.Byte(e + 65)), TContextMap());
    error->SetPropertyValue("statusReg", U8(sector.Byte(e + 67)), TContextMap());
    error->SetPropertyValue("errorReg", U8(sector.Byte(e + 61)), TContextMap());
    error->SetPropertyValue("sectorCount", U8(sector.Byte(e + 62)), TContextMap());
    error->SetPropertyValue("deviceState", U8(sector.Byte(e + 87)), TContextMap());
    SetDeviceNames(*error, disk.device->deviceName, {&disk.model});
    // The error is built even when another class was requested, because the command associations
    // below need its reference. Only the requested class reaches the namespace.
    if (FirstName(requested) == kErrorClass)
      AddOrDrop(error);
    // The association needs both ends, so it is left out when the log class is missing. References
    // carry key values, which is why they are taken after the properties have been set.
    if (FirstName(requested) == kRecordInLogClass && disk.log) {
      const TCIMReference logReference = disk.log->GetReference(TContextMap());
      const TCIMReference errorReference = error->GetReference(TContextMap());
      if (boost::shared_ptr<ICIMClass> cls = IdeClass(ns, kRecordInLogClass, noted)) {
        boost::shared_ptr<ICIMInstance> tie = cls->AllocateInstance(TContextMap());
        tie->SetPropertyValue("MessageLog", TCIMValue(logReference), TContextMap());
        tie->SetPropertyValue("LogRecord", TCIMValue(errorReference), TContextMap());
        AddOrDrop(tie);
      }
    }
    // The slots run backwards and are numbered from 1: slot 4 gets commandID "1" and slot 0 gets
    // "5". The same five IDs return in each record, so recordID and LogName are needed to tell
    // commands apart.
    for (int j = ata_smart_errorlog::kCommands - 1; j >= 0; --j) {
      const size_t c = sector.command(s, j);
      boost::shared_ptr<ICIMClass> commandClass = IdeClass(ns, kCommandClass, noted);
      // This leaves only the command loop; the error record itself has been dealt with, and the
      // next one still gets its turn.
      if (!commandClass)
        break;
      boost::shared_ptr<ICIMInstance> command = commandClass->AllocateInstance(TContextMap());
      command->SetPropertyValue("recordID", Text(record), TContextMap());
      command->SetPropertyValue("commandID", Text(std::to_string(5 - j)), TContextMap());
      command->SetPropertyValue("LogName", Text(disk.serial), TContextMap());
      // The first eight bytes of a command entry are register values; its time stamp is read
      // separately and counts milliseconds since power-on.
      command->SetPropertyValue("deviceControl", U8(sector.Byte(c + 0)), TContextMap());
      command->SetPropertyValue("features", U8(sector.Byte(c + 1)), TContextMap());
      command->SetPropertyValue("sectorCount", U8(sector.Byte(c + 2)), TContextMap());
      command->SetPropertyValue("LBALow", U8(sector.Byte(c + 3)), TContextMap());
      command->SetPropertyValue("LBAMid", U8(sector.Byte(c + 4)), TContextMap());
      command->SetPropertyValue("LBAHigh", U8(sector.Byte(c + 5)), TContextMap());
      command->SetPropertyValue("deviceReg", U8(sector.Byte(c + 6)), TContextMap());
      command->SetPropertyValue("commandReg", U8(sector.Byte(c + 7)), TContextMap());
      command->SetPropertyValue("timestamp", TCIMValue(Milliseconds(sector.commandTimeStamp(s, j))), TContextMap());
      SetDeviceNames(*command, disk.device->deviceName, {&disk.model});
      if (FirstName(requested) == kCommandClass)
        AddOrDrop(command);
      if (FirstName(requested) == kLogCmdDataClass) {
        const TCIMReference commandReference = command->GetReference(TContextMap());
        const TCIMReference errorReference = error->GetReference(TContextMap());
        if (boost::shared_ptr<ICIMClass> cls = IdeClass(ns, kLogCmdDataClass, noted)) {
          boost::shared_ptr<ICIMInstance> tie = cls->AllocateInstance(TContextMap());
          tie->SetPropertyValue("PartComponent", TCIMValue(commandReference), TContextMap());
          tie->SetPropertyValue("GroupComponent", TCIMValue(errorReference), TContextMap());
          AddOrDrop(tie);
        }
      }
    }
  }
}

// One disk: its attributes, then its error log.
void DiskPass(ICIMNamespace& ns, TClassList& requested, scsiDevice& device, std::set<std::string>& noted,
              TTapePluginCallbacks& plugin) {
  smartInterface smart;
  TDisk disk{&device, &smart, std::string(), std::string(), 0, boost::shared_ptr<ICIMInstance>()};
  smartAttributeBuffer attributes;
  _smartThreshold thresholds;
  // Zeroed buffers make entries that are not filled look unused, since an attribute ID of zero is
  // skipped below.
  std::memset(attributes.bytes, 0, sizeof(attributes.bytes));
  std::memset(thresholds.bytes, 0, sizeof(thresholds.bytes));
  try {
    // All four reads must succeed before anything is built. One failure drops this disk
    // completely, log instance included, and the walk goes on with the next. The first call also
    // fills in the model.
    disk.serial = smart.getSerialNumber(&device, &disk.model);
    disk.status = smart.getSMARTStatus(&device);
    smart.getSMARTAttribs(&device, &attributes);
    smart.getSMARTThresholds(&device, &thresholds);
  } catch (const scsiException& e) {
    Debug(e.what());
    return;
  }
  Debug("Got Attribs, now getting log...");

  // Without the class, disk.log stays empty. Attributes are still built, and ReadErrorLog tests
  // the pointer before each use.
  if (boost::shared_ptr<ICIMClass> cls = IdeClass(ns, kErrorLogClass, noted)) {
    disk.log = cls->AllocateInstance(TContextMap());
    disk.log->SetPropertyValue("CreationClassName", Text(kErrorLogClass), TContextMap());
    disk.log->SetPropertyValue("Name", Text(disk.serial), TContextMap());
    disk.log->SetPropertyValue("smartStatus", U8(disk.status), TContextMap());
    disk.log->SetPropertyValue("offlineCollectionStatus", U8(attributes.offlineCollectionStatus()), TContextMap());
    disk.log->SetPropertyValue("selftestExecutionStatus", U8(attributes.selftestExecutionStatus()), TContextMap());
    SetDeviceNames(*disk.log, device.deviceName, {&disk.model});
  }

  for (int i = 0; i < smartAttributeBuffer::kEntries; ++i) {
    const uint8_t id = attributes.id(i);
    // Zero marks an unused slot. The loop goes on instead of stopping, because used slots may
    // follow an empty one.
    if (id == 0)
      continue;
    boost::shared_ptr<ICIMClass> cls = IdeClass(ns, kAttribClass, noted);
    if (!cls)
      break;
    boost::shared_ptr<ICIMInstance> attribute = cls->AllocateInstance(TContextMap());
    const uint8_t flags = attributes.Byte(12 * static_cast<size_t>(i) + 1);
    std::vector<TCIMValue> raw;
    // The six raw bytes are kept as separate array elements in stored order; they are not combined
    // into a number.
    for (int k = 0; k < 6; ++k)
      raw.push_back(U8(attributes.raw(i, k)));
    attribute->SetPropertyValue("attribID", U8(id), TContextMap());
    attribute->SetPropertyValue("flags", U8(flags), TContextMap());
    attribute->SetPropertyValue("value", U8(attributes.current(i)), TContextMap());
    attribute->SetPropertyValue("worst", U8(attributes.worst(i)), TContextMap());
    attribute->SetPropertyValue("threshold", U8(thresholds.threshold(i)), TContextMap());
    attribute->SetPropertyValue("attribName", Text(plugin.getAttribName(id)), TContextMap());
    attribute->SetPropertyValue("type", U8(flags & 1), TContextMap());
    attribute->SetPropertyValue("rawVal", TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint8), 0, raw),
                                TContextMap());
    // Serial and attribute number together keep the instances apart, for example "S1 194" and "S1
    // 197" for two attributes of one disk.
    attribute->SetPropertyValue("InstanceID", Text(disk.serial + " " + std::to_string(id)), TContextMap());
    SetDeviceNames(*attribute, device.deviceName, {&disk.model});
    if (FirstName(requested) == kAttribClass)
      AddOrDrop(attribute);
  }

  // The log comes last because it relies on the serial, model and log instance prepared above.
  ReadErrorLog(ns, requested, disk, noted);
}

} // namespace

// ---------------------------------------------------------------------------
// The tape road

void TTapePluginCallbacks::collectSCSISenseData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  Debug("Calling collectSCSISenseData");
  // The first requested class alone decides whether this road runs; further classes in the list
  // are not considered.
  if (requested.empty() ||
      !OneOf(FirstName(requested), {kRawClass, "QORVEX_DDS4SensePageData", "QORVEX_DDS5SensePageData",
                                    "QORVEX_VS160SensePageData", "QORVEX_QuantumSensePageData"}))
    return;
  Debug("Initializing SCSI Tapes Drives ...");
  // The page copies live until the instances are made; the bundles only
  // point at them.
  TPageStore store;
  std::vector<deviceLogs> records;
  // All devices are read before the first instance is made. Each bundle holds a copy of its
  // scsiDevice, which shares the descriptor, so the devices recorded stay open until the bundles
  // are destroyed.
  appendLogPages("/dev/sg", records, store);
  deliverInstances(ns, requested, records);
}

void TTapePluginCallbacks::appendLogPages(std::string base, std::vector<deviceLogs>& records, TPageStore& store) {
  scsiDevice device;
  scsiRequest request;
  for (int32_t number = 0; number < kMaxDeviceNumber;) {
    // The number is kept for the log line, because the counter moves on before the result is
    // tested; otherwise a skipped device would be tried again without end.
    const int32_t current = number;
    const int32_t found = device.initialize(base, number);
    ++number;
    if (found == -1)
      return;
    if (found == 0)
      continue;
    if (DebugOn())
      Debug("Finished Initializing " + base + " " + std::to_string(current));
    Debug("Found Device with Driver...");
    Debug("Requesting list of supported log Sense Pages...");
    std::vector<char> codes;
    try {
      codes = request.getSupportedLogSensePages(device);
    } catch (...) {
      Debug("Error retrieving list of supported log Sense Pages");
      // A device that does not answer with its page list gets no record, so it yields neither raw
      // nor decoded instances.
      continue;
    }
    std::vector<unsigned char*> pages;
    std::vector<std::vector<TCIMValue>> values;
    for (char code : codes) {
      if (DebugOn())
        Debug("Requesting Log Sense Page: " + Hex(static_cast<unsigned char>(code)));
      unsigned char* reply = nullptr;
      try {
        reply = request.getLogSensePage(device, code);
      } catch (...) {
        Debug("Error retrieving log Sense Page");
        continue;
      }
      const int32_t length = request.getLastLogSensePageLength();
      // A page the drive misstates costs that page, not the walk.
      if (length > kReplyBuffer) {
        TRootObject::GetCoreLogger()->WriteLog(ILogger::eError,
                                               "Error length of sense page is larger than allocated buffer");
        continue;
      }
      // Bytes the device did not send are left over from an earlier reply.
      if (length > request.getLastTransferLength()) {
        Debug("Error retrieving log Sense Page");
        continue;
      }
      // The reply lives in the request's own buffer, which the next request overwrites, hence the
      // copy. Growing the store moves its owning pointers but not the arrays, so the raw pointers
      // collected in pages stay valid.
      store.emplace_back(new unsigned char[length]);
      std::memcpy(store.back().get(), reply, static_cast<size_t>(length));
      pages.push_back(store.back().get());
      values.push_back(buildRawPage(reply, length));
    }
    // The record is kept even when no page could be read; a matching tape drive then still gets a
    // decoded instance with its identification only.
    records.push_back(deviceLogs(device, values, pages));
  }
}

std::vector<TCIMValue> TTapePluginCallbacks::buildRawPage(unsigned char* page, int length) {
  if (DebugOn())
    Debug("Processing page " + std::to_string(static_cast<unsigned>(page[0])) + "\n" + "Length is " +
          std::to_string(length) + "\n" + "Vector size needed: " + std::to_string(static_cast<long long>(length) * 20) +
          "\n" + "\n");
  std::vector<TCIMValue> values;
  // The guard keeps a negative length from turning into a huge unsigned size; the loop below then
  // adds nothing.
  values.reserve(length > 0 ? static_cast<size_t>(length) : 0);
  for (int i = 0; i < length; ++i)
    values.push_back(TCIMValue(page[i]));
  return values;
}

void TTapePluginCallbacks::deliverInstances(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested,
                                            std::vector<deviceLogs>& records) {
  for (const deviceLogs& record : records) {
    const std::string name = FirstName(requested);
    const scsiDevice device = record.getSCSIDevice();
    // Raw pages are delivered for every kind of device, so this branch comes before the test for
    // tape drives.
    if (name == kRawClass) {
      addRawPages(ns, device, record.getRawPages());
      continue;
    }
    // In INQUIRY data, type 1 is a sequential-access device, that is, a tape drive.
    if (device.deviceType != 1)
      continue;
    // Product and vendor are joined without a gap, so a key may be found in either of them. A
    // product "DAT72" contains "dat" once it is in lower case.
    const std::string text = LowerCase(device.product + device.vendor);
    const char* selected = nullptr;
    for (const TDecodedClass& row : kDecodedClasses)
      if (text.find(row.key) != std::string::npos && name == row.name) {
        selected = row.name;
        break;
      }
    if (!selected)
      continue;
    boost::shared_ptr<ICIMClass> cls = FindClass(*ns, selected);
    if (!cls)
      continue;
    boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
    addTranslatedPages(ns, device, record.getLogPages(), instance);
    // Added only after the pages are decoded, so the namespace receives the filled instance.
    AddOrDrop(instance);
  }
}

void TTapePluginCallbacks::addRawPages(boost::shared_ptr<ICIMNamespace> ns, scsiDevice device,
                                       std::vector<std::vector<TCIMValue>> pages) {
  for (size_t i = 0; i < pages.size(); ++i) {
    // An empty page has no byte 0 to take the page code from, and that byte is read below.
    if (pages[i].empty())
      continue;
    boost::shared_ptr<ICIMClass> cls = FindClass(*ns, kRawClass);
    if (!cls)
      continue;
    boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
    instance->SetPropertyValue("rawData", TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint8), 0, pages[i]),
                               TContextMap());
    // Byte 0 is used whole, including the DS bit that LogPageCode removes: 0x8d gives "Page:8d"
    // and not "Page:d".
    const unsigned page = static_cast<unsigned char>(pages[i][0]);
    instance->SetPropertyValue("instanceID", TCIMValue(DeviceId(device) + "|Page:" + Hex(page)), TContextMap());
    instance->SetPropertyValue("pageNumber", pages[i][0], TContextMap());
    SetDeviceNames(*instance, device);
    AddOrDrop(instance);
  }
}

void TTapePluginCallbacks::addTranslatedPages(boost::shared_ptr<ICIMNamespace>, scsiDevice device,
                                              std::vector<unsigned char*> pages,
                                              boost::shared_ptr<ICIMInstance> instance) {
  instance->SetPropertyValue("instanceID", TCIMValue(DeviceId(device)), TContextMap());
  SetDeviceNames(*instance, device);
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> declarations;
  // The class declarations drive the decoding: their qualifiers name the page and parameter for
  // each property, so a new property needs only its qualifiers in the schema and no code here.
  instance->GetClass(TContextMap())
      ->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(declarations), TContextMap());
  for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
    const std::string name = declaration->GetName(TContextMap());
    // This property collects the text of every parameter on page 7, in page order, and is left
    // unset if the drive sent no such page. Its qualifiers are still looked at afterwards.
    if (name == "lastNErrors") {
      if (const unsigned char* page = FirstPage(pages, 7)) {
        std::vector<TCIMValue> events;
        for (const TParameter& p : Parameters(page))
          events.push_back(TCIMValue(ValueText(p)));
        instance->SetPropertyValue(
            "lastNErrors", TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString), 0, events), TContextMap());
      }
    }
    std::vector<boost::shared_ptr<ICIMQualifier>> qualifiers;
    declaration->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(qualifiers));
    // A TAPE_PAGE counts only when TAPE_PARAMETER follows it directly, so the order of the
    // qualifiers matters. A property may carry several pairs; each one that is found overwrites
    // the value before it, so the last one found stays.
    for (size_t q = 0; q < qualifiers.size();) {
      if (qualifiers[q]->GetName() != "TAPE_PAGE") {
        ++q;
        continue;
      }
      // A TAPE_PAGE at the very end has no partner, and reading the next entry would run past the
      // vector.
      if (q + 1 >= qualifiers.size())
        break;
      if (qualifiers[q + 1]->GetName() == "TAPE_PARAMETER")
        DecodePair(*instance, name, pages, static_cast<int>(qualifiers[q]->GetValue()),
                   static_cast<int>(qualifiers[q + 1]->GetValue()));
      q += 2;
    }
  }
}

// ---------------------------------------------------------------------------
// The IDE road

void TTapePluginCallbacks::collectIDESMARTData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  Debug("Calling collectIDESMARTData");
  if (requested.empty() || !OneOf(FirstName(requested), {kAttribClass, kErrorLogClass, kRecordInLogClass, kErrorClass,
                                                         kCommandClass, kLogCmdDataClass}))
    return;
  Debug("Retrieving IDE SMART Data ...");
  returnSMARTdata(ns, requested);
}

void TTapePluginCallbacks::returnSMARTdata(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  scsiDevice device;
  // Kept outside the loop so that a missing class is noted once for the whole walk and not once
  // per disk.
  std::set<std::string> noted;
  for (int32_t index = 0; index < kMaxDeviceNumber; ++index) {
    const int32_t found = device.initialize("/dev/hd", index);
    if (found == -1)
      return;
    // Only bus type 3, an IDE device, goes on to the disk pass, since SMART data is read with ATA
    // commands.
    if (found == 0 || device.getBusType() != 3)
      continue;
    DiskPass(*ns, requested, device, noted, *this);
  }
}

// A number without an entry, such as 195, gives "Unknown"; the attribute is still delivered and
// remains identifiable by its attribID.
std::string TTapePluginCallbacks::getAttribName(int id) {
  switch (id) {
  case 1:
    return "Raw read error";
  case 2:
    return "Throughput Performance";
  case 3:
    return "Spinup time";
  case 4:
    return "Spinup count";
  case 5:
    return "Reallocate sector";
  case 6:
    return "Read Channel Margin";
  case 7:
    return "Seek error";
  case 8:
    return "Seek time performance";
  case 9:
    return "Power on hours";
  case 10:
    return "Spin retry";
  case 11:
    return "Recalibration retry";
  case 12:
    return "Power cycle";
  case 192:
    return "Power off retract";
  case 193:
    return "Load/Unload Cycle";
  case 194:
    return "Temperature";
  case 196:
    return "Offline Reallocation Event";
  case 197:
    return "Pending defects";
  case 198:
    return "Offline surface scan";
  case 199:
    return "UDMA CRC error";
  case 200:
    return "Preamp write error";
  default:
    return "Unknown";
  }
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
