// Instance model, registry and object path texts.
#include <testbed/InstanceModel.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <testbed/Constants.h>
#include <testbed/InstanceBuilder.h>

namespace NQORVTAVIX20 {

// Keeps the models of the providers together with the CMPI instances built from them, and finds
// them again by class and object path. Registering builds an instance, clones it and files it
// under its upper-case class name and its path text; enumeration, lookup and method calls then use
// the same two keys. CMPIUtil produces and parses those path texts, so text comparison depends on
// every path passing through it. A second index of service and device pairs is derived from the
// association models on demand and dropped when its class changes.
void TestbedLog(const CMPIBroker* broker, int severity, const std::string& text) {
  // CMLogMessage calls through the broker's function table, so each pointer on the way is checked
  // first. Without a logger the message is dropped.
  if (broker && broker->eft && broker->eft->logMessage)
    CMLogMessage(broker, severity, "testbed", text.c_str(), nullptr);
}

// ---------------------------------------------------------------------------
// InstanceImpl

InstanceImpl::InstanceImpl() {}
InstanceImpl::InstanceImpl(std::string className) : fClassName(className) {}
// Copies the properties only. The copy has no class name and no object path, and assignment
// likewise leaves those of the target as they were, so a copy is not taken for the registered
// original.
InstanceImpl::InstanceImpl(const InstanceImpl& other) : fProperties(other.fProperties) {}
InstanceImpl& InstanceImpl::operator=(const InstanceImpl& other) {
  fProperties = other.fProperties;
  return *this;
}
InstanceImpl::~InstanceImpl() {}

// The default for models without methods of their own; DiagService overrides it to offer
// RunDiagnostic.
CMPIStatus InstanceImpl::invokeMethod(const CMPIBroker*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                      std::string, const CMPIArgs*, CMPIArgs*) {
  CMPIStatus status = {CMPI_RC_ERR_METHOD_NOT_FOUND, nullptr};
  return status;
}

void InstanceImpl::setClassName(std::string name) { fClassName = name; }
std::string InstanceImpl::getClassName() const { return fClassName; }
void InstanceImpl::setObjectPath(std::string path) { fObjectPath = path; }
std::string InstanceImpl::getObjectPath() const { return fObjectPath; }
// Adds an empty entry when the name is missing, as get does too. Use find to test for a property,
// since an added entry would be built as an empty value.
std::string& InstanceImpl::operator[](const std::string& name) { return fProperties[name]; }
std::string& InstanceImpl::get(const std::string& name) { return fProperties[name]; }
InstanceImpl::TPropertyMap::iterator InstanceImpl::find(const std::string& name) { return fProperties.find(name); }
InstanceImpl::TPropertyMap::iterator InstanceImpl::begin() { return fProperties.begin(); }
InstanceImpl::TPropertyMap::iterator InstanceImpl::end() { return fProperties.end(); }
InstanceImpl::TPropertyMap::const_iterator InstanceImpl::begin() const { return fProperties.begin(); }
InstanceImpl::TPropertyMap::const_iterator InstanceImpl::end() const { return fProperties.end(); }

void InstanceImpl::print() const {
  for (const auto& p : fProperties)
    std::cout << p.first << "\t\t" << p.second << std::endl;
  std::cout << std::endl;
}

// ---------------------------------------------------------------------------
// Ordering

namespace {

// Reads the EnumOrder property as an unsigned number. The narrower unsigned types widen without
// loss; signed numbers, text and other types count as missing.
CMPIUint32 EnumOrderOf(CMPIInstance* instance) {
  // Instances without a usable number go last; stable sorting keeps them
  // in path order.
  const CMPIUint32 kMissing = 4294967295u;
  if (!instance)
    return kMissing;
  CMPIStatus rc = {CMPI_RC_OK, nullptr};
  CMPIData d = CMGetProperty(instance, "EnumOrder", &rc);
  if (rc.rc != CMPI_RC_OK || (d.state & (CMPI_nullValue | CMPI_notFound)))
    return kMissing;
  switch (d.type) {
  case CMPI_uint32:
    return d.value.uint32;
  case CMPI_uint16:
    return d.value.uint16;
  case CMPI_uint8:
    return d.value.uint8;
  case CMPI_uint64:
    // A 64-bit value too large for the return type is held at the maximum. Plain truncation would
    // turn 4294967296 into 0 and move the instance from last place to first.
    return d.value.uint64 > kMissing ? kMissing : static_cast<CMPIUint32>(d.value.uint64);
  default:
    return kMissing;
  }
}

} // namespace

bool CompareInstanceEnumOrder::operator()(CMPIInstance* a, CMPIInstance* b) const {
  return EnumOrderOf(a) < EnumOrderOf(b);
}

// ---------------------------------------------------------------------------
// InstanceRegistry

InstanceRegistry* InstanceRegistry::Singleton() {
  // Created on first use and never deleted, so registered models and instances stay valid until
  // the process ends, even during static destruction.
  static InstanceRegistry* const registry = new InstanceRegistry();
  return registry;
}

// CIM class names do not depend on letter case, so class keys are kept in upper case. Every access
// to fClasses and fPairings has to go through this function, or entries would be missed.
std::string InstanceRegistry::NormalizeClassName(std::string className) {
  for (char& c : className)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return className;
}

void InstanceRegistry::RegisterInstance(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model) {
  Register(broker, context, model, true);
}

// Returns false only when the path is already taken; the model then still belongs to the caller.
// On true the registry keeps the pointer and the caller must not delete it.
bool InstanceRegistry::RegisterNewInstance(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model) {
  return Register(broker, context, model, false);
}

bool InstanceRegistry::Register(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model,
                                bool replace) {
  if (!model)
    return true;
  // The instance is a snapshot of the properties at this moment. Changing the model later does not
  // change what clients are shown until it is registered again.
  InstanceBuilder builder(cimNameSpace);
  CMPIInstance* built = builder.build(broker, context, model->getClassName(), *model);
  CMPIInstance* clone = nullptr;
  if (built) {
    CMPIStatus rc = {CMPI_RC_OK, nullptr};
    // The broker frees the objects it creates when the request is over. Only a clone lasts beyond
    // that, and it needs an explicit CMRelease.
    clone = CMClone(built, &rc);
  }
  if (!clone) {
    // The model is kept although nothing can be served from it. True tells the caller that
    // ownership has passed; false would make DiagService try one suffix after another for a record
    // that cannot be built.
    fUnbuilt.push_back(model);
    return true;
  }
  // The clone goes back unless it is kept.
  struct TCloneGuard {
    ~TCloneGuard() {
      if (clone)
        CMRelease(clone);
    }
    CMPIInstance* clone;
  } guard{clone};
  CMPIObjectPath* path = CMGetObjectPath(clone, nullptr);
  // Both keys are taken from the finished instance, whose key values have their declared types,
  // and not from the model's text. Lookups that start from a client's path arrive at the same
  // form.
  const std::string classKey = NormalizeClassName(CMPIUtil::GetClassName(path));
  const std::string pathKey = CMPIUtil::GetObjectPathString(path);
  auto it = fClasses.find(classKey);
  // Comes before any change to the model or the maps, so a refused model can be altered and
  // offered again. The guard gives the clone back on this return.
  if (!replace && it != fClasses.end() && it->second->count(pathKey))
    return false;

  std::ostringstream created;
  created << "Created instance: " << static_cast<const void*>(clone) << ", hdl = " << clone->hdl;
  TestbedLog(broker, CMPI_DEV_DEBUG, created.str());
  // Whatever can fail comes before the model is kept: a throw leaves the
  // model the caller's and the registry as it was (an empty path map at
  // most).
  std::unique_ptr<Instance> record(new Instance(model, clone));
  // Put together before the insertion, since building the string may throw and nothing should fail
  // in that way once the model is kept.
  const std::string registered = ">>>>> Registered " + pathKey;
  model->setObjectPath(pathKey);
  if (it == fClasses.end()) {
    // Holds the new map until the insertion has succeeded; if insert throws, the map is freed.
    std::unique_ptr<TPathMap> paths(new TPathMap());
    it = fClasses.insert(std::make_pair(classKey, paths.get())).first;
    paths.release();
  }
  TPathMap& paths = *it->second;
  auto slot = paths.find(pathKey);
  if (slot != paths.end()) {
    // A record replaced here stays allocated: whoever held its instance may
    // still read it.
    fReplaced.push_back(slot->second);
    slot->second = record.release();
  } else {
    paths.insert(std::make_pair(pathKey, record.get()));
    record.release();
  }
  // From here the record in the map keeps the clone, so the guard must no longer release it.
  guard.clone = nullptr;
  // The pairs of this class were derived from the earlier set of models. Dropping them makes the
  // next IsServiceAvailableFor collect them afresh.
  fPairings.erase(classKey);
  // An exception leaving here would make the caller delete a model that the registry already
  // holds, so a failure to log is swallowed.
  try {
    TestbedLog(broker, CMPI_DEV_DEBUG, registered);
  } catch (...) {
    // Registered all the same.
  }
  return true;
}

// Finds a record by class and then by exact path text. A null path gives an empty class name, and
// a subclass is not searched when its base class is asked for.
InstanceRegistry::Instance* InstanceRegistry::GetInstance(const CMPIBroker* broker, const CMPIObjectPath* path) {
  auto it = fClasses.find(NormalizeClassName(CMPIUtil::GetClassName(path)));
  if (it == fClasses.end()) {
    TestbedLog(broker, CMPI_SEV_WARNING, " Couldn't find instanceContainer");
    return nullptr;
  }
  auto found = it->second->find(CMPIUtil::GetObjectPathString(path));
  return found == it->second->end() ? nullptr : found->second;
}

// Gives the path of a registered model, or null for one that has never been filed, such as a model
// kept in fUnbuilt.
CMPIObjectPath* InstanceRegistry::GetObjectPath(const InstanceImpl* model) {
  if (!model || model->getObjectPath().empty())
    return nullptr;
  auto it = fClasses.find(NormalizeClassName(model->getClassName()));
  if (it == fClasses.end())
    return nullptr;
  auto found = it->second->find(model->getObjectPath());
  // The pointer comparison matters after a replacement: the old model still has its path text, but
  // the record there belongs to a newer model.
  if (found == it->second->end() || found->second->model != model)
    return nullptr;
  return CMGetObjectPath(found->second->instance, nullptr);
}

CMPIInstance* InstanceRegistry::GetCMPIInstance(const CMPIBroker* broker, const CMPIObjectPath* path) {
  Instance* record = GetInstance(broker, path);
  if (!record) {
    TestbedLog(broker, CMPI_SEV_WARNING, "Didn't find instance");
    return nullptr;
  }
  return record->instance;
}

void InstanceRegistry::GetCMPIInstances(const CMPIBroker* broker, const CMPIObjectPath* path,
                                        std::vector<CMPIInstance*>& out) {
  GetCMPIInstances(broker, CMPIUtil::GetClassName(path), out);
}

// Appends to out and leaves earlier entries alone. An unknown class adds nothing and is not an
// error.
void InstanceRegistry::GetCMPIInstances(const CMPIBroker*, std::string className, std::vector<CMPIInstance*>& out) {
  auto it = fClasses.find(NormalizeClassName(className));
  if (it == fClasses.end())
    return;
  // Marks where this call's instances begin, so the sort below does not move entries the caller
  // already had.
  const size_t first = out.size();
  for (const auto& e : *it->second)
    out.push_back(e.second->instance);
  if (out.size() == first)
    return;
  // The first model speaks for the whole class: if it has EnumOrder the instances are sorted by
  // number, otherwise they stay in path order. With 0, 100 and 1 in path order the result is 0, 1,
  // 100.
  InstanceImpl* firstModel = it->second->begin()->second->model;
  if (firstModel->find("EnumOrder") != firstModel->end())
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), CompareInstanceEnumOrder());
}

// Tells whether an association of this class links the service path to the device. The path must
// match the stored ServiceProvided text exactly, and the device is compared by its DeviceID alone,
// not by its class.
bool InstanceRegistry::IsServiceAvailableFor(std::string assocClass, std::string servicePath, std::string deviceId) {
  if (servicePath.empty() || deviceId.empty())
    return false;
  const std::string classKey = NormalizeClassName(assocClass);
  auto it = fClasses.find(classKey);
  if (it == fClasses.end())
    return false;
  auto known = fPairings.find(classKey);
  // The pairs are collected on the first question about a class and reused afterwards. Only
  // registering in that class clears them, so editing a model already registered goes unnoticed
  // here.
  if (known == fPairings.end()) {
    TPairings pairings;
    for (const auto& e : *it->second) {
      InstanceImpl* model = e.second->model;
      InstanceImpl::TPropertyMap::iterator provided = model->find("ServiceProvided");
      InstanceImpl::TPropertyMap::iterator user = model->find("UserOfService");
      // A model lacking either end cannot form a pair and is passed over.
      if (provided == model->end() || user == model->end())
        continue;
      ParseInstanceImpl device;
      std::string text = user->second;
      // For a device path such as X.DeviceID="d1" this yields the key DeviceID with the value d1,
      // and the pair stored is the service path with d1.
      CMPIUtil::ParseObjectPath(text, device);
      InstanceImpl::TPropertyMap::iterator id = device.find("DeviceID");
      if (id != device.end())
        pairings.emplace(provided->second, id->second);
    }
    // Stored only once complete, so an exception in the loop leaves no half-filled index behind.
    known = fPairings.emplace(classKey, std::move(pairings)).first;
  }
  return known->second.count(std::make_pair(servicePath, deviceId)) != 0;
}

// Passes the call to the model registered under the path. Without such a model the status is
// CMPI_RC_ERR_NOT_FOUND and the result is left untouched.
CMPIStatus InstanceRegistry::InvokeMethod(const CMPIBroker* broker, const CMPIContext* context,
                                          const CMPIResult* result, const CMPIObjectPath* path, std::string methodName,
                                          const CMPIArgs* in, CMPIArgs* out) {
  Instance* record = GetInstance(broker, path);
  if (!record) {
    CMPIStatus status = {CMPI_RC_ERR_NOT_FOUND, nullptr};
    return status;
  }
  return record->model->invokeMethod(broker, context, result, path, methodName, in, out);
}

// ---------------------------------------------------------------------------
// CMPIUtil

std::string CMPIUtil::GetClassName(const CMPIObjectPath* path) {
  if (!path)
    return std::string();
  CMPIString* name = CMGetClassName(path, nullptr);
  const char* chars = name ? CMGetCharsPtr(name, nullptr) : nullptr;
  return chars ? chars : std::string();
}

// Gives the plain text form of a path that serves as key throughout the registry: escapes are
// resolved and host and namespace removed. A null path gives an empty string.
std::string CMPIUtil::GetObjectPathString(const CMPIObjectPath* path) {
  if (!path)
    return std::string();
  CMPIString* text = CMObjectPathToString(path, nullptr);
  const char* chars = text ? CMGetCharsPtr(text, nullptr) : nullptr;
  const std::string raw = chars ? chars : "";
  std::string plain;
  plain.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      plain += raw[i];
      continue;
    }
    // Steps on to the character after the backslash; a lone backslash at the end of the text is
    // dropped.
    if (++i >= raw.size())
      break;
    switch (raw[i]) {
    case 'n':
      plain += '\n';
      break;
    case 'r':
      plain += '\r';
      break;
    case 't':
      plain += '\t';
      break;
    // Any other escaped character stands for itself, so an escaped backslash becomes one backslash
    // and an escaped quote a plain quote.
    default:
      plain += raw[i];
      break;
    }
  }
  return StripObjectPath(plain);
}

std::string CMPIUtil::StripObjectPath(std::string text) {
  // The first of these three characters shows whether there is a prefix. In root/x:C.K="a:b" the
  // slash comes first and the text is cut after the first colon. In C.K="a:b" the dot comes first,
  // so the colon inside the value is left alone.
  const size_t special = text.find_first_of("./:");
  if (special == std::string::npos || text[special] == '.')
    return text;
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    return text;
  return text.substr(colon + 1);
}

// Splits a path such as ns:C.A="1",B="2" into the class name C and the entries A = 1 and B = 2.
// Values are expected in double quotes. Parsing stops quietly at the first incomplete key, and the
// entries read up to there stay in the model.
void CMPIUtil::ParseObjectPath(std::string& text, InstanceImpl& model) {
  const std::string path = StripObjectPath(text);
  const size_t dot = path.find('.');
  // Without a dot, substr runs to the end and the whole text is the class name, with no keys to
  // read.
  model.setClassName(path.substr(0, dot));
  if (dot == std::string::npos)
    return;
  size_t pos = dot + 1;
  // Every round moves past a closing quote, so the loop ends within the text.
  while (pos < path.size()) {
    // Skips the comma and blanks left over from the previous pair.
    pos = path.find_first_not_of(", \t", pos);
    if (pos == std::string::npos)
      return;
    const size_t keyEnd = path.find_first_of(" \t=", pos);
    if (keyEnd == std::string::npos)
      return;
    const size_t open = path.find('"', keyEnd);
    if (open == std::string::npos)
      return;
    const size_t close = path.find('"', open + 1);
    if (close == std::string::npos)
      return;
    // Takes the text strictly between the quotes, so an empty value "" is stored as an empty
    // entry. A key that occurs twice keeps its last value.
    model[path.substr(pos, keyEnd - pos)] = path.substr(open + 1, close - open - 1);
    pos = close + 1;
  }
}

// Returns the current time as CIM date-time text, or an empty string when the broker cannot supply
// it. Callers get no other sign of failure.
std::string CMPIUtil::GetDateTimeString(const CMPIBroker* broker) {
  if (!broker)
    return std::string();
  CMPIDateTime* now = CMNewDateTime(broker, nullptr);
  if (!now)
    return std::string();
  CMPIString* text = CMGetStringFormat(now, nullptr);
  const char* chars = text ? CMGetCharsPtr(text, nullptr) : nullptr;
  return chars ? chars : std::string();
}

// Asks the broker for the computer system instances and returns the Name of the first one. Each
// step that fails gives an empty string, which the services then carry as their SystemName.
std::string CMPIUtil::GetSystemName(const CMPIBroker* broker, const CMPIContext* context) {
  if (!broker)
    return std::string();
  CMPIObjectPath* path = CMNewObjectPath(broker, cimNameSpace.c_str(), "QORVEX_ComputerSystem", nullptr);
  if (!path)
    return std::string();
  CMPIEnumeration* systems = CBEnumInstances(broker, context, path, nullptr, nullptr);
  // Tests for an element before CMGetNext is called, so an empty enumeration ends here.
  if (!systems || !CMHasNext(systems, nullptr))
    return std::string();
  CMPIData first = CMGetNext(systems, nullptr);
  if (first.type != CMPI_instance || (first.state & (CMPI_nullValue | CMPI_notFound)) || !first.value.inst)
    return std::string();
  CMPIData name = CMGetProperty(first.value.inst, "Name", nullptr);
  if (name.type != CMPI_string || (name.state & (CMPI_nullValue | CMPI_notFound)) || !name.value.string)
    return std::string();
  const char* chars = CMGetCharsPtr(name.value.string, nullptr);
  return chars ? chars : std::string();
}

} // namespace NQORVTAVIX20
