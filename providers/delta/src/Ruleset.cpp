/*
 * Keeps the comparison rules by class name and spreads them down the class tree. Rules enter
 * through addToRuleset, which copies them on the first sight of a name and merges them into an
 * existing entry afterwards, until that entry is explicit. updateRuleset then walks the subclasses
 * and gives each the rules of its direct superclass, so it needs the starting class to be stored
 * first.
 */
#include <iostream>
#include <sstream>
#include "DiffEngine.h"
#include <tavixcore/ClassTree.h>

namespace NQORVTAVIX20 {

std::string TCIMDiffEngine::strPropType(propType type) { return type == INCLUDE ? "INCLUDE" : "EXCLUDE"; }

TCIMDiffEngine::TDiffClassRules::TDiffClassRules() : fDefault(EXCLUDE), fExplicit(false) {}

TCIMDiffEngine::TDiffClassRules::TDiffClassRules(propType defaultType, std::map<std::string, propType> properties,
                                                 std::vector<std::string> excludedKeys)
    : fProperties(properties), fDefault(defaultType), fExplicit(false), fExcludedKeys(excludedKeys) {}

void TCIMDiffEngine::TDiffClassRules::updateRules(boost::shared_ptr<TDiffClassRules> other) {
  fDefault = other->fDefault;
  for (const std::pair<const std::string, propType>& entry : other->fProperties)
    fProperties[entry.first] = entry.second;
}

void TCIMDiffEngine::TDiffClassRules::excludeKeys(std::string list) {
  std::istringstream words(list);
  std::string word;
  while (words >> word)
    fExcludedKeys.push_back(word);
}

// The match is exact, case included: an excluded "Name" leaves "name" in the path.
bool TCIMDiffEngine::TDiffClassRules::isKeyExcluded(const std::string& keyName) const {
  for (const std::string& key : fExcludedKeys)
    if (key == keyName)
      return true;
  return false;
}

boost::shared_ptr<TCIMDiffEngine::TDiffClassRules> TCIMDiffEngine::TRuleset::getClassRules(std::string className) {
  std::map<std::string, boost::shared_ptr<TDiffClassRules>>::iterator it = fRules.find(className);
  if (it != fRules.end())
    return it->second;
  return boost::shared_ptr<TDiffClassRules>(new TDiffClassRules());
}

void TCIMDiffEngine::TRuleset::addToRuleset(std::string className, boost::shared_ptr<TDiffClassRules> rules,
                                            bool isExplicit) {
  std::map<std::string, boost::shared_ptr<TDiffClassRules>>::iterator it = fRules.find(className);
  if (it == fRules.end()) {
    // The copy gives each class an object of its own, so a later merge into a superclass's entry
    // does not leak into its subclasses. fClassName is not carried over; the map key identifies
    // the entry.
    boost::shared_ptr<TDiffClassRules> entry(
        new TDiffClassRules(rules->fDefault, rules->fProperties, rules->fExcludedKeys));
    entry->fExplicit = isExplicit;
    fRules[className] = entry;
    return;
  }
  // An explicit entry is final: neither a superclass handled later nor a second explicit addition
  // changes it. An inherited entry still takes new rules, so a class listed after its superclass
  // overlays what it inherited.
  if (it->second->fExplicit)
    return;
  it->second->updateRules(rules);
  if (isExplicit)
    it->second->fExplicit = true;
}

void TCIMDiffEngine::TRuleset::updateRuleset(std::string className, boost::shared_ptr<ICIMNamespace> schema) {
  // Down the whole subtree, each class after its superclass, whose rules
  // it takes; the names of the classes above the one entered. The class
  // entered is known by the name its rules were added under, which may be
  // spelt in another case than the schema's.
  std::vector<std::string> above;
  WalkClassTree(
      {schema->GetClass(className, TContextMap())},
      [&](const boost::shared_ptr<ICIMClass>& cls) {
        if (above.empty()) {
          above.push_back(className);
          return true;
        }
        const std::string& name = cls->GetName(TContextMap());
        // The superclass's entry exists because it was added on the way down. An explicit subclass
        // keeps its own rules here and passes those on, not the ones from above.
        addToRuleset(name, fRules[above.back()], false);
        above.push_back(name);
        return true;
      },
      [&](const boost::shared_ptr<ICIMClass>&) { above.pop_back(); });
}

void TCIMDiffEngine::TRuleset::print() {
  for (const std::pair<const std::string, boost::shared_ptr<TDiffClassRules>>& entry : fRules) {
    std::cout << entry.first << std::endl;
    std::cout << "\tDefault:\t" << strPropType(entry.second->fDefault) << std::endl;
    for (const std::pair<const std::string, propType>& property : entry.second->fProperties)
      std::cout << "\t" << property.first << "\t" << strPropType(property.second) << std::endl;
    std::cout << std::endl;
  }
}

} // namespace NQORVTAVIX20
