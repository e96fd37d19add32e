// The difference engine: walks the master's class tree, matches the
// instances of every other container by their path text and records what
// differs.
#include <sstream>
#include <unordered_set>
#include <cimdoc/KeyBindingsCallback.h>
#include "DeltaClass.h"
#include "DiffCharges.h"
#include "DiffEngine.h"
#include <tavixcore/Callbacks.h>
#include <tavixcore/ClassTree.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// Compares container 0 with the later containers, class by class, and hands the differences to the
// delta namespace as records. The constructor first checks that the operating system types agree
// and then reads the rules; compare() walks down from the root's subclasses with a running list of
// property names in effect. For a class with instances, compareClass indexes the master's
// instances by path text, lets TCompareInstances sort each other container's instances into maps
// of extra and changed ones, and marks the unmatched masters as missing. Only once those maps are
// complete does writeRecords turn them into instances. Memory is charged along the way, and a
// refusal thrown at any step ends the comparison.
const char* const kOperatingSystemClass = "QORVEX_OperatingSystem";
const char* const kDateTimeOfCollection = "DateTimeOfCollection";

void LogError(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text); }

std::string Decimal(unsigned int n) {
  std::ostringstream text;
  text << n;
  return text.str();
}

// A compared snapshot as the reports head it.
std::string SnapshotName(size_t k) {
  // Containers are numbered from 0, so k = 2 reads "earlier snapshot 2", the same number that the
  // log lines give as the namespace.
  return k == 0 ? std::string("the current snapshot") : "earlier snapshot " + std::to_string(k);
}

// The property of an instance that the rules name. An instance that lacks
// it cannot be compared; that is a reported failure, never a null pointer.
boost::shared_ptr<ICIMProperty> RequireProperty(const boost::shared_ptr<ICIMInstance>& instance,
                                                const std::string& name) {
  // Throws status not found for an absent property, so callers may use the result without a test
  // of their own.
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return property;
}

// The names of `names` that `cls` declares, in their order.
std::vector<std::string> DeclaredNames(const ICIMClass& cls, const std::vector<std::string>& names) {
  // Holds the class's names in lower case, so the match ignores case while the result keeps the
  // spelling of `names`.
  std::unordered_set<std::string> lowered; // a class may declare hundreds of thousands
  cls.EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> declaration) {
        // A null declaration is passed over; returning true keeps the enumeration going.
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

// Used for names that come out of a snapshot and go into a refusal text; they pass through
// DisplayText first.
std::string QuotedName(const std::string& name) { return "'" + DisplayText(name) + "'"; }

TCIMDiffEngine::TRefusal::~TRefusal() {}

// Never returns: it logs the technical text, then throws the status with the reason meant for the
// reader. Callers depend on that, as they go on to use pointers they have just found to be null.
void TCIMDiffEngine::Refuse(int status, const std::string& logged, const std::string& why) {
  LogError(logged);
  throw TRefusal(status, why);
}

// With fewer than two containers the rules stay unread, which is harmless only because compare()
// makes the same test and stops too. The compared size starts as kNotTold, and Charge treats that
// value as a case of its own.
TCIMDiffEngine::TCIMDiffEngine(boost::shared_ptr<ICIMNamespace> deltaNamespace,
                               std::vector<boost::shared_ptr<ICIMNamespace>>& compareList, std::string specFileName)
    : fDeltaNamespace(deltaNamespace), fCompareList(compareList), fComparedBytes(kNotTold) {
  // One container has nothing to be compared with; none is not a comparison.
  if (fCompareList.size() < 2)
    return;
  // Comes before the rules are read, so snapshots of different systems are refused for that reason
  // even when the rules file could not be read either.
  CheckOperatingSystems();
  fRuleset = ReadSpecFile(specFileName);
}

TCIMDiffEngine::~TCIMDiffEngine() {}

// Called before the memory it stands for is taken, so that a comparison that grows too large stops
// with a reason. A false from the budget is not yet a refusal; the second test decides.
void TCIMDiffEngine::Charge(size_t bytes) {
  if (fBudget.Charge(bytes))
    return;
  // Without a told document size only the overall budget counts. With one, the charge is still
  // accepted as long as the budget finds the total within what those documents allow.
  if (fComparedBytes == kNotTold ? !fBudget.PastBudget() : fBudget.Within(fComparedBytes))
    return;
  // The closing words about the documents are added only when the overall budget still holds and
  // the documents' size was the limit that was passed.
  const std::string why = "the comparison holds more than a snapshot may: with the snapshots it compares it passes " +
                          fBudget.Passed(fComparedBytes) +
                          (fBudget.PastBudget() ? std::string() : " of their documents");
  Refuse(TTAVIXStatusCode::eStatusOutOfMemory, "TCIMDiffEngine: " + why, why);
}

// Takes OSType from the first QORVEX_OperatingSystem instance of each container and holds it
// against container 0. If container 0 says 5 and container 2 says 7, the refusal names earlier
// snapshot 2, "OSType 7, not 5".
void TCIMDiffEngine::CheckOperatingSystems() {
  unsigned short masterType = 0;
  for (size_t k = 0; k < fCompareList.size(); ++k) {
    unsigned short osType = 0;
    // A missing class, no instance, a missing property and a failed read all end in the one
    // handler below, so each gives the same refusal. The mismatch is raised outside this block and
    // therefore keeps its own status.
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
      Refuse(TTAVIXStatusCode::eStatusFailed, "TCIMDiffEngine: Failed to get all properties to check Schema match\n",
             SnapshotName(k) + " says of no operating system which it is (" + kOperatingSystemClass + ".OSType)");
    }
    // Container 0 is read first, so masterType is set before any other container is held against
    // it.
    if (k == 0) {
      masterType = osType;
    } else if (osType != masterType) {
      Refuse(TTAVIXStatusCode::eStatusSchemaMismatch, "TCIMDiffEngine: These containers being compared are not equal\n",
             SnapshotName(k) + " is of another operating system (OSType " + Decimal(osType) + ", not " +
                 Decimal(masterType) + ")");
    }
  }
}

void TCIMDiffEngine::compare() {
  // One container has nothing to be compared with.
  if (fCompareList.size() < 2)
    return;
  // Collects the starting classes first, then walks each one's tree separately; the root class
  // itself is not passed on.
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  fCompareList[0]->GetRootClass()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(classes), false, TContextMap());
  for (const boost::shared_ptr<ICIMClass>& cls : classes)
    compare(cls);
}

void TCIMDiffEngine::compare(boost::shared_ptr<ICIMClass> cls) {
  // Each class's names are its superclass's and its own, built once and
  // passed down the walk: a class below thousands of declarations costs
  // the few it declares, not all it inherits.
  TNamesInEffect names;
  // Start has to finish with the raw pointer before it returns: the shared pointer it comes from
  // is a temporary that lives only to the end of this statement. A root class has no superclass
  // and starts with an empty list.
  names.Start(cls->IsRootClass(TContextMap()) ? nullptr : cls->GetSuperClass(TContextMap()).get());
  // Enter must run before compareClass, which reads the names, and Leave once the class's subtree
  // is done. Without that pairing a class would see names declared by its siblings.
  WalkClassTree(
      {cls},
      [&](const boost::shared_ptr<ICIMClass>& each) {
        names.Enter(*each);
        compareClass(each, names);
        return true;
      },
      [&](const boost::shared_ptr<ICIMClass>&) { names.Leave(); });
}

// Ends in one of three ways: no container has an instance and nothing is recorded, the class is
// compared, or the rules leave nothing to compare and only the record of what was left out is
// made.
void TCIMDiffEngine::compareClass(const boost::shared_ptr<ICIMClass>& cls, const TNamesInEffect& names) {
  const std::string className = cls->GetName(TContextMap());
  boost::shared_ptr<TDiffClassRules> rules = fRuleset.getClassRules(className);
  // Decided from counts before any list is built, so a class without instances costs little.
  const bool compared = comparesAny(*rules, names);

  // The instances of the class, and whether any container has one: only
  // then are its names looked at.
  std::vector<boost::shared_ptr<ICIMInstance>> masterInstances;
  // The master's instances are loaded only when they will be compared; otherwise the probe below
  // settles whether one exists.
  if (compared)
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(masterInstances), false, TContextMap());
  std::vector<boost::shared_ptr<ICIMClass>> others(fCompareList.size());
  bool anyInstances = !masterInstances.empty();
  // Returning false stops the enumeration at the first instance, as one is enough to answer the
  // question.
  auto seen = [&anyInstances](boost::shared_ptr<ICIMInstance>) {
    anyInstances = true;
    return false;
  };
  // For a compared class the loaded vector has already given the answer, so the master is probed
  // only when it was not loaded.
  if (!anyInstances && !compared)
    cls->EnumerateInstances(seen, false, TContextMap());
  // A class to be compared must exist in each other container, even if no instance turns up
  // anywhere. For a class that is not compared, absence is fine and the lookup simply leaves its
  // entry empty.
  for (unsigned int k = 1; k < fCompareList.size(); ++k) {
    boost::shared_ptr<ICIMClass>& other = others[k];
    if (compared) {
      // A not-found exception is swallowed so that it and an empty pointer both reach the schema
      // refusal below; any other status passes through unchanged.
      try {
        other = fCompareList[k]->GetClass(className, TContextMap());
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
          throw;
      }
      if (!other)
        Refuse(TTAVIXStatusCode::eStatusSchemaMismatch,
               "TCIMDiffEngine: Schema do not match. (Couldn't find class " + className + " in namespace " +
                   Decimal(k) + ")\n",
               SnapshotName(k) + " has no class " + QuotedName(className));
    } else {
      other = fCompareList[k]->LookupClass(className, TContextMap());
    }
    if (other && !anyInstances)
      other->EnumerateInstances(seen, false, TContextMap());
  }
  if (!anyInstances)
    return;

  std::vector<std::string> propertyNames = buildPropList(*rules, names.Names());
  if (compared) {
    // Keyed by path text without the excluded keys, which is what lets an instance be recognised
    // in another container.
    std::map<std::string, TMasterInstance> masterMap;
    buildInstanceMap(rules, masterInstances, masterMap);
    // Swapping with an empty vector gives its storage back at once, where clear() would keep it.
    // The instances live on through masterMap.
    std::vector<boost::shared_ptr<ICIMInstance>>().swap(masterInstances);
    TIndexMap onlyInMaster;
    TOutsideMap notInMaster;
    TChangedMap changed;
    TDifferingMap differing;

    for (unsigned int k = 1; k < fCompareList.size(); ++k) {
      // A property the rules take in only because they take in every one
      // is compared with the snapshots whose class has it: one written
      // before it was recorded is still compared on the rest.
      std::vector<std::string> namesOfK;
      // Narrowed only when the rules include by default. Under an exclude default the names were
      // asked for one by one, and a class that lacks one is refused in compare. With no master
      // instance no property gets compared, so the list is not needed.
      if (rules->fDefault == INCLUDE && !masterMap.empty())
        namesOfK = DeclaredNames(*others[k], propertyNames);
      // Holds pointers to the maps of this call, so what it finds lands there even if the
      // enumeration works on a copy of it. It must not outlive this round of the loop.
      TCompareInstances matcher;
      matcher.fEngine = this;
      matcher.fRules = rules;
      matcher.fMasterInstances = &masterMap;
      matcher.fNotInMaster = &notInMaster;
      matcher.fChanged = &changed;
      matcher.fDiffering = &differing;
      matcher.fIndex = k;
      matcher.fPropertyNames = rules->fDefault == INCLUDE ? &namesOfK : &propertyNames;
      others[k]->EnumerateInstances(matcher, false, TContextMap());
      // Runs after container k has been read in full: a master still unmatched is missing there.
      // The flag is cleared for the next container, so an instance found in container 1 but not in
      // 2 ends with the index list {2}.
      for (std::pair<const std::string, TMasterInstance>& entry : masterMap) {
        if (entry.second.fMatched) {
          entry.second.fMatched = false;
        } else {
          std::vector<int>& indices = onlyInMaster[entry.first];
          // The first container pays for the entry and its future record, later ones for an index
          // only. A path of 100 bytes costs 100 + 128 + 2560 + 8 = 2796 bytes the first time and 8
          // for each further container.
          Charge((indices.empty() ? entry.first.size() + kEntryBytes + kDifferenceBytes : 0) + kIndexBytes);
          indices.push_back(static_cast<int>(k));
        }
      }
    }
    // A class without differences gets no class record.
    if (!onlyInMaster.empty() || !notInMaster.empty() || !changed.empty())
      writeRecords(className, *rules, masterMap, onlyInMaster, notInMaster, changed, differing);
  }
  // So that a reader who finds no difference can tell where none was looked for.
  createUncomparedRecord(cls, className, rules, compared ? propertyNames : std::vector<std::string>());
}

// Works in a fixed order: path texts, then the class record, then the difference records that
// refer to both. The records' own cost was charged when the differences were found, so only names,
// aliases and the class record are charged here.
void TCIMDiffEngine::writeRecords(const std::string& className, const TDiffClassRules& rules,
                                  std::map<std::string, TMasterInstance>& masterMap, const TIndexMap& onlyInMaster,
                                  TOutsideMap& notInMaster, const TChangedMap& changed,
                                  const TDifferingMap& differing) {
  // Each instance's path text is made once, however many records name it:
  // its records, the associations' references to them and its aliases
  // share the one value.
  auto name = [&](const std::string& path) {
    Charge(kInstanceNameBytes + path.size());
    return TCIMValue::StoredString(path);
  };
  // Only masters that will appear in a record get a name; for the others fName stays as it was
  // constructed, and nothing below reads it.
  for (std::pair<const std::string, TMasterInstance>& entry : masterMap)
    if (onlyInMaster.count(entry.first) || changed.count(entry.first))
      entry.second.fName = name(entry.first);
  for (std::pair<const std::string, TOutside>& entry : notInMaster)
    entry.second.fName = name(entry.first);

  // Asked without "nsIndex", so the class comes from the result namespace and not from a compared
  // container.
  boost::shared_ptr<ICIMClass> recordClass = fDeltaNamespace->GetClass("QORVEX_DeltaClass", TContextMap());
  if (!recordClass)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  Charge(kClassRecordBytes + className.size());
  // The class name is set before the record joins the namespace, and the record joins before
  // createCIMDiff is given it for the first time.
  boost::shared_ptr<ICIMInstance> classRecord = recordClass->AllocateInstance(TContextMap());
  RequireProperty(classRecord, "ClassName")->SetValue(TCIMValue(className));
  classRecord->AddToNamespace(TContextMap());

  // Files the instance's full reference under its own class name and container k, so that the
  // shortened path of a record can be led back to the real instance.
  auto alias = [&](const TCIMValue& path, const boost::shared_ptr<ICIMInstance>& instance, unsigned int k) {
    Charge(kAliasBytes);
    createObjectPathAlias(instance->GetClass(TContextMap())->GetName(TContextMap()), path,
                          instance->GetReference(TContextMap()), k);
  };
  // The keys of onlyInMaster were taken from masterMap, so the find cannot miss. Aliases are
  // needed only where keys are excluded; elsewhere the path text already carries the full set of
  // keys.
  for (const std::pair<const std::string, std::vector<int>>& entry : onlyInMaster) {
    const TMasterInstance& master = masterMap.find(entry.first)->second;
    if (rules.hasExcludedKeys())
      alias(master.fName, master.fInstance, 0);
    createCIMDiff(classRecord, TDeltaNamespace::eDeltaMissing, master.fName, "", entry.second);
  }
  // fInstances and fIndices are filled side by side, so entry i of one belongs to entry i of the
  // other. Each instance gets its alias, but they share a single record.
  for (const std::pair<const std::string, TOutside>& entry : notInMaster) {
    if (rules.hasExcludedKeys())
      for (size_t i = 0; i < entry.second.fInstances.size(); ++i)
        alias(entry.second.fName, entry.second.fInstances[i], static_cast<unsigned int>(entry.second.fIndices[i]));
    createCIMDiff(classRecord, TDeltaNamespace::eDeltaExtra, entry.second.fName, "", entry.second.fIndices);
  }
  // Makes one record per changed property, not per instance: two properties that differ in
  // containers 1 and 2 give two records, each listing both containers.
  for (const std::pair<const std::string, TIndexMap>& entry : changed) {
    const TMasterInstance& master = masterMap.find(entry.first)->second;
    if (rules.hasExcludedKeys()) {
      alias(master.fName, master.fInstance, 0);
      // Filled only under rules with excluded keys. It holds the other containers' instances that
      // differ, and each gets an alias in its own container beside the master's in container 0.
      TDifferingMap::const_iterator others = differing.find(entry.first);
      if (others != differing.end())
        for (const std::pair<unsigned int, boost::shared_ptr<ICIMInstance>>& other : others->second)
          alias(master.fName, other.second, other.first);
    }
    for (const std::pair<const std::string, std::vector<int>>& property : entry.second)
      createCIMDiff(classRecord, TDeltaNamespace::eDeltaChanged, master.fName, property.first, property.second);
  }
}

// Called for each instance of container fIndex. An unknown path goes to fNotInMaster, a known one
// is marked as matched and compared; true is returned either way so that the enumeration goes on.
bool TCIMDiffEngine::TCompareInstances::operator()(boost::shared_ptr<ICIMInstance> instance) {
  const std::string path = fEngine->buildPath(fRules, instance);
  std::map<std::string, TMasterInstance>::iterator master = fMasterInstances->find(path);
  if (master == fMasterInstances->end()) {
    // One entry serves all containers that hold the path: an instance found only in containers 1
    // and 3 has the indices {1, 3} and is charged once for its record and twice for an index.
    TOutsideMap::iterator outside = fNotInMaster->find(path);
    if (outside == fNotInMaster->end()) {
      fEngine->Charge(path.size() + kEntryBytes + kDifferenceBytes);
      outside = fNotInMaster->emplace(path, TOutside()).first;
    }
    fEngine->Charge(kIndexBytes);
    outside->second.fIndices.push_back(static_cast<int>(fIndex));
    outside->second.fInstances.push_back(instance);
  } else {
    // Set whether or not a property differs, since it only says that the instance exists in this
    // container. In the condition below the comparison has to stand first: it fills fChanged, and
    // behind the test for excluded keys it would be skipped whenever there are none.
    master->second.fMatched = true;
    // An instance matched by a path that leaves keys out is found again by
    // an alias, which is made only for the records.
    if (fEngine->compare(fRules, master->second.fInstance, instance, path, *fPropertyNames, *fChanged, fIndex) &&
        fRules->hasExcludedKeys()) {
      TDifferingMap::iterator others = fDiffering->find(path);
      if (others == fDiffering->end()) {
        fEngine->Charge(path.size() + kEntryBytes);
        others = fDiffering->emplace(path, TDifferingMap::mapped_type()).first;
      }
      // Keeps the instance itself, because writeRecords needs its full reference after the
      // enumeration has ended.
      others->second.emplace_back(fIndex, instance);
    }
  }
  return true;
}

// Adds `index` to the entry of each property whose value differs and returns whether there was
// one. No entry is made for an instance without differences, so being present in `changed` means
// that a record is due.
bool TCIMDiffEngine::compare(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> master,
                             boost::shared_ptr<ICIMInstance> other, std::string path,
                             std::vector<std::string>& propertyNames, TChangedMap& changed, unsigned int index) {
  TIndexMap* differing = nullptr; // this path's entry, once one property differs
  for (const std::string& name : propertyNames) {
    boost::shared_ptr<ICIMProperty> masterProperty = master->GetProperty(name, TContextMap());
    boost::shared_ptr<ICIMProperty> otherProperty = other->GetProperty(name, TContextMap());
    if (!masterProperty || !otherProperty) {
      // Snapshots of different schema versions: the rules name a property
      // that one side's class does not have.
      const std::string className = master->GetClass(TContextMap())->GetName(TContextMap());
      // Names the container at fault: this one if the master has the property, otherwise 0, also
      // when both lack it.
      const unsigned int lacking = masterProperty ? index : 0;
      Refuse(TTAVIXStatusCode::eStatusSchemaMismatch,
             "TCIMDiffEngine: Schema do not match. (Couldn't find property " + name + " of class " + className +
                 " in namespace " + Decimal(lacking) + ")\n",
             SnapshotName(lacking) + " has no property " + QuotedName(name) + " of class " + QuotedName(className));
    }
    const TCIMValue& masterValue = masterProperty->GetValue();
    const TCIMValue& otherValue = otherProperty->GetValue();
    bool differs;
    // References are compared by path text less the excluded keys, so two that differ only in such
    // a key count as equal. Null is settled first, as it has no path: two nulls are equal, and a
    // null against a reference differs.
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
      // The map entry is looked up at the first difference only. The pointer stays good
      // afterwards, because inserting into a std::map does not move its other entries.
      if (!differing) {
        TChangedMap::iterator entry = changed.find(path);
        if (entry == changed.end()) {
          Charge(path.size() + kEntryBytes);
          entry = changed.emplace(path, TIndexMap()).first;
        }
        differing = &entry->second;
      }
      // An empty list means this property differs for the first time on this path, so the record
      // is charged now. A name of 10 bytes costs 10 + 128 + 2560 + 8 = 2706 bytes, and each
      // further container 8.
      std::vector<int>& indices = (*differing)[name];
      // A record's worth: what the records of this property will cost.
      Charge((indices.empty() ? name.size() + kEntryBytes + kDifferenceBytes : 0) + kIndexBytes);
      indices.push_back(static_cast<int>(index));
      // With exactly two containers there is a single earlier value, which is put on the master's
      // own property. With more, the record only lists the containers that differ.
      if (fCompareList.size() == 2) {
        Charge(kOldValueBytes);
        masterProperty->SetOldValue(otherValue);
      }
    }
  }
  return differing != nullptr;
}

// Under an exclude default the names come from the rules alone, so the class is not enumerated.
std::vector<std::string> TCIMDiffEngine::buildPropList(boost::shared_ptr<TDiffClassRules> rules,
                                                       boost::shared_ptr<ICIMClass> cls) {
  std::vector<std::string> declared;
  if (rules->fDefault != EXCLUDE)
    cls->EnumeratePropertyDecls(
        [&declared](boost::shared_ptr<ICIMPropertyDecl> declaration) {
          declared.push_back(declaration->GetName(TContextMap()));
          return true;
        },
        TContextMap());
  return buildPropList(*rules, declared);
}

std::vector<std::string> TCIMDiffEngine::buildPropList(const TDiffClassRules& rules,
                                                       const std::vector<std::string>& declared) {
  // Under an exclude default the result is what the rules include, in the map's order and not
  // checked against the class. Otherwise it is the declared names less the excluded ones and
  // DateTimeOfCollection: A, B and DateTimeOfCollection with B excluded give A. Rule names are
  // matched with their case.
  std::vector<std::string> names;
  if (rules.fDefault == EXCLUDE) {
    for (const std::pair<const std::string, propType>& entry : rules.fProperties)
      if (entry.second == INCLUDE)
        names.push_back(entry.first);
    return names;
  }
  for (const std::string& name : declared) {
    if (name == kDateTimeOfCollection)
      continue;
    std::map<std::string, propType>::const_iterator rule = rules.fProperties.find(name);
    if (rule != rules.fProperties.end() && rule->second == EXCLUDE)
      continue;
    names.push_back(name);
  }
  return names;
}

// Must agree with buildPropList on whether the list would be empty; a change to what that leaves
// out belongs here as well.
bool TCIMDiffEngine::comparesAny(const TDiffClassRules& rules, const TNamesInEffect& names) const {
  if (rules.fDefault == EXCLUDE) {
    for (const std::pair<const std::string, propType>& entry : rules.fProperties)
      if (entry.second == INCLUDE)
        return true;
    return false;
  }
  // The declared names less those the rules leave out, counted rather than
  // listed: a class of thousands of declarations without an instance is
  // not compared name by name. Each name left out is declared once at
  // most, as it is written.
  size_t leftOut = 0;
  // Find ignores case but the rules do not, so the spelling is checked again. A rule for "name"
  // leaves a declared "Name" in, and it must not be counted as left out.
  auto declaredAsWritten = [&names](const std::string& name) {
    const size_t at = names.Find(name);
    return at != std::string::npos && names.Names()[at] == name;
  };
  if (declaredAsWritten(kDateTimeOfCollection))
    ++leftOut;
  // DateTimeOfCollection was counted above and is skipped here. Counted twice, a class declaring X
  // and DateTimeOfCollection with a rule excluding the latter would give 2 > 2 and be passed over,
  // although X is to be compared.
  for (const std::pair<const std::string, propType>& entry : rules.fProperties)
    if (entry.second == EXCLUDE && entry.first != kDateTimeOfCollection && declaredAsWritten(entry.first))
      ++leftOut;
  return names.Names().size() > leftOut;
}

// Drops what an earlier walk left and takes in the names of `cls`; of names equal but for case the
// first one stays. A null class leaves the list empty.
void TCIMDiffEngine::TNamesInEffect::Start(const ICIMClass* cls) {
  fNames.clear();
  fByName.clear();
  fUndo.clear();
  if (cls)
    cls->EnumeratePropertyDecls(
        [this](boost::shared_ptr<ICIMPropertyDecl> declaration) {
          const std::string& name = declaration->GetName(TContextMap());
          if (fByName.emplace(LowerCase(name), fNames.size()).second)
            fNames.push_back(name);
          return true;
        },
        TContextMap());
}

// Adds the class's own declarations and notes how to take them back. With A and B in effect, a
// class declaring b and C gives A, b, C and the note "2 names before, place 1 was B".
void TCIMDiffEngine::TNamesInEffect::Enter(const ICIMClass& cls) {
  TUndo undo;
  undo.fAppended = fNames.size();
  cls.EnumerateOwnPropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> declaration) {
        const std::string& name = declaration->GetName(TContextMap());
        // The stored position is the size before the append, which is the place the name takes if
        // it is new. If it is already known the emplace changes nothing and returns the existing
        // entry.
        std::pair<std::unordered_map<std::string, size_t>::iterator, bool> added =
            fByName.emplace(LowerCase(name), fNames.size());
        if (added.second) {
          fNames.push_back(name);
        } else {
          // An override keeps the place of what it overrides.
          undo.fReplaced.emplace_back(added.first->second, fNames[added.first->second]);
          fNames[added.first->second] = name;
        }
        return true;
      },
      TContextMap());
  fUndo.push_back(std::move(undo));
}

// Takes back the latest Enter, so calls must nest as the walk does. Without an open Enter it does
// nothing.
void TCIMDiffEngine::TNamesInEffect::Leave() {
  if (fUndo.empty())
    return;
  const TUndo& undo = fUndo.back();
  // Has to come before the resize, since the appended names are needed to find their entries in
  // fByName.
  for (size_t i = undo.fAppended; i < fNames.size(); ++i)
    fByName.erase(LowerCase(fNames[i]));
  fNames.resize(undo.fAppended);
  // Goes backwards so that a place replaced more than once ends with its oldest name. The
  // lower-case keys need no repair, as an override differs from the old name only in case.
  for (size_t i = undo.fReplaced.size(); i-- > 0;)
    fNames[undo.fReplaced[i].first] = undo.fReplaced[i].second;
  fUndo.pop_back();
}

// Gives the position in Names(), or npos for a name not in effect.
size_t TCIMDiffEngine::TNamesInEffect::Find(const std::string& name) const {
  std::unordered_map<std::string, size_t>::const_iterator found = fByName.find(LowerCase(name));
  return found == fByName.end() ? std::string::npos : found->second;
}

std::string TCIMDiffEngine::buildPath(boost::shared_ptr<TDiffClassRules> rules,
                                      boost::shared_ptr<ICIMInstance> instance) {
  // The path is made from the class and the keys that are not excluded, with no namespace, so that
  // equal instances of two containers give the same text. A key without a property on the instance
  // ends in status not found.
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

// The rules are those of the class being compared, not of the class the reference points to.
// Without excluded keys the reference's own path is used as it is.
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

// Expects the rules that TCompareInstances will use, since both sides must shorten their paths
// alike to meet. The path's size is charged before the text is moved into the map.
void TCIMDiffEngine::buildInstanceMap(boost::shared_ptr<TDiffClassRules> rules,
                                      std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                                      std::map<std::string, TMasterInstance>& masterMap) {
  for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
    TMasterInstance entry;
    entry.fInstance = instance;
    entry.fMatched = false;
    std::string path = buildPath(rules, instance);
    Charge(path.size() + kEntryBytes);
    // insert leaves an existing entry alone, so of two master instances whose shortened paths are
    // equal the first one stays.
    masterMap.insert(std::make_pair(std::move(path), std::move(entry)));
  }
}

} // namespace NQORVTAVIX20
