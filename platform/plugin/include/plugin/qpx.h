#pragma once
// The plain-function plug-in interface of the plug-in manager (libtavixplugin).
//
// A plain-function plug-in registers a record of four callbacks from its
// load-time constructor with qpxRegisterPlugin and builds the instances of a
// request in the request's output handle. Property values cross as text and
// are converted to the declared type by the manager.
//
// The records are exchanged in the layout of this platform: `size` must be
// sizeof(qpxPluginCallbacks) (48 on x86-64; the 32-bit layout was 24).
//
// Status: one 32-bit number, 0 success, 3 (eStatusFailed) failure. Refusals
// are written to the core logger at Debug.
#include <plugin/Export.h>
#include <cstdint>
#include <vector>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/Logger.h>
#include <plugin/PluginCallbacks.h>

namespace NQORVTAVIX20 {

class TPluginManagerProvider;

struct PLUGIN_EXPORT qpxStatus {
  uint32_t status;
};

// The handle of a registered plain-function plug-in; owned by the manager.
struct TCPluginCallbacks;
// The output handle of one GetData request; valid during that call only.
struct qpxiIOHandle;

// What a plug-in tells about itself; the texts must stay valid while its
// library is loaded.
struct PLUGIN_EXPORT qpxPluginInfo {
  const char* name;
  const char* version;
  const char* interfaceVersion;
  qpxPluginType type;
  uint32_t reserved;
};

typedef qpxStatus (*qpxInitFunction)(TCPluginCallbacks* plugin);
typedef qpxStatus (*qpxDeInitFunction)(TCPluginCallbacks* plugin);
typedef qpxStatus (*qpxGetDataFunction)(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames,
                                        int classCount);
typedef qpxPluginInfo (*qpxGetInfoFunction)(TCPluginCallbacks* plugin);

// Cleared to zero and then filled by the plug-in. GetData and GetInfo are
// required; a null Init or DeInit does nothing. The manager copies the record.
struct PLUGIN_EXPORT qpxPluginCallbacks {
  uint32_t size;
  qpxInitFunction Init;
  qpxDeInitFunction DeInit;
  qpxGetDataFunction GetData;
  qpxGetInfoFunction GetInfo;
  uintptr_t reserved;
};

// A value array owned by the plug-in between qpxNewCIMValueArray and
// qpxDeleteCIMValueArray.
struct PLUGIN_EXPORT TCIMValueArray {
  std::vector<TCIMValue> values;
};

// Registers the callbacks and writes the plug-in's handle to *handle. Only
// while the manager loads the plug-in's library (or while a "plugin"
// namespace exists); a wrong record size, a missing GetData or GetInfo, or
// null arguments give 3.
PLUGIN_EXPORT qpxStatus qpxRegisterPlugin(const qpxPluginCallbacks* callbacks, TCPluginCallbacks** handle);

// One entry of the core logger; a null text writes nothing.
PLUGIN_EXPORT void qpxWriteLog(ILogger::ETAVIXLogSeverity severity, const char* text);

// Writes the manager's record of the plug-in.
PLUGIN_EXPORT qpxStatus qpxGetHandle(TCPluginCallbacks* plugin, const TPluginManagerProvider** provider);
// Writes the full path of the plug-in's library file (valid while it is
// loaded); 3 when the plug-in has no library path.
PLUGIN_EXPORT qpxStatus qpxGetPluginPath(TCPluginCallbacks* plugin, const char** path);

// Starts a new instance of the named class in the output handle (a started
// instance not yet added is dropped); 3 when the class is unknown.
PLUGIN_EXPORT qpxStatus qpxGetInstance(qpxiIOHandle* output, const char* className);
// Sets a property of the started instance from text converted to the
// declared type (integers in decimal, booleans "true"/"false", reals,
// date-times in CIM form, strings as they are); 3 without a started
// instance, for an undeclared property, an array property, or a text that
// the declared type cannot take.
PLUGIN_EXPORT qpxStatus qpxAddProperty(qpxiIOHandle* output, const char* name, const char* value);
// Sets a date-time property of the started instance; 3 as above.
PLUGIN_EXPORT qpxStatus qpxAddDateTimeProperty(qpxiIOHandle* output, const char* name, const TCIMDateTime* value);
// Adds the started instance to the request's namespace; 3 without one or
// when the namespace refuses it (keys taken).
PLUGIN_EXPORT qpxStatus qpxAddInstance(qpxiIOHandle* output);

// Date-time records owned by the plug-in.
PLUGIN_EXPORT qpxStatus qpxNewCIMDateTime(TCIMDateTime** record);
// Sets the record as a time stamp. Fields that make no valid time stamp
// throw TTAVIXException 21 (eStatusInvalidDate), as TCIMDateTime::Set does;
// a null record gives 3.
PLUGIN_EXPORT qpxStatus qpxSetDateTime(TCIMDateTime* record, uint16_t year, uint16_t month, uint32_t day, uint16_t hour,
                                       uint16_t minute, uint16_t second, uint32_t microseconds,
                                       int16_t utcOffsetMinutes);
PLUGIN_EXPORT void qpxDeleteCIMDateTime(TCIMDateTime* record);

PLUGIN_EXPORT qpxStatus qpxNewCIMValueArray(TCIMValueArray** array);
PLUGIN_EXPORT void qpxDeleteCIMValueArray(TCIMValueArray* array);

} // namespace NQORVTAVIX20
