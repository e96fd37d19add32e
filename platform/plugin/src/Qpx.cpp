// The plain-function plug-in interface.
#include <tavixcore/RootObject.h>
#include "PluginSession.h"

namespace NQORVTAVIX20 {

using namespace NPluginManager;

namespace {

const uint32_t kSuccess = TTAVIXStatusCode::eStatusSuccess;
const uint32_t kFailed = TTAVIXStatusCode::eStatusFailed;

qpxStatus Status(uint32_t code) { return qpxStatus{code}; }

qpxStatus Refuse(const std::string& why) {
  Log(ILogger::eDebug, why);
  return Status(kFailed);
}

// What `body` threw past its own catches, said in the log when a line can
// still be had.
qpxStatus Thrown(const char* what, const char* reason) noexcept {
  try {
    Log(ILogger::eDebug, std::string(what) + ": " + reason);
  } catch (...) {
  }
  return Status(kFailed);
}

// A plug-in calls these as plain functions and reads only their status:
// whatever `body` throws past its own catches (std::bad_alloc, an
// exception of the model that is no TTAVIXException) is the failure
// status with one line in the log.
template <class F> qpxStatus Guarded(const char* what, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return Thrown(what, e.what());
  } catch (...) {
    return Thrown(what, "unknown exception");
  }
}

} // namespace

qpxStatus qpxRegisterPlugin(const qpxPluginCallbacks* callbacks, TCPluginCallbacks** handle) {
  return Guarded("qpxRegisterPlugin", [&] {
    if (!callbacks || !handle)
      return Refuse("qpxRegisterPlugin: null argument");
    // The record is laid out for this platform; a record built for another
    // layout would have its function pointers in the wrong places.
    if (callbacks->size != sizeof(qpxPluginCallbacks))
      return Refuse("qpxRegisterPlugin: callbacks record of " + std::to_string(callbacks->size) + " bytes refused, " +
                    std::to_string(sizeof(qpxPluginCallbacks)) + " expected");
    if (!callbacks->GetData || !callbacks->GetInfo)
      return Refuse("qpxRegisterPlugin: GetData and GetInfo are required");
    std::string path;
    TPluginSet* set = CurrentSetForRegistration(path);
    if (!set)
      return Refuse("qpxRegisterPlugin: there is no plugin manager");
    TPluginEntry* entry = set->AddPlain(*callbacks, path);
    TRegistry& r = Registry();
    if (r.loading)
      r.loading->added.push_back(entry);
    *handle = entry->fHandle;
    return Status(kSuccess);
  });
}

void qpxWriteLog(ILogger::ETAVIXLogSeverity severity, const char* text) {
  // A line that cannot be had is lost, not thrown at the plug-in.
  try {
    if (text)
      TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
  }
}

qpxStatus qpxGetHandle(TCPluginCallbacks* plugin, const TPluginManagerProvider** provider) {
  return Guarded("qpxGetHandle", [&] {
    if (!plugin || !plugin->entry || !provider)
      return Refuse("qpxGetHandle: null argument");
    *provider = plugin->entry;
    return Status(kSuccess);
  });
}

qpxStatus qpxGetPluginPath(TCPluginCallbacks* plugin, const char** path) {
  return Guarded("qpxGetPluginPath", [&] {
    if (!plugin || !plugin->entry || !path)
      return Refuse("qpxGetPluginPath: null argument");
    TPluginEntry* e = plugin->entry;
    if (e->GetPath().empty())
      return Refuse("qpxGetPluginPath: plugin " + e->GetName() + " has no library path");
    // The record's own text: it stays in place while the plug-in is loaded.
    *path = e->PathText();
    return Status(kSuccess);
  });
}

qpxStatus qpxGetInstance(qpxiIOHandle* output, const char* className) {
  return Guarded("qpxGetInstance", [&] {
    if (!output || !output->session || !className)
      return Refuse("qpxGetInstance: null argument");
    output->current.reset();
    try {
      boost::shared_ptr<ICIMClass> cls = output->session->FindClass(eDataView, className);
      output->current = cls->AllocateInstance();
    } catch (const TTAVIXException& e) {
      return Refuse(std::string("qpxGetInstance: no instance of ") + className + ": " + e.what());
    }
    return Status(kSuccess);
  });
}

qpxStatus qpxAddProperty(qpxiIOHandle* output, const char* name, const char* value) {
  return Guarded("qpxAddProperty", [&] {
    if (!output || !name || !value)
      return Refuse("qpxAddProperty: null argument");
    if (!output->current)
      return Refuse(std::string("qpxAddProperty: no instance started for ") + name);
    try {
      boost::shared_ptr<ICIMProperty> property = output->current->GetProperty(name);
      if (!property)
        return Refuse(std::string("qpxAddProperty: no property ") + name);
      TCIMValue::TCIMType type = property->GetType();
      if (type.IsArray())
        return Refuse(std::string("qpxAddProperty: array property ") + name + " cannot be set from text");
      property->SetValue(TCIMValue::FromString(type, value));
    } catch (const TTAVIXException& e) {
      return Refuse(std::string("qpxAddProperty: ") + name + " = '" + value + "' refused: " + e.what());
    }
    return Status(kSuccess);
  });
}

qpxStatus qpxAddDateTimeProperty(qpxiIOHandle* output, const char* name, const TCIMDateTime* value) {
  return Guarded("qpxAddDateTimeProperty", [&] {
    if (!output || !name || !value)
      return Refuse("qpxAddDateTimeProperty: null argument");
    if (!output->current)
      return Refuse(std::string("qpxAddDateTimeProperty: no instance started for ") + name);
    try {
      output->current->SetPropertyValue(name, TCIMValue(*value));
    } catch (const TTAVIXException& e) {
      return Refuse(std::string("qpxAddDateTimeProperty: ") + name + " refused: " + e.what());
    }
    return Status(kSuccess);
  });
}

qpxStatus qpxAddInstance(qpxiIOHandle* output) {
  return Guarded("qpxAddInstance", [&] {
    if (!output)
      return Refuse("qpxAddInstance: null argument");
    if (!output->current)
      return Refuse("qpxAddInstance: no instance started");
    boost::shared_ptr<ICIMInstance> instance = output->current;
    output->current.reset();
    try {
      instance->AddToNamespace();
    } catch (const TTAVIXException& e) {
      return Refuse(std::string("qpxAddInstance: refused: ") + e.what());
    }
    return Status(kSuccess);
  });
}

qpxStatus qpxNewCIMDateTime(TCIMDateTime** record) {
  return Guarded("qpxNewCIMDateTime", [&] {
    if (!record)
      return Refuse("qpxNewCIMDateTime: null argument");
    *record = new TCIMDateTime();
    return Status(kSuccess);
  });
}

qpxStatus qpxSetDateTime(TCIMDateTime* record, uint16_t year, uint16_t month, uint32_t day, uint16_t hour,
                         uint16_t minute, uint16_t second, uint32_t microseconds, int16_t utcOffsetMinutes) {
  if (!record)
    return Refuse("qpxSetDateTime: null record");
  // The day is narrower inside the date-time; a day that does not fit must
  // not wrap round to a valid one.
  if (day > 0xFFFF)
    throw TTAVIXException(TTAVIXStatusCode::eStatusInvalidDate);
  record->Set(year, month, static_cast<unsigned short>(day), hour, minute, second, microseconds, utcOffsetMinutes);
  return Status(kSuccess);
}

void qpxDeleteCIMDateTime(TCIMDateTime* record) { delete record; }

qpxStatus qpxNewCIMValueArray(TCIMValueArray** array) {
  return Guarded("qpxNewCIMValueArray", [&] {
    if (!array)
      return Refuse("qpxNewCIMValueArray: null argument");
    *array = new TCIMValueArray();
    return Status(kSuccess);
  });
}

void qpxDeleteCIMValueArray(TCIMValueArray* array) { delete array; }

} // namespace NQORVTAVIX20
