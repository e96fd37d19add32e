#pragma once
// The comparison itself: rule sets read from the rules file, and the engine
// that matches the instances of every container against the master's and
// records what differs.
#include <map>
#include <string>
#include <vector>
#include <unordered_map>
#include <boost/shared_ptr.hpp>
#include <saxreader/ModelBudget.h>
#include <tavixcore/CIMModel.h>
#include "DeltaNamespace.h"
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

// A name from a snapshot or the rules file in the words of the reader's
// refusals.
std::string QuotedName(const std::string& name);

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
    // Passes the rules of `className` down its subclass tree in `schema`.
    void updateRuleset(std::string className, boost::shared_ptr<ICIMNamespace> schema);
    // Diagnostic listing on standard output.
    void print();

    std::map<std::string, boost::shared_ptr<TDiffClassRules>> fRules;
  };

  // One master instance of the class being compared, by path text, and
  // the records' value of that text, once it has records.
  struct TMasterInstance {
    boost::shared_ptr<ICIMInstance> fInstance;
    bool fMatched;
    TCIMValue fName;
  };
  // By the master's path: the instances of other containers matched with it
  // that differ from it (the index of each beside it), where the path
  // leaves keys out and each needs an alias.
  typedef std::map<std::string, std::vector<std::pair<unsigned int, boost::shared_ptr<ICIMInstance>>>> TDifferingMap;
  // A path that only other containers hold: the index of each instance
  // with it, that instance beside it, and the records' value of the path.
  struct TOutside {
    std::vector<int> fIndices;
    std::vector<boost::shared_ptr<ICIMInstance>> fInstances;
    TCIMValue fName;
  };

  typedef std::map<std::string, std::vector<int>> TIndexMap;
  typedef std::map<std::string, TOutside> TOutsideMap;
  typedef std::map<std::string, TIndexMap> TChangedMap;

  // Matches the instances of one container against the master map.
  class TCompareInstances {
  public:
    bool operator()(boost::shared_ptr<ICIMInstance> instance);

    TCIMDiffEngine* fEngine;
    boost::shared_ptr<TDiffClassRules> fRules;
    std::map<std::string, TMasterInstance>* fMasterInstances;
    TOutsideMap* fNotInMaster;
    TChangedMap* fChanged;
    TDifferingMap* fDiffering;
    unsigned int fIndex;
    std::vector<std::string>* fPropertyNames;
  };

  // The declared names of the class the walk is in, as the class gives
  // them (inherited first, an override in the place of what it overrides,
  // then its own), built class by class from its superclass's: entering a
  // class adds what it declares itself, leaving it takes that back.
  class TNamesInEffect {
  public:
    // Starts from what `cls` itself has in effect: the walk begins below it.
    void Start(const ICIMClass* cls);
    void Enter(const ICIMClass& cls);
    void Leave();
    const std::vector<std::string>& Names() const { return fNames; }
    // Where `name` is among them (without regard to case); npos when it
    // is not.
    size_t Find(const std::string& name) const;

  private:
    struct TUndo {
      size_t fAppended; // the size of fNames before the class
      std::vector<std::pair<size_t, std::string>> fReplaced;
    };
    std::vector<std::string> fNames;
    std::unordered_map<std::string, size_t> fByName; // lower case -> position
    std::vector<TUndo> fUndo;
  };

  // A comparison refused for a reason the user is told: the status and,
  // in the words of the reader's refusals, why ("<rules file> line 54:
  // ...", "holds more than a snapshot may: ...").
  class TRefusal : public TTAVIXException {
  public:
    TRefusal(int status, const std::string& why) : TTAVIXException(status), fWhy(why) {}
    ~TRefusal() override;
    const std::string& Why() const { return fWhy; }

  private:
    std::string fWhy;
  };
  // A refusal of the engine's own: logs `logged` (the detail) and throws
  // the status with `why` for the user.
  [[noreturn]] static void Refuse(int status, const std::string& logged, const std::string& why);

  class TDiffSaxReader; // the rules-file parser

  // Checks that the containers hold the same kind of operating system and
  // reads the rules file, unless the list holds a single container.
  TCIMDiffEngine(boost::shared_ptr<ICIMNamespace> deltaNamespace,
                 std::vector<boost::shared_ptr<ICIMNamespace>>& compareList, std::string specFileName);
  ~TCIMDiffEngine();

  // The documents the compared snapshots were read from: what the
  // comparison builds is charged on top of what reading them built, against
  // the reader's share of what they hold (TModelBudget). Not told, only the
  // reader's cap bounds it.
  void SetComparedDocuments(const TDocumentCost& read) {
    fBudget = TModelBudget(read);
    fComparedBytes = read.bytes;
  }
  // What the comparison has built so far, as charged.
  size_t GetCharged() const { return fBudget.Charged(); }

  void compare();
  // `cls` and every class below it, each before its subclasses.
  void compare(boost::shared_ptr<ICIMClass> cls);
  // One class, whose declared names `names` holds.
  void compareClass(const boost::shared_ptr<ICIMClass>& cls, const TNamesInEffect& names);
  // One matched pair; true when it differs in at least one property.
  bool compare(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> master,
               boost::shared_ptr<ICIMInstance> other, std::string path, std::vector<std::string>& propertyNames,
               TChangedMap& changed, unsigned int index);

  // Reads and checks the rules file against container 0's schema.
  TRuleset ReadSpecFile(const std::string& path);

  std::vector<std::string> buildPropList(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMClass> cls);
  // The same from the class's declared names.
  std::vector<std::string> buildPropList(const TDiffClassRules& rules, const std::vector<std::string>& declared);
  // Whether buildPropList gives any name, told from the rules alone.
  bool comparesAny(const TDiffClassRules& rules, const TNamesInEffect& names) const;
  std::string buildPath(boost::shared_ptr<TDiffClassRules> rules, const TCIMReference& reference);
  std::string buildPath(boost::shared_ptr<TDiffClassRules> rules, boost::shared_ptr<ICIMInstance> instance);
  void buildInstanceMap(boost::shared_ptr<TDiffClassRules> rules,
                        std::vector<boost::shared_ptr<ICIMInstance>>& instances,
                        std::map<std::string, TMasterInstance>& masterMap);

  // One QORVEX_Delta record tied to `classRecord`. `instanceName`, the
  // instance's path text, is one value that every record and alias of the
  // instance shares.
  void createCIMDiff(boost::shared_ptr<ICIMInstance> classRecord, TDeltaNamespace::EDeltaType type,
                     const TCIMValue& instanceName, std::string propertyName, std::vector<int> containerIndices);
  void createObjectPathAlias(std::string className, const TCIMValue& path, const TCIMReference& reference,
                             unsigned int nsIndex);
  // One QORVEX_DeltaUncompared record of a master class with instances of
  // its own whose rules leave some of its declared properties out: not in
  // `propertyNames`, and not a key that matches the instances (every
  // property when nothing of the class is compared); none for any other
  // class.
  void createUncomparedRecord(boost::shared_ptr<ICIMClass> cls, const std::string& className,
                              boost::shared_ptr<TDiffClassRules> rules, const std::vector<std::string>& propertyNames);

  // What the comparison builds, charged near what it costs once built;
  // past the budget the comparison is refused (TRefusal, status 4).
  void Charge(size_t bytes);

  const TRuleset& GetRuleset() const { return fRuleset; }

private:
  TCIMDiffEngine(const TCIMDiffEngine&) = delete;
  TCIMDiffEngine& operator=(const TCIMDiffEngine&) = delete;

  void CheckOperatingSystems();
  // The records of one compared class, from its working data.
  void writeRecords(const std::string& className, const TDiffClassRules& rules,
                    std::map<std::string, TMasterInstance>& masterMap, const TIndexMap& onlyInMaster,
                    TOutsideMap& notInMaster, const TChangedMap& changed, const TDifferingMap& differing);

  boost::shared_ptr<ICIMNamespace> fDeltaNamespace;
  std::vector<boost::shared_ptr<ICIMNamespace>>& fCompareList;
  TRuleset fRuleset;
  TModelBudget fBudget;
  unsigned long long fComparedBytes;
};

} // namespace NQORVTAVIX20
