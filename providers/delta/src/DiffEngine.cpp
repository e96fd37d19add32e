// The difference engine: walks the master's class tree, matches the
// instances of every other container by their path text and records what
// differs.
#include <sstream>
#include <unordered_set>
#include <cimdoc/KeyBindingsCallback.h>
#include "DeltaClass.h"
#include "DiffEngine.h"
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

const char* const kOperatingSystemClass = "QORVEX_OperatingSystem";
const char* const kDateTimeOfCollection = "DateTimeOfCollection";

void LogError(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text); }

std::string Decimal(unsigned int n) {
  std::ostringstream text;
  text << n;
  return text.str();
}

// The property of an instance that the rules name. An instance that lacks
// it cannot be compared; that is a reported failure, never a null pointer.
boost::shared_ptr<ICIMProperty> RequireProperty(const boost::shared_ptr<ICIMInstance>& instance,
                                                const std::string& name) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return property;
}

// The names of `names` that `cls` declares, in their order.
std::vector<std::string> DeclaredNames(const ICIMClass& cls, const std::vector<std::string>& names) {
  std::unordered_set<std::string> lowered; // a class may declare hundreds of thousands
  cls.EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> declaration) {
        if (declaration)
          lowered.insert(LowerCase(declaration->GetName(TContextMap())));
        return true;
      },
      TContextMap());
  std::vector<std::string> declared;
  for (const std::string& name : names)
    if (lowered.count(LowerCase(name)))
      declared.push_back(name);
  return declared;
}

} // namespace

TCIMDiffEngine::TCIMDiffEngine(boost::shared_ptr<ICIMNamespace> deltaNamespace,
                               std::vector<boost::shared_ptr<ICIMNamespace>>& compareList, std::string specFileName)
    : fDeltaNamespace(deltaNamespace), fCompareList(compareList) {
  // One container has nothing to be compared with; none is not a comparison.
  if (fCompareList.size() < 2)
    return;
  CheckOperatingSystems();
  fRuleset = ReadSpecFile(specFileName);
}

TCIMDiffEngine::~TCIMDiffEngine() {}

void TCIMDiffEngine::CheckOperatingSystems() {
  unsigned short masterType = 0;
  for (size_t k = 0; k < fCompareList.size(); ++k) {
    unsigned short osType = 0;
    try {
      std::vector<boost::shared_ptr<ICIMInstance>> instances;
      boost::shared_ptr<ICIMClass> cls = fCompareList[k]->GetClass(kOperatingSystemClass, TContextMap());
      if (!cls)
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false, TContextMap());
      if (instances.empty())
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      boost::shared_ptr<ICIMProperty> property = instances[0]->GetProperty("OSType", TContextMap());
      if (!property)
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      osType = static_cast<unsigned short>(property->GetValue());
    } catch (const TTAVIXException&) {
      LogError("TCIMDiffEngine: Failed to get all properties to check Schema match\n");
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    }
    if (k == 0) {
      masterType = osType;
    } else if (osType != masterType) {
      LogError("TCIMDiffEngine: These containers being compared are not equal\n");
      throw TTAVIXException(TTAVIXStatusCode::eStatusSchemaMismatch);
    }
  }
}

void TCIMDiffEngine::compare() {
  if (fCompareList.empty())
    return;
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  fCompareList[0]->GetRootClass()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(classes), false, TContextMap());
  for (const boost::shared_ptr<ICIMClass>& cls : classes)
    compare(cls);
}

void TCIMDiffEngine::compare(boost::shared_ptr<ICIMClass> cls) {
  const std::string className = cls->GetName(TContextMap());
  boost::shared_ptr<TDiffClassRules> rules = fRuleset.getClassRules(className);
  std::vector<std::string> propertyNames = buildPropList(rules, cls);

  if (!propertyNames.empty()) {
    std::vector<boost::shared_ptr<ICIMInstance>> masterInstances;
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(masterInstances), false, TContextMap());
    std::map<std::string, TMasterInstance> masterMap;
    buildInstanceMap(rules, masterInstances, masterMap);
    TIndexMap onlyInMaster;
    TIndexMap notInMaster;
    TChangedMap changed;

    for (unsigned int k = 1; k < fCompareList.size(); ++k) {
      boost::shared_ptr<ICIMClass> other;
      try {
        other = fCompareList[k]->GetClass(className, TContextMap());
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
          throw;
      }
      if (!other) {
        LogError("TCIMDiffEngine: Schema do not match. (Couldn't find class " + className + " in namespace " +
                 Decimal(k) + ")\n");
        throw TTAVIXException(TTAVIXStatusCode::eStatusSchemaMismatch);
      }
      // A property the rules take in only because they take in every one
      // is compared with the snapshots whose class has it: one written
      // before it was recorded is still compared on the rest.
      std::vector<std::string> names =
          rules->fDefault == INCLUDE ? DeclaredNames(*other, propertyNames) : propertyNames;
      TCompareInstances matcher;
      matcher.fEngine = this;
      matcher.fRules = rules;
      matcher.fMasterInstances = &masterMap;
      matcher.fNotInMaster = &notInMaster;
      matcher.fChanged = &changed;
      matcher.fIndex = k;
      matcher.fPropertyNames = &names;
      other->EnumerateInstances(matcher, false, TContextMap());
      for (std::pair<const std::string, TMasterInstance>& entry : masterMap) {
        if (entry.second.fMatched)
          entry.second.fMatched = false;
        else
          onlyInMaster[entry.first].push_back(static_cast<int>(k));
      }
    }

    if (!onlyInMaster.empty() || !notInMaster.empty() || !changed.empty()) {
      boost::shared_ptr<ICIMClass> recordClass = fDeltaNamespace->GetClass("QORVEX_DeltaClass", TContextMap());
      if (!recordClass)
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      boost::shared_ptr<ICIMInstance> classRecord = recordClass->AllocateInstance(TContextMap());
      RequireProperty(classRecord, "ClassName")->SetValue(TCIMValue(className));
      classRecord->AddToNamespace(TContextMap());

      for (const std::pair<const std::string, std::vector<int>>& entry : onlyInMaster) {
        if (rules->hasExcludedKeys())
          createObjectPathAlias(className, entry.first, masterMap[entry.first].fInstance->GetReference(TContextMap()),
                                0);
        createCIMDiff(classRecord, TDeltaNamespace::eDeltaMissing, entry.first, "", entry.second);
      }
      for (const std::pair<const std::string, std::vector<int>>& entry : notInMaster)
        createCIMDiff(classRecord, TDeltaNamespace::eDeltaExtra, entry.first, "", entry.second);
      for (const std::pair<const std::string, TIndexMap>& entry : changed)
        for (const std::pair<const std::string, std::vector<int>>& property : entry.second)
          createCIMDiff(classRecord, TDeltaNamespace::eDeltaChanged, entry.first, property.first, property.second);
    }
  }
  // So that a reader who finds no difference can tell where none was looked for.
  if (fCompareList.size() > 1)
    createUncomparedRecord(cls, className, rules, propertyNames);
  // Given back before the subclasses are compared: a chain of classes
  // would otherwise hold the names of every class above the one compared.
  std::vector<std::string>().swap(propertyNames);

  std::vector<boost::shared_ptr<ICIMClass>> subclasses;
  cls->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subclasses), false, TContextMap());
  for (const boost::shared_ptr<ICIMClass>& subclass : subclasses)
    compare(subclass);
}

bool TCIMDiffEngine::TCompareInstances::operator()(boost::shared_ptr<ICIMInstance> instance) {
  const std::string path = fEngine->buildPath(fRules, instance);
  std::map<std::string, TMasterInstance>::iterator master = fMasterInstances->find(path);
  if (master == fMasterInstances->end()) {
    (*fNotInMaster)[path].push_back(static_cast<int>(fIndex));
    if (fRules->hasExcludedKeys())
      fEngine->createObjectPathAlias(instance->GetClass(TContextMap())->GetName(TContextMap()), path,
                                     instance->GetReference(TContextMap()), fIndex);
  } else {
    master->second.fMatched = true;
    fEngine->compare(fRules, master->second.fInstance, instance, path, *fPropertyNames, *fChanged, fIndex);
  }
  return true;
}

void TCIMDiffEngine::compare(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> master,
                             boost::shared_ptr<ICIMInstance> other, std::string path,
                             std::vector<std::string>& propertyNames, TChangedMap& changed, unsigned int index) {
  bool pairDiffers = false;
  for (const std::string& name : propertyNames) {
    boost::shared_ptr<ICIMProperty> masterProperty = master->GetProperty(name, TContextMap());
    boost::shared_ptr<ICIMProperty> otherProperty = other->GetProperty(name, TContextMap());
    if (!masterProperty || !otherProperty) {
      // Snapshots of different schema versions: the rules name a property
      // that one side's class does not have.
      LogError("TCIMDiffEngine: Schema do not match. (Couldn't find property " + name + " of class " +
               master->GetClass(TContextMap())->GetName(TContextMap()) + " in namespace " +
               Decimal(masterProperty ? index : 0) + ")\n");
      throw TTAVIXException(TTAVIXStatusCode::eStatusSchemaMismatch);
    }
    const TCIMValue& masterValue = masterProperty->GetValue();
    const TCIMValue& otherValue = otherProperty->GetValue();
    bool differs;
    if (masterValue.GetType() == TCIMValue::TCIMType::eReference) {
      if (masterValue.IsNull() || otherValue.IsNull())
        differs = masterValue.IsNull() != otherValue.IsNull();
      else
        differs = buildPath(rules, static_cast<TCIMReference>(otherValue)) !=
                  buildPath(rules, static_cast<TCIMReference>(masterValue));
    } else {
      differs = !(masterValue == otherValue);
    }
    if (differs) {
      changed[path][name].push_back(static_cast<int>(index));
      pairDiffers = true;
      if (fCompareList.size() == 2)
        masterProperty->SetOldValue(otherValue);
    }
  }
  if (pairDiffers && rules->hasExcludedKeys()) {
    const std::string className = master->GetClass(TContextMap())->GetName(TContextMap());
    createObjectPathAlias(className, path, master->GetReference(TContextMap()), 0);
    createObjectPathAlias(className, path, other->GetReference(TContextMap()), index);
  }
}

std::vector<std::string> TCIMDiffEngine::buildPropList(boost::shared_ptr<TDiffClassRules> rules,
                                                       boost::shared_ptr<ICIMClass> cls) {
  std::vector<std::string> names;
  if (rules->fDefault == EXCLUDE) {
    for (const std::pair<const std::string, propType>& entry : rules->fProperties)
      if (entry.second == INCLUDE)
        names.push_back(entry.first);
    return names;
  }
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> declarations;
  cls->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(declarations), TContextMap());
  for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
    const std::string& name = declaration->GetName(TContextMap());
    if (name == kDateTimeOfCollection)
      continue;
    std::map<std::string, propType>::const_iterator rule = rules->fProperties.find(name);
    if (rule != rules->fProperties.end() && rule->second == EXCLUDE)
      continue;
    names.push_back(name);
  }
  return names;
}

std::string TCIMDiffEngine::buildPath(boost::shared_ptr<TDiffClassRules> rules,
                                      boost::shared_ptr<ICIMInstance> instance) {
  boost::shared_ptr<ICIMClass> cls = instance->GetClass(TContextMap());
  std::vector<const std::string*> keyNames;
  cls->EnumerateKeyNames(TAddKeyNamesToVectorCallback(keyNames), TContextMap());
  TCIMReference reference{boost::shared_ptr<ICIMNamespace>(), std::map<std::string, TCIMValue>()};
  reference.SetClass(cls);
  for (const std::string* key : keyNames)
    if (!rules->isKeyExcluded(*key))
      reference.AddKeyValue(*key, RequireProperty(instance, *key)->GetValue());
  return reference.GetPath();
}

std::string TCIMDiffEngine::buildPath(boost::shared_ptr<TDiffClassRules> rules, const TCIMReference& reference) {
  if (!rules->hasExcludedKeys())
    return reference.GetPath();
  // The path text names only the class, so the class's name is all that is
  // taken of it; the reference need not reach its namespace.
  TCIMReference reduced{boost::shared_ptr<ICIMNamespace>(), std::map<std::string, TCIMValue>()};
  reduced.SetClassName(reference.GetClassName());
  std::map<std::string, TCIMValue> bindings;
  reference.EnumerateKeyBindings(
      boost::function<bool(std::pair<std::string, TCIMValue>)>(TAddKeyBindingsToMapCallback(bindings)));
  for (const std::pair<const std::string, TCIMValue>& binding : bindings)
    if (!rules->isKeyExcluded(binding.first))
      reduced.AddKeyValue(binding.first, binding.second);
  return reduced.GetPath();
}

void TCIMDiffEngine::buildInstanceMap(boost::shared_ptr<TDiffClassRules> rules,
                                      std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                                      std::map<std::string, TMasterInstance>& masterMap) {
  for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
    TMasterInstance entry;
    entry.fInstance = instance;
    entry.fMatched = false;
    masterMap.insert(std::make_pair(buildPath(rules, instance), entry));
  }
}

} // namespace NQORVTAVIX20
