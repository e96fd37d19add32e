// Test plug-in: the plain-function interface.
//
// TEST_Plain: builds instance P1 from texts (Count uint16, Flag boolean,
// Ratio real64, Text string, Stamp date-time), then tries what the manager
// must refuse and logs the statuses as
//   "testqpx: refusals nostart=3 noclass=3 noprop=3 text=3 range=3 array=3
//    dupkeys=3 month=21 day=21"
// At load it first registers a record of the wrong size ("testqpx: wrong
// size status=3"), then the right one.
#include <cstring>
#include <string>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginManager.h>
#include <plugin/qpx.h>

using namespace NQORVTAVIX20;

namespace {

// Set to null before any constructor runs, so TLoad can pass its address at load time. The
// callbacks work with the handle they are given.
TCPluginCallbacks* gHandle = nullptr;

void Say(const std::string& text) { qpxWriteLog(ILogger::eStatus, ("testqpx: " + text).c_str()); }

qpxStatus Init(TCPluginCallbacks*) {
  Say("Init");
  return qpxStatus{0};
}

qpxStatus DeInit(TCPluginCallbacks*) {
  Say("DeInit");
  return qpxStatus{0};
}

qpxPluginInfo GetInfo(TCPluginCallbacks*) {
  qpxPluginInfo info;
  std::memset(&info, 0, sizeof(info));
  info.name = "Test Plain";
  info.version = kPluginVersion;
  info.interfaceVersion = qpxPluginInterfaceVersion;
  info.type = eCollector;
  return info;
}

// Gives the outcome of one date as text, whichever way it arrives: a returned status or the code
// of a thrown TTAVIXException. The invalid dates below come back as "21" through the catch.
std::string SetDate(TCIMDateTime* dt, uint16_t month, uint32_t day) {
  try {
    return std::to_string(qpxSetDateTime(dt, 2011, month, day, 7, 5, 9, 0, 60).status);
  } catch (const TTAVIXException& e) {
    return std::to_string(e.GetCode());
  }
}

qpxStatus GetData(TCPluginCallbacks* handle, qpxiIOHandle* output, const char** names, int count) {
  Say("GetData " + std::to_string(count) + " " + (count > 0 ? names[0] : ""));
  // The count is tested first because names[0] may be read only when there is at least one name.
  // Only the first class decides; a request for another class ends with status 0 and adds nothing.
  if (count < 1 || std::strcmp(names[0], "TEST_Plain") != 0)
    return qpxStatus{0};

  const char* path = nullptr;
  if (qpxGetPluginPath(handle, &path).status == 0)
    Say(std::string("path ") + path);
  const TPluginManagerProvider* record = nullptr;
  if (qpxGetHandle(handle, &record).status == 0 && record)
    Say("record " + record->GetName() + " " + record->GetDisplayName());

  // The output handle carries the instance being built: qpxGetInstance starts it, each
  // qpxAddProperty fills one property from text, and qpxAddInstance ends it.
  qpxGetInstance(output, "TEST_Plain");
  qpxAddProperty(output, "Name", "P1");
  qpxAddProperty(output, "Count", "42");
  qpxAddProperty(output, "Flag", "true");
  qpxAddProperty(output, "Ratio", "2.5");
  qpxAddProperty(output, "Text", "hello world");
  // One record serves the Stamp property and both SetDate calls further down, so it is deleted
  // only after the last of them.
  TCIMDateTime* stamp = nullptr;
  qpxNewCIMDateTime(&stamp);
  qpxSetDateTime(stamp, 2011, 3, 2, 7, 5, 9, 0, 60);
  qpxAddDateTimeProperty(output, "Stamp", stamp);
  Say("added " + std::to_string(qpxAddInstance(output).status));

  std::string r;
  // The add above has closed P1, so no instance is open and the property has nowhere to go.
  r += "nostart=" + std::to_string(qpxAddProperty(output, "Count", "12").status);
  r += " noclass=" + std::to_string(qpxGetInstance(output, "TEST_NoSuchClass").status);
  // Opens a new instance, so that the next refusals are due to the property or its text and not to
  // a missing instance.
  qpxGetInstance(output, "TEST_Plain");
  r += " noprop=" + std::to_string(qpxAddProperty(output, "Nope", "x").status);
  r += " text=" + std::to_string(qpxAddProperty(output, "Count", "abc").status);
  // Count is a uint16, whose largest value is 65535.
  r += " range=" + std::to_string(qpxAddProperty(output, "Count", "70000").status);
  r += " array=" + std::to_string(qpxAddProperty(output, "Codes", "1").status);
  // The same key as the instance already added, which makes the next qpxAddInstance a duplicate.
  qpxAddProperty(output, "Name", "P1");
  r += " dupkeys=" + std::to_string(qpxAddInstance(output).status);
  r += " month=" + SetDate(stamp, 13, 2);
  r += " day=" + SetDate(stamp, 1, 70000);
  qpxDeleteCIMDateTime(stamp);
  TCIMValueArray* array = nullptr;
  if (qpxNewCIMValueArray(&array).status == 0)
    qpxDeleteCIMValueArray(array);
  Say("refusals " + r);
  return qpxStatus{0};
}

struct TLoad {
  TLoad() {
    try {
      qpxPluginCallbacks callbacks;
      // Clears the whole record, so a field not set below is null and not stack garbage.
      std::memset(&callbacks, 0, sizeof(callbacks));
      callbacks.size = 24; // the 32-bit layout
      callbacks.Init = Init;
      callbacks.DeInit = DeInit;
      callbacks.GetData = GetData;
      callbacks.GetInfo = GetInfo;
      Say("wrong size status=" + std::to_string(qpxRegisterPlugin(&callbacks, &gHandle).status));
      // Only the size changes between the two attempts, so it alone explains the different
      // statuses. Six pointer-sized fields make 48 bytes with 8-byte pointers, against 24 with
      // 4-byte ones.
      callbacks.size = sizeof(callbacks);
      Say("registered status=" + std::to_string(qpxRegisterPlugin(&callbacks, &gHandle).status));
    } catch (...) {
      Say("registration failed");
    }
  }
} gLoad;

} // namespace
