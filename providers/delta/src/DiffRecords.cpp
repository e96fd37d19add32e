// The difference records in the delta namespace's result namespace, the
// records of what the rules leave out, and the object-path aliases that
// lead a reader from a record's path text to the instance in each compared
// snapshot.
#include <unordered_set>
#include "DeltaClass.h"
#include "DiffCharges.h"
#include "DiffEngine.h"
#include <tavixcore/Callbacks.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// The record classes come from a data file; one that lacks a class or a
// property fails the comparison rather than being written half.
boost::shared_ptr<ICIMClass> RecordClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(name, TContextMap());
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

void SetRecordProperty(const boost::shared_ptr<ICIMInstance>& record, const std::string& name, const TCIMValue& value) {
  boost::shared_ptr<ICIMProperty> property = record->GetProperty(name, TContextMap());
  if (!property)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  property->SetValue(value);
}

} // namespace

void TCIMDiffEngine::createCIMDiff(boost::shared_ptr<ICIMInstance> classRecord, TDeltaNamespace::EDeltaType type,
                                   const TCIMValue& instanceName, std::string propertyName,
                                   std::vector<int> containerIndices) {
  boost::shared_ptr<ICIMInstance> delta = RecordClass(fDeltaNamespace, "QORVEX_Delta")->AllocateInstance(TContextMap());
  SetRecordProperty(delta, "Type", TCIMValue(static_cast<unsigned char>(type)));
  SetRecordProperty(delta, "InstanceName", instanceName);
  SetRecordProperty(delta, "Property", TCIMValue(propertyName));
  std::vector<TCIMValue> indices;
  indices.reserve(containerIndices.size());
  for (int index : containerIndices)
    indices.push_back(TCIMValue(static_cast<unsigned short>(index)));
  SetRecordProperty(delta, "NamespaceIndices",
                    TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint16 | TCIMValue::TCIMType::eArrayFlag),
                              static_cast<unsigned int>(indices.size()), indices));
  delta->AddToNamespace(TContextMap());

  boost::shared_ptr<ICIMInstance> association =
      RecordClass(fDeltaNamespace, "QORVEX_DeltaClassAssocToDelta")->AllocateInstance(TContextMap());
  SetRecordProperty(association, "Class", TCIMValue(classRecord->GetReference(TContextMap())));
  SetRecordProperty(association, "Delta", TCIMValue(delta->GetReference(TContextMap())));
  association->AddToNamespace(TContextMap());
}

void TCIMDiffEngine::createUncomparedRecord(boost::shared_ptr<ICIMClass> cls, const std::string& className,
                                            boost::shared_ptr<TDiffClassRules> rules,
                                            const std::vector<std::string>& propertyNames) {
  // Any snapshot's instances count: those of a live run's log reach its
  // snapshot only after the comparison, while the earlier ones hold theirs.
  bool hasInstances = false;
  auto seen = [&hasInstances](boost::shared_ptr<ICIMInstance>) {
    hasInstances = true;
    return false;
  };
  cls->EnumerateInstances(seen, false, TContextMap());
  for (size_t k = 1; !hasInstances && k < fCompareList.size(); ++k) {
    boost::shared_ptr<ICIMClass> other = fCompareList[k]->LookupClass(className, TContextMap());
    if (other)
      other->EnumerateInstances(seen, false, TContextMap());
  }
  if (!hasInstances)
    return;
  const bool classCompared = !propertyNames.empty();
  // A key that the instances are matched by is compared too: an instance
  // whose key differs is one that vanished and one that appeared.
  std::vector<const std::string*> keys;
  if (classCompared)
    cls->EnumerateKeyNames(TAddKeyNamesToVectorCallback(keys), TContextMap());
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> declarations;
  cls->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(declarations), TContextMap());
  // The rules name properties as the instances are asked for them:
  // without regard to case.
  std::unordered_set<std::string> listed;
  for (const std::string& name : propertyNames)
    listed.insert(LowerCase(name));
  std::vector<TCIMValue> leftOut;
  for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
    const std::string& name = declaration->GetName(TContextMap());
    bool compared = listed.count(LowerCase(name)) != 0;
    for (const std::string* key : keys)
      if (!compared && key && *key == name && !rules->isKeyExcluded(name))
        compared = true;
    if (!compared)
      leftOut.push_back(TCIMValue(name));
  }
  if (leftOut.empty())
    return;
  size_t bytes = kUncomparedBytes + className.size();
  for (const TCIMValue& name : leftOut)
    bytes += sizeof(TCIMValue) + name.ToString(10).size();
  Charge(bytes);
  boost::shared_ptr<ICIMInstance> record =
      RecordClass(fDeltaNamespace, "QORVEX_DeltaUncompared")->AllocateInstance(TContextMap());
  SetRecordProperty(record, "ClassName", TCIMValue(className));
  SetRecordProperty(record, "Compared", TCIMValue(classCompared));
  SetRecordProperty(record, "Properties",
                    TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag),
                              static_cast<unsigned int>(leftOut.size()), leftOut));
  record->AddToNamespace(TContextMap());
}

void TCIMDiffEngine::createObjectPathAlias(std::string className, const TCIMValue& path, const TCIMReference& reference,
                                           unsigned int nsIndex) {
  TContextMap context;
  context["nsIndex"] = TCIMValue(static_cast<unsigned short>(nsIndex));
  boost::shared_ptr<TDeltaClass> view =
      boost::dynamic_pointer_cast<TDeltaClass>(fDeltaNamespace->GetClass(className, context));
  // A snapshot class that shares its name with a class of the delta class
  // file is served from the result namespace and cannot carry aliases.
  if (!view)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  view->AddObjectPathAlias(path, reference);
}

} // namespace NQORVTAVIX20
