#pragma once
// The comparison itself: rule sets read from the rules file, and the engine
// that matches the instances of every container against the master's and
// records what differs.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "DeltaNamespace.h"

namespace NQORVTAVIX20 {

class TCIMDiffEngine {
public:
  // Any int is a value of it: rules files and callers may hold others.
  enum propType : int { INCLUDE = 0, EXCLUDE = 1 };
  // "INCLUDE" for 0, "EXCLUDE" for any other value.
  static std::string strPropType(propType type);

  // The rules of one class.
  class TDiffClassRules {
  public:
    TDiffClassRules();
    TDiffClassRules(propType defaultType, std::map<std::string, propType> properties,
                    std::vector<std::string> excludedKeys);

    // This object takes the other's default and its property entries
    // (overwriting entries of the same name); name, explicit flag and
    // excluded keys stay.
    void updateRules(boost::shared_ptr<TDiffClassRules> other);
    // Appends the white-space separated names of `list`.
    void excludeKeys(std::string list);
    bool hasExcludedKeys() const { return !fExcludedKeys.empty(); }
    bool isKeyExcluded(const std::string& keyName) const;

    std::string fClassName;
    std::map<std::string, propType> fProperties;
    propType fDefault;
    bool fExplicit;
    std::vector<std::string> fExcludedKeys;
  };

  // Class name -> rules. Copies share the rules objects.
  class TRuleset {
  public:
    // The stored rules, or a fresh default object (nothing compared) that
    // is not stored.
    boost::shared_ptr<TDiffClassRules> getClassRules(std::string className);
    void addToRuleset(std::string className, boost::shared_ptr<TDiffClassRules> rules, bool isExplicit);
    // Passes the rules of `className` down its subclass tree in `schema`,
    // after merging in those of `parentName` when it is not empty.
    void updateRuleset(std::string className, std::string parentName, boost::shared_ptr<ICIMNamespace> schema);
    // Diagnostic listing on standard output.
    void print();

    std::map<std::string, boost::shared_ptr<TDiffClassRules>> fRules;
  };

  // One master instance of the class being compared, by path text.
  struct TMasterInstance {
    boost::shared_ptr<ICIMInstance> fInstance;
    bool fMatched;
  };

  typedef std::map<std::string, std::vector<int>> TIndexMap;
  typedef std::map<std::string, TIndexMap> TChangedMap;

  // Matches the instances of one container against the master map.
  class TCompareInstances {
  public:
    bool operator()(boost::shared_ptr<ICIMInstance> instance);

    TCIMDiffEngine* fEngine;
    boost::shared_ptr<TDiffClassRules> fRules;
    std::map<std::string, TMasterInstance>* fMasterInstances;
    TIndexMap* fNotInMaster;
    TChangedMap* fChanged;
    unsigned int fIndex;
    std::vector<std::string>* fPropertyNames;
  };

  class TDiffSaxReader; // the rules-file parser

  // Checks that the containers hold the same kind of operating system and
  // reads the rules file, unless the list holds a single container.
  TCIMDiffEngine(boost::shared_ptr<ICIMNamespace> deltaNamespace,
                 std::vector<boost::shared_ptr<ICIMNamespace>>& compareList, std::string specFileName);
  ~TCIMDiffEngine();

  void compare();
  void compare(boost::shared_ptr<ICIMClass> cls);
  void compare(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> master,
               boost::shared_ptr<ICIMInstance> other, std::string path, std::vector<std::string>& propertyNames,
               TChangedMap& changed, unsigned int index);

  // Reads and checks the rules file against container 0's schema.
  TRuleset ReadSpecFile(const std::string& path);

  std::vector<std::string> buildPropList(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMClass> cls);
  std::string buildPath(boost::shared_ptr<TDiffClassRules> rules, const TCIMReference& reference);
  std::string buildPath(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> instance);
  void buildInstanceMap(boost::shared_ptr<TDiffClassRules> rules,
                        std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                        std::map<std::string, TMasterInstance>& masterMap);

  // One QORVEX_Delta record tied to `classRecord`.
  void createCIMDiff(boost::shared_ptr<ICIMInstance> classRecord, TDeltaNamespace::EDeltaType type,
                     std::string instanceName, std::string propertyName, std::vector<int> containerIndices);
  void createObjectPathAlias(std::string className, std::string path, const TCIMReference& reference,
                             unsigned int nsIndex);
  // One QORVEX_DeltaUncompared record of a master class with instances of
  // its own whose rules leave some of its declared properties out: not in
  // `propertyNames`, and not a key that matches the instances (every
  // property when nothing of the class is compared); none for any other
  // class.
  void createUncomparedRecord(boost::shared_ptr<ICIMClass> cls, const std::string& className,
                              boost::shared_ptr<TDiffClassRules> rules, const std::vector<std::string>& propertyNames);

  const TRuleset& GetRuleset() const { return fRuleset; }

private:
  TCIMDiffEngine(const TCIMDiffEngine&) = delete;
  TCIMDiffEngine& operator=(const TCIMDiffEngine&) = delete;

  void CheckOperatingSystems();

  boost::shared_ptr<ICIMNamespace> fDeltaNamespace;
  std::vector<boost::shared_ptr<ICIMNamespace>>& fCompareList;
  TRuleset fRuleset;
};

} // namespace NQORVTAVIX20
