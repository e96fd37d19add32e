#pragma once
// The instance model of the diagnostics framework: instances kept as text
// (InstanceImpl), the process-wide registry that serves them to the broker
// (InstanceRegistry), and the text form of object paths (CMPIUtil).
//
// Object path text: the broker's CMObjectPathToString with escapes undone
// and the host and namespace prefix removed, e.g.
//     QORVEX_TapeDiagService.CreationClassName="QORVEX_TapeDiagService",Name="..."
// It is the registry's key and the form in which references are compared:
// case-sensitive, byte for byte. Class names are matched without regard to
// case (NormalizeClassName).
//
// Nothing here takes a lock: the broker calls a provider one request at a
// time.
#include <testbed/Export.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <cmpi/Cmpi.h>

namespace NQORVTAVIX20 {

// A CIM instance as text: the class name, property texts by name (an array
// as its elements joined by commas) and, once registered, its object path
// text. Derived classes fill their fixed properties in init(), which their
// constructors call.
class TESTBED_EXPORT InstanceImpl {
public:
  typedef std::map<std::string, std::string> TPropertyMap;

  InstanceImpl();
  explicit InstanceImpl(std::string className);
  // Copies the properties only: the target keeps its class name and path.
  InstanceImpl(const InstanceImpl& other);
  InstanceImpl& operator=(const InstanceImpl& other);
  virtual ~InstanceImpl();

  // Answers every method with 17 (method not found); services override it.
  virtual CMPIStatus invokeMethod(const CMPIBroker* broker, const CMPIContext* context, const CMPIResult* result,
                                  const CMPIObjectPath* path, std::string methodName, const CMPIArgs* in,
                                  CMPIArgs* out);
  virtual void init() = 0;

  void setClassName(std::string name);
  std::string getClassName() const;
  void setObjectPath(std::string path);
  std::string getObjectPath() const;

  // A missing name is added with an empty value first.
  std::string& operator[](const std::string& name);
  std::string& get(const std::string& name);
  TPropertyMap::iterator find(const std::string& name);
  TPropertyMap::iterator begin();
  TPropertyMap::iterator end();
  TPropertyMap::const_iterator begin() const;
  TPropertyMap::const_iterator end() const;
  // Each property as name, two tabs, value, line end; then a line end.
  void print() const;

private:
  std::string fClassName;
  TPropertyMap fProperties;
  std::string fObjectPath;
};

// The model a path text is parsed into.
class TESTBED_EXPORT ParseInstanceImpl : public InstanceImpl {
public:
  ParseInstanceImpl() {}
  void init() override {}
};

// Orders instances by their uint32 "EnumOrder"; a missing or null one
// counts as 4294967295.
struct TESTBED_EXPORT CompareInstanceEnumOrder {
  bool operator()(CMPIInstance* a, CMPIInstance* b) const;
};

class TESTBED_EXPORT InstanceRegistry {
public:
  struct Instance {
    Instance(InstanceImpl* model, CMPIInstance* instance) : model(model), instance(instance) {}
    InstanceImpl* model;
    CMPIInstance* instance; // a clone, kept for the life of the process
  };

  static InstanceRegistry* Singleton();

  // Builds the CMPI instance of the model (InstanceBuilder in "root/cimv2"),
  // keeps a clone and the model under the class and the path text (a
  // registration under a taken path replaces the earlier one) and records
  // the path text in the model. Takes the model over for good, unless it
  // throws: then the model stays the caller's and nothing is kept.
  void RegisterInstance(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model);
  // As RegisterInstance, except when the built instance's path is taken
  // already: then nothing is kept, the model stays the caller's and the
  // answer is false.
  bool RegisterNewInstance(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model);

  Instance* GetInstance(const CMPIBroker* broker, const CMPIObjectPath* path);
  // The object path of the instance registered for the model; null when
  // the model's instance could not be built or was replaced since.
  CMPIObjectPath* GetObjectPath(const InstanceImpl* model);
  CMPIInstance* GetCMPIInstance(const CMPIBroker* broker, const CMPIObjectPath* path);
  // Appends the instances of the class (the path's class), in path-text
  // order, or by EnumOrder when the class's first record has one.
  void GetCMPIInstances(const CMPIBroker* broker, const CMPIObjectPath* path, std::vector<CMPIInstance*>& out);
  void GetCMPIInstances(const CMPIBroker* broker, std::string className, std::vector<CMPIInstance*>& out);
  // True when an association of `assocClass` ties the service of path text
  // `servicePath` (ServiceProvided) to a device whose key DeviceID (in
  // UserOfService) is `deviceId`: the only devices a test may be run on,
  // since a test opens its device for writing.
  bool IsServiceAvailableFor(std::string assocClass, std::string servicePath, std::string deviceId);
  // 6 when nothing is registered under the path, else the model's answer.
  CMPIStatus InvokeMethod(const CMPIBroker* broker, const CMPIContext* context, const CMPIResult* result,
                          const CMPIObjectPath* path, std::string methodName, const CMPIArgs* in, CMPIArgs* out);

  static std::string NormalizeClassName(std::string className);

private:
  InstanceRegistry() {}
  bool Register(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* model, bool replace);

  typedef std::map<std::string, Instance*> TPathMap;
  std::map<std::string, TPathMap*> fClasses;
  // Models whose instance could not be built: owned, never served.
  std::vector<InstanceImpl*> fUnbuilt;
  // Records a later registration under the same path replaced.
  std::vector<Instance*> fReplaced;
  // Per association class, the service path texts and device ids its
  // associations pair, gathered at the first question after the class last
  // changed: each test asks before it runs, and a walk over every
  // association for each made a run quadratic in the number of devices.
  typedef std::set<std::pair<std::string, std::string>> TPairings;
  std::map<std::string, TPairings> fPairings;
};

class TESTBED_EXPORT CMPIUtil {
public:
  static std::string GetClassName(const CMPIObjectPath* path);
  static std::string GetObjectPathString(const CMPIObjectPath* path);
  static std::string StripObjectPath(std::string text);
  // Class name and one text property per key binding; malformed text ends
  // the parse where it stops making sense.
  static void ParseObjectPath(std::string& text, InstanceImpl& model);
  static std::string GetDateTimeString(const CMPIBroker* broker);
  // "Name" of the first QORVEX_ComputerSystem the broker has; "" when none.
  static std::string GetSystemName(const CMPIBroker* broker, const CMPIContext* context);
};

// Writes to the broker's log with the message id "testbed".
TESTBED_EXPORT void TestbedLog(const CMPIBroker* broker, int severity, const std::string& text);

} // namespace NQORVTAVIX20
