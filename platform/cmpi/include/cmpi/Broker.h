#pragma once
// TCMPIBroker: an in-process CMPI broker over a repository namespace that
// holds the schema (libcmpibroker). It makes the encapsulated objects the
// providers use, loads provider libraries and calls their factories, and
// converts between CMPI data and the object model.
//
// What a provider sees:
//  - CMNewInstance gives an instance holding every property its class
//    declares (inherited ones too) as a null of the declared type; key
//    properties are those with the `Key` qualifier; property names match
//    without regard to case. An undeclared name reads as type 0 with rc 12
//    and cannot be set (rc 12). CMSetProperty converts the value to the
//    declared type or refuses it (rc 4); a NULL ref, datetime or string is
//    stored as a null value.
//  - CMNewArray drops the CMPI_ARRAY bit of the type it is given; the
//    elements start null.
//  - CMNewDateTime is TOSSpecific::GetLocalTime() (microseconds included;
//    TOSSpecific::FixLocalTime fixes it). CMNewDateTimeFromChars takes only a
//    valid 25-character CIM text, otherwise NULL with rc 4.
//  - CMClassPathIsA walks the schema's superclasses, names compared without
//    regard to case.
//  - CMLogMessage writes to the core logger: severity 4 at Debug, 3 at
//    Warning, 2 at Status, 1 at Error.
//  - CBEnumInstances asks the owner's up-call function and never gives NULL
//    (an empty enumeration when there is no up-call or it fails).
//  - Every CMPIStatus* handed in is filled, on success too.
//  - Objects are made in the arena of the current request (TRequest) and go
//    when the outermost request ends; clones (CMClone) live until the broker
//    goes or they are released. Results (CMReturnInstance ...) are copies.
//  - CMObjectPathToString gives the canonical text
//        //<host>/<namespace>:<Class>.<K1>="<v1>",<K2>="<v2>"
//    keys sorted by name without regard to case; every value quoted with "
//    and \ escaped by a \; numbers in decimal, booleans TRUE or FALSE,
//    date-times as their 25-character text, a reference value as its own
//    canonical text. Without a host the "//<host>/" part is left out, and
//    without a namespace too the "<namespace>:" part.
//  - New object paths carry the host DefaultHostName().
//
// One request at a time: the broker takes no lock.
#include <cmpi/Export.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <cmpi/Cmpi.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class CMPI_EXPORT TCMPIBroker {
public:
  // What one provider library gives after its factories ran.
  struct TProvider {
    std::string path;
    std::string name; // the file's stem without "lib": "streamercheck"
    void* handle;
    CMPIInstanceMI* instanceMI;
    CMPIMethodMI* methodMI;
    CMPIAssociationMI* associationMI;
  };

  // What a provider handed to a result, in order of arrival.
  struct TResultContents {
    std::vector<CMPIInstance*> instances;
    std::vector<CMPIObjectPath*> objectPaths;
    std::vector<CMPIData> data;
    unsigned int doneCount = 0;
  };

  // The owner's answer to CBEnumInstances: instances (made by this broker)
  // of the class the path names. May throw; the provider then sees an
  // empty enumeration with rc 1.
  typedef boost::function<void(const CMPIContext* context, const CMPIObjectPath* path, std::vector<CMPIInstance*>& out)>
      TUpcall;

  // Keeps the arena of the requests made while it lives. Requests nest:
  // only the outermost one frees what was made inside it.
  class CMPI_EXPORT TRequest {
  public:
    explicit TRequest(TCMPIBroker& broker);
    ~TRequest();
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

  private:
    TCMPIBroker& fBroker;
  };

  explicit TCMPIBroker(boost::shared_ptr<ICIMNamespace> schema);
  ~TCMPIBroker();
  TCMPIBroker(const TCMPIBroker&) = delete;
  TCMPIBroker& operator=(const TCMPIBroker&) = delete;

  const CMPIBroker* GetBroker() const;
  boost::shared_ptr<ICIMNamespace> GetSchema() const;
  void SetSchema(boost::shared_ptr<ICIMNamespace> schema);
  void SetUpcall(const TUpcall& upcall);
  TUpcall GetUpcall() const;

  // Loads a provider library (dlopen, RTLD_NOW | RTLD_LOCAL) and calls its
  // three factories <name>_Create_InstanceMI, _MethodMI and _AssociationMI
  // with this broker and `context`. A library that cannot be opened or
  // lacks a factory throws TTAVIXException 3; the core log names the
  // library and the symbol. The library stays loaded.
  TProvider LoadProvider(const std::string& path, const CMPIContext* context);

  // Request objects for calling a provider.
  CMPIContext* NewContext();
  CMPIResult* NewResult();
  // The contents of a result this broker made; null for any other.
  static const TResultContents* GetResultContents(const CMPIResult* result);

  // ---- Conversions between CMPI data and the object model ---------------

  // An instance with the model instance's class, properties and keys as the
  // model declares them, its path in `nameSpace` on DefaultHostName().
  CMPIInstance* NewInstance(ICIMInstance& instance, const std::string& nameSpace);
  // A path for a reference in `nameSpace`; keys take the names and types
  // the schema declares for them when the schema knows the class.
  CMPIObjectPath* NewObjectPath(const TCIMReference& reference, const std::string& nameSpace);
  // Arguments from values.
  CMPIArgs* NewArgs(const std::map<std::string, TCIMValue>& values, const std::string& nameSpace);

  // Integers by width, char16 as uint16, date-times through their text,
  // arrays element by element, a reference as an unbound TCIMReference
  // handed to `bind` first when given. A null or not-found datum gives a
  // null value of its type. Throws 3 for what has no model value.
  typedef boost::function<void(TCIMReference&)> TBindReference;
  static TCIMValue ToCIMValue(const CMPIData& data, const TBindReference& bind = TBindReference());
  static TCIMReference ToReference(const CMPIObjectPath* path, const TBindReference& bind = TBindReference());
  static TCIMValue::TCIMType ToCIMType(CMPIType type);
  static CMPIType ToCMPIType(const TCIMValue::TCIMType& type);
  static std::string ToText(const CMPIString* string); // "" for NULL

  // The host name of new paths: ObjectPathHostName().
  static std::string DefaultHostName();

  struct TImpl;

private:
  std::unique_ptr<TImpl> fImpl;
};

} // namespace NQORVTAVIX20
