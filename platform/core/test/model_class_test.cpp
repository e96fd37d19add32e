// Classes of the in-memory repository: hierarchy, qualifiers, declarations.
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/ClassTree.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

// Checks the in-memory repository's classes through the namespace interface: lookup, tree order,
// qualifier propagation, inherited declarations, associations and refused input. Every fixture
// test starts from a fresh namespace holding the same small class tree, which many tests then
// extend with classes of their own. Enumerations deliver through callbacks, usually into a vector,
// and their order is compared as strictly as their content. Refusals are read as status numbers
// through StatusOf: 0 where a call goes through, 15 where a name is not found, 3 where a name is
// taken or a value does not fit.
std::vector<std::string> Names(const std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  std::vector<std::string> names;
  for (const auto& c : classes)
    names.push_back(c->GetName());
  return names;
}

// The tree is CIM_ManagedElement > CIM_LogicalElement > CIM_System > QORVEX_ComputerSystem, with
// CIM_Service beside CIM_System and Other_Top as a second root. The order of the AddClass calls in
// SetUp is part of the fixture, since the enumeration tests expect siblings in the order they were
// added. Renaming a class or adding a property here changes the expected lists and counts below.
class ModelClassTest : public ::testing::Test {
protected:
  void SetUp() override {
    ns = TCIMRepository::AllocateNamespace();
    DeclareStandardQualifiers(ns);
    // The null values carry a type, because a declaration with an untyped value is refused with
    // status 3. Values given to these qualifiers later are converted to the declared type or
    // refused.
    ns->AllocateQualifierDecl("TAPE_PAGE", TCIMValue::Null(TCIMValue::TCIMType::eUint8), ICIMQualifierDecl::eScopeAny,
                              ICIMQualifierDecl::eFlavorDefault);
    ns->AllocateQualifierDecl("TAPE_PARAMETER", TCIMValue::Null(TCIMValue::TCIMType::eUint16),
                              ICIMQualifierDecl::eScopeAny, ICIMQualifierDecl::eFlavorDefault);
    auto me = AddClass(ns, "CIM_ManagedElement", "", {Prop("Caption", TCIMValue::Null(TCIMValue::TCIMType::eString))});
    // Three qualifiers that differ below this class: Description is seen by the subclasses, while
    // Restricted and Abstract stop here. The propagation test relies on that difference.
    AddQualifier(*me, ns, "Description", TCIMValue("base"));
    AddQualifier(*me, ns, "Restricted", TCIMValue("only here"));
    AddQualifier(*me, ns, "Abstract", TCIMValue(true));
    AddQualifier(*MutableDecl(me, "Caption"), ns, "Description", TCIMValue("caption text"));
    AddClass(ns, "CIM_LogicalElement", "CIM_ManagedElement", {});
    AddClass(ns, "CIM_System", "CIM_LogicalElement",
             {KeyProp("CreationClassName", TCIMValue::Null(TCIMValue::TCIMType::eString)),
              KeyProp("Name", TCIMValue::Null(TCIMValue::TCIMType::eString)),
              Prop("Dedicated", TCIMValue(static_cast<unsigned short>(0)))});
    AddClass(ns, "CIM_Service", "CIM_LogicalElement", {KeyProp("Name", TCIMValue::Null(TCIMValue::TCIMType::eString))});
    // Caption overrides a declaration three levels up, and Extra adds a key below a class that
    // already has two. The tests on declaration order and key order depend on both.
    AddClass(ns, "QORVEX_ComputerSystem", "CIM_System",
             {Prop("Caption", TCIMValue("computer")), KeyProp("Extra", TCIMValue::Null(TCIMValue::TCIMType::eUint32))});
    AddClass(ns, "Other_Top", "", {});
  }

  boost::shared_ptr<ICIMNamespace> ns;
};

TEST_F(ModelClassTest, ClassLookupIgnoresCaseAndReportsDeclaredName) {
  auto a = ns->GetClass("qorvex_computersystem");
  auto b = ns->GetClass("QORVEX_COMPUTERSYSTEM");
  ASSERT_TRUE(a);
  // Equal pointers, so both spellings lead to one shared object and not to two equal copies.
  EXPECT_EQ(a, b);
  EXPECT_EQ("QORVEX_ComputerSystem", a->GetName());
  EXPECT_TRUE(*a == b);
}

TEST_F(ModelClassTest, AbsentClassThrowsNotFoundAndNeverGivesAnEmptyPointer) {
  // The last name begins with a class that does exist, so a lookup that stopped at the dot would
  // wrongly succeed.
  for (const std::string name : {"CIM_Nothing", "", "CIM_System.Name"}) {
    // The assignment inside the lambda does not happen when GetClass throws, so the pointer must
    // still be empty afterwards.
    boost::shared_ptr<ICIMClass> cls;
    EXPECT_EQ(15, StatusOf([&] { cls = ns->GetClass(name); })) << name;
    EXPECT_FALSE(cls);
  }
}

TEST_F(ModelClassTest, TopLevelClassesAreRootClassesUnderTheSyntheticRoot) {
  auto me = ns->GetClass("CIM_ManagedElement");
  EXPECT_TRUE(me->IsRootClass());
  EXPECT_FALSE(me->GetSuperClass());
  EXPECT_FALSE(ns->GetClass("CIM_System")->IsRootClass());

  std::vector<boost::shared_ptr<ICIMClass>> roots, rootSubclasses;
  ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  EXPECT_EQ((std::vector<std::string>{"CIM_ManagedElement", "Other_Top"}), Names(roots));
  ns->GetRootClass()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(rootSubclasses), false);
  // Compares the pointers, not the names: asking the synthetic root for its direct subclasses
  // gives the very objects that EnumerateRootClasses gives, in the same order.
  EXPECT_EQ(roots, rootSubclasses);
  // The root itself is found by no name.
  EXPECT_EQ(15, StatusOf([&] { ns->GetClass(ns->GetRootClass()->GetName()); }));
}

TEST_F(ModelClassTest, SubclassesComeInOrderOfAdditionAndDeepIsDepthFirst) {
  std::vector<boost::shared_ptr<ICIMClass>> direct, deep;
  ns->GetClass("CIM_LogicalElement")->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(direct), false);
  EXPECT_EQ((std::vector<std::string>{"CIM_System", "CIM_Service"}), Names(direct));
  // Depth first means that QORVEX_ComputerSystem, below CIM_System, comes before CIM_Service,
  // although CIM_Service was added to the namespace earlier. The starting class is not in its own
  // list.
  ns->GetClass("CIM_ManagedElement")->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(deep), true);
  EXPECT_EQ((std::vector<std::string>{"CIM_LogicalElement", "CIM_System", "QORVEX_ComputerSystem", "CIM_Service"}),
            Names(deep));
  // A callback that returns false ends the enumeration. The first call gives 1 < 2 and goes on,
  // the second gives 2 < 2 and stops, so two of the four subclasses are visited. In a deep
  // enumeration the stop has to reach through all levels, not just end the current one.
  int calls = 0;
  ns->GetClass("CIM_ManagedElement")
      ->EnumerateSubClasses([&](boost::shared_ptr<ICIMClass>) { return ++calls < 2; }, true);
  EXPECT_EQ(2, calls);
}

// Each class entered before those below it and left after them, in the
// order of the deep enumeration; a class whose entering says no is left at
// once, with nothing below it entered.
TEST_F(ModelClassTest, TheClassTreeIsWalkedDepthFirstAndPrunedWhereAsked) {
  // The walk is recorded as text, "+" for entering a class and "-" for leaving it. In the row that
  // prunes CIM_System, that class still gets its "-" entry, QORVEX_ComputerSystem is missing
  // altogether, and the walk goes on with the sibling CIM_Service.
  struct TCase {
    const char* prune;
    std::vector<std::string> walk;
  };
  const TCase cases[] = {
      {"",
       {"+CIM_ManagedElement", "+CIM_LogicalElement", "+CIM_System", "+QORVEX_ComputerSystem", "-QORVEX_ComputerSystem",
        "-CIM_System", "+CIM_Service", "-CIM_Service", "-CIM_LogicalElement", "-CIM_ManagedElement", "+Other_Top",
        "-Other_Top"}},
      {"CIM_System",
       {"+CIM_ManagedElement", "+CIM_LogicalElement", "+CIM_System", "-CIM_System", "+CIM_Service", "-CIM_Service",
        "-CIM_LogicalElement", "-CIM_ManagedElement", "+Other_Top", "-Other_Top"}},
  };
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  for (const TCase& c : cases) {
    std::vector<std::string> walk;
    WalkClassTree(
        roots,
        [&](const boost::shared_ptr<ICIMClass>& cls) {
          walk.push_back("+" + cls->GetName());
          // False for the class to prune, which keeps the walk from going below it; true for the
          // others.
          return cls->GetName() != c.prune;
        },
        [&](const boost::shared_ptr<ICIMClass>& cls) { walk.push_back("-" + cls->GetName()); });
    EXPECT_EQ(c.walk, walk) << c.prune;
  }
}

// As deep as a document may make it, and far deeper: a walk, the deep
// enumerations and the class's own questions keep no frame per level.
TEST_F(ModelClassTest, AChainFarDeeperThanADocumentMakesIsWalkedWhole) {
  const int depth = 20000;
  // The key is declared at the top alone, so the instance made at the bottom can be given an Id
  // only if the declaration is inherited through the whole chain.
  AddClass(ns, "X_C0", "", {KeyProp("Id", TCIMValue::Null(TCIMValue::TCIMType::eString))});
  for (int i = 1; i < depth; ++i)
    AddClass(ns, "X_C" + std::to_string(i), "X_C" + std::to_string(i - 1), {});
  boost::shared_ptr<ICIMClass> top = ns->GetClass("X_C0");
  boost::shared_ptr<ICIMClass> last = ns->GetClass("X_C" + std::to_string(depth - 1));
  // The one instance sits in the lowest class, so the deep EnumerateInstances on the top class
  // finds it only after passing every level.
  AddInstance(ns, last->GetName(), {{"Id", TCIMValue("c")}});
  int entered = 0, left = 0;
  WalkClassTree(
      {top},
      [&](const boost::shared_ptr<ICIMClass>&) {
        ++entered;
        return true;
      },
      [&](const boost::shared_ptr<ICIMClass>&) { ++left; });
  EXPECT_EQ(depth, entered);
  EXPECT_EQ(depth, left);
  std::vector<boost::shared_ptr<ICIMClass>> below;
  top->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(below), true);
  // One less than the depth, 19999, because the top class does not count among its own subclasses.
  EXPECT_EQ(static_cast<size_t>(depth - 1), below.size());
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  top->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true);
  EXPECT_EQ(1u, instances.size());
  EXPECT_TRUE(last->IsSubclassOf(top));
}

TEST_F(ModelClassTest, OneObjectPerClassAndSuperclassChain) {
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  auto system = ns->GetClass("CIM_System");
  EXPECT_EQ(system, cs->GetSuperClass());
  EXPECT_TRUE(cs->IsSubclassOf(system));
  EXPECT_TRUE(cs->IsSubclassOf(ns->GetClass("CIM_ManagedElement")));
  // The relation is strict: a class is not a subclass of itself. Callers that want "this class or
  // one below it" have to test for equality as well.
  EXPECT_FALSE(cs->IsSubclassOf(cs));
  EXPECT_FALSE(system->IsSubclassOf(cs));
  EXPECT_FALSE(*cs == system);
  // Of two different classes exactly one sorts before the other. Which one is left open, so the
  // test does not fix the order.
  EXPECT_NE(*cs < system, *system < cs);
  EXPECT_EQ(ns, cs->GetNamespace());
}

// The Lookup forms answer an absent name with an empty pointer and status 0, where the Get forms
// throw 15. Each row asks both, so that the two ways of asking cannot drift apart.
TEST_F(ModelClassTest, LookupsAnswerAbsenceWithAnEmptyPointer) {
  const struct {
    const char* name;
    bool isClass;
    bool present;
  } cases[] = {
      {"CIM_System", true, true},   {"cim_system", true, true},   {"CIM_NoSuchClass", true, false},  {"", true, false},
      {"Description", false, true}, {"DESCRIPTION", false, true}, {"NoSuchQualifier", false, false},
  };
  for (const auto& c : cases) {
    if (c.isClass) {
      boost::shared_ptr<ICIMClass> got[2];
      EXPECT_EQ(0, StatusOf([&] { got[0] = ns->LookupClass(c.name); })) << c.name;
      // The qualified call goes round virtual dispatch and runs the interface's own
      // implementation, which the call above does not reach when the repository overrides it. Both
      // must give the same object.
      EXPECT_EQ(0, StatusOf([&] { got[1] = ns->ICIMNamespace::LookupClass(c.name); })) << c.name;
      EXPECT_EQ(c.present ? 0 : 15, StatusOf([&] { ns->GetClass(c.name); })) << c.name;
      // The conditional evaluates just the branch it picks, so GetClass is not called for an
      // absent name and cannot throw here.
      for (const auto& g : got)
        EXPECT_EQ(c.present ? ns->GetClass(c.name) : boost::shared_ptr<ICIMClass>(), g) << c.name;
    } else {
      boost::shared_ptr<ICIMQualifierDecl> got[2];
      EXPECT_EQ(0, StatusOf([&] { got[0] = ns->LookupQualifierDecl(c.name); })) << c.name;
      EXPECT_EQ(0, StatusOf([&] { got[1] = ns->ICIMNamespace::LookupQualifierDecl(c.name); })) << c.name;
      EXPECT_EQ(c.present ? 0 : 15, StatusOf([&] { ns->GetQualifierDecl(c.name); })) << c.name;
      for (const auto& g : got)
        EXPECT_EQ(c.present ? ns->GetQualifierDecl(c.name) : boost::shared_ptr<ICIMQualifierDecl>(), g) << c.name;
    }
  }
  // A property's and a method's qualifiers, by both forms.
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  auto caption = cs->GetPropertyDecl("Caption");
  EXPECT_TRUE(caption->LookupQualifier("description"));
  // Description on this Caption is inherited from CIM_ManagedElement's declaration, so the
  // interface's own form has to find propagated qualifiers too, and in any case.
  EXPECT_TRUE(caption->ICIMPropertyDecl::LookupQualifier("description"));
  EXPECT_FALSE(caption->LookupQualifier("NoSuchQualifier"));
  EXPECT_FALSE(caption->ICIMPropertyDecl::LookupQualifier("NoSuchQualifier"));
}

// One question to one class. The last two fields count only when status is 0; in rows with 15 they
// are fillers that no check reads.
struct TQualifierCase {
  const char* cls;
  const char* qualifier;
  int status; // 0: found
  bool propagated;
  const char* value;
};

TEST_F(ModelClassTest, QualifiersPropagateByFlavorAndOverridesWin) {
  // Added after QORVEX_ComputerSystem was made below CIM_System, and the subclass is still
  // expected to report "system". Propagation is thus worked out against the present superclass
  // chain and not fixed when a subclass is added. CIM_Service, on the other branch, keeps "base".
  AddQualifier(*ns->GetClass("CIM_System"), ns, "Description", TCIMValue("system"));
  const TQualifierCase cases[] = {
      {"CIM_ManagedElement", "Description", 0, false, "base"},
      {"CIM_LogicalElement", "description", 0, true, "base"},
      {"CIM_System", "Description", 0, false, "system"},
      {"QORVEX_ComputerSystem", "Description", 0, true, "system"},
      {"CIM_Service", "Description", 0, true, "base"},
      {"CIM_ManagedElement", "Restricted", 0, false, "only here"},
      {"CIM_LogicalElement", "Restricted", 15, false, ""},
      {"CIM_LogicalElement", "Abstract", 15, false, ""},
      {"CIM_ManagedElement", "NoSuchQualifier", 15, false, ""},
  };
  for (const TQualifierCase& c : cases) {
    auto cls = ns->GetClass(c.cls);
    boost::shared_ptr<const ICIMQualifier> q;
    EXPECT_EQ(c.status, StatusOf([&] { q = cls->GetQualifier(c.qualifier); })) << c.cls << " " << c.qualifier;
    // The overload that takes a context map has to end with the same status as the plain one.
    EXPECT_EQ(c.status, StatusOf([&] { cls->GetQualifier(c.qualifier, TContextMap()); }));
    // The non-throwing form, the repository's own and the interface's
    // fallback over EnumerateQualifiers, answers the same without a throw.
    boost::shared_ptr<const ICIMQualifier> looked[2];
    EXPECT_EQ(0, StatusOf([&] { looked[0] = cls->LookupQualifier(c.qualifier); }));
    EXPECT_EQ(0, StatusOf([&] { looked[1] = cls->ICIMClass::LookupQualifier(c.qualifier); }));
    for (const auto& l : looked) {
      EXPECT_EQ(c.status == 0, static_cast<bool>(l)) << c.cls << " " << c.qualifier;
      // In rows with an absent qualifier both pointers are empty, and there is nothing to compare.
      if (l && q) {
        EXPECT_EQ(q->IsPropagated(), l->IsPropagated()) << c.cls << " " << c.qualifier;
        EXPECT_EQ(c.value, static_cast<std::string>(l->GetValue()));
      }
    }
    // The remaining checks read through q, which is empty in a row that expects 15.
    if (c.status != 0)
      continue;
    ASSERT_TRUE(q);
    EXPECT_EQ(c.propagated, q->IsPropagated()) << c.cls << " " << c.qualifier;
    EXPECT_EQ(c.value, static_cast<std::string>(q->GetValue()));
  }
  EXPECT_TRUE(ns->GetClass("CIM_ManagedElement")->IsAbstract());
  EXPECT_FALSE(ns->GetClass("CIM_LogicalElement")->IsAbstract());
}

// Own qualifiers come before inherited ones, the reverse of property declarations, where the
// inherited ones keep the front places. The count of three also shows that Restricted and Abstract
// do not come down from CIM_ManagedElement.
TEST_F(ModelClassTest, QualifiersComeOwnFirstInDeclarationOrder) {
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  AddQualifier(*cs, ns, "TAPE_PAGE", TCIMValue(static_cast<unsigned char>(0x31)));
  // The literal is an int; the declaration says eUint16, and the stored value must have that type.
  AddQualifier(*cs, ns, "TAPE_PARAMETER", TCIMValue(7));
  std::vector<boost::shared_ptr<ICIMQualifier>> qualifiers;
  cs->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(qualifiers));
  ASSERT_EQ(3u, qualifiers.size());
  EXPECT_EQ("TAPE_PAGE", qualifiers[0]->GetName());
  EXPECT_EQ("TAPE_PARAMETER", qualifiers[1]->GetName());
  EXPECT_EQ("Description", qualifiers[2]->GetName());
  EXPECT_FALSE(qualifiers[0]->IsPropagated());
  EXPECT_FALSE(qualifiers[1]->IsPropagated());
  EXPECT_TRUE(qualifiers[2]->IsPropagated());
  // The value took the declared type.
  EXPECT_EQ(TCIMValue::TCIMType::eUint16, qualifiers[1]->GetType().GetCode());
  // No flavor was passed when the qualifier was added, so the one reported here is that of its
  // declaration.
  EXPECT_EQ(ICIMQualifierDecl::eFlavorDefault, qualifiers[1]->GetFlavor());
  EXPECT_EQ(ns->GetQualifierDecl("TAPE_PARAMETER"), qualifiers[1]->GetQualifierDecl());
}

TEST_F(ModelClassTest, InheritedDeclarationsReportTheirClassOfOrigin) {
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> decls;
  cs->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(decls));
  // Caption is declared again in QORVEX_ComputerSystem yet stays first, in the place it has in
  // CIM_ManagedElement, while Extra, which is new, goes to the end. An override replaces the entry
  // and its class of origin without moving it or adding a second one.
  const char* const expected[][2] = {{"Caption", "QORVEX_ComputerSystem"},
                                     {"CreationClassName", "CIM_System"},
                                     {"Name", "CIM_System"},
                                     {"Dedicated", "CIM_System"},
                                     {"Extra", "QORVEX_ComputerSystem"}};
  ASSERT_EQ(5u, decls.size());
  for (size_t i = 0; i < decls.size(); ++i) {
    EXPECT_EQ(expected[i][0], decls[i]->GetName());
    EXPECT_EQ(ns->GetClass(expected[i][1]), decls[i]->GetClass()) << expected[i][0];
  }
  // The superclass keeps its own declaration; the override took its place.
  auto original = ns->GetClass("CIM_System")->GetPropertyDecl("caption");
  EXPECT_EQ(ns->GetClass("CIM_ManagedElement"), original->GetClass());
  EXPECT_TRUE(original->GetDefaultValue().IsNull());
  EXPECT_EQ("computer", static_cast<std::string>(cs->GetPropertyDecl("CAPTION")->GetDefaultValue()));
  // The override sees the overridden declaration's qualifiers as propagated.
  auto q = cs->GetPropertyDecl("Caption")->GetQualifier("Description");
  EXPECT_TRUE(q->IsPropagated());
  EXPECT_EQ("caption text", static_cast<std::string>(q->GetValue()));
  EXPECT_FALSE(original->GetQualifier("Description")->IsPropagated());
}

TEST_F(ModelClassTest, UndeclaredPropertyDeclarationThrowsNotFound) {
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  EXPECT_EQ(15, StatusOf([&] { cs->GetPropertyDecl("NoSuchProperty"); }));
  // Name is declared further down, in CIM_System. A lookup goes up the superclass chain and not
  // down, so the top class does not know it.
  EXPECT_EQ(15, StatusOf([&] { ns->GetClass("CIM_ManagedElement")->GetPropertyDecl("Name"); }));
  EXPECT_EQ(0, StatusOf([&] { cs->GetPropertyDecl("dedicated"); }));
}

TEST_F(ModelClassTest, KeyNamesComeInheritedFirstAndStayValid) {
  // The pointers are kept and read after the enumeration has returned. That works only while the
  // names live in the model itself; handing out the address of a temporary string would leave them
  // dangling.
  std::vector<const std::string*> keys;
  auto cs = ns->GetClass("QORVEX_ComputerSystem");
  cs->EnumerateKeyNames([&](const std::string* name) {
    keys.push_back(name);
    return true;
  });
  ASSERT_EQ(3u, keys.size());
  EXPECT_EQ("CreationClassName", *keys[0]);
  EXPECT_EQ("Name", *keys[1]);
  EXPECT_EQ("Extra", *keys[2]);
  EXPECT_TRUE(cs->GetPropertyDecl("Name")->IsKey());
  EXPECT_FALSE(cs->GetPropertyDecl("Dedicated")->IsKey());
  // Without key properties the callback is not called at all, and the enumeration ends without an
  // error.
  std::vector<const std::string*> none;
  ns->GetClass("CIM_ManagedElement")->EnumerateKeyNames([&](const std::string* n) {
    none.push_back(n);
    return true;
  });
  EXPECT_TRUE(none.empty());
}

TEST_F(ModelClassTest, AssociationIsInherited) {
  AddClass(ns, "CIM_Dependency", "",
           {RefProp("Antecedent", "CIM_ManagedElement"), RefProp("Dependent", "CIM_ManagedElement")}, true);
  // No trailing true here, unlike for CIM_Dependency, so IsAssociation can be true for this class
  // only through its superclass.
  AddClass(ns, "CIM_HostedService", "CIM_Dependency",
           {RefProp("Antecedent", "CIM_System"), RefProp("Dependent", "CIM_Service")});
  EXPECT_TRUE(ns->GetClass("CIM_Dependency")->IsAssociation());
  EXPECT_TRUE(ns->GetClass("CIM_HostedService")->IsAssociation());
  EXPECT_FALSE(ns->GetClass("CIM_System")->IsAssociation());
}

TEST_F(ModelClassTest, NamesAlreadyTakenAndBadValuesAreRefused) {
  EXPECT_EQ(3, StatusOf([&] { ns->AllocateClass("cim_system", boost::shared_ptr<ICIMClass>())->AddToNamespace(); }));
  EXPECT_EQ(3, StatusOf([&] {
              // Collides with the standard qualifier Key, since names of declarations are compared
              // without regard to case.
              ns->AllocateQualifierDecl("key", TCIMValue(false), ICIMQualifierDecl::eScopeAny,
                                        ICIMQualifierDecl::eFlavorNone);
            }));
  EXPECT_EQ(3, StatusOf([&] {
              ns->AllocateQualifierDecl("Untyped", TCIMValue(), ICIMQualifierDecl::eScopeAny,
                                        ICIMQualifierDecl::eFlavorNone);
            }));
  auto system = ns->GetClass("CIM_System");
  EXPECT_EQ(3, StatusOf([&] { system->AllocatePropertyDecl("NAME", TCIMValue("x")); }));
  EXPECT_EQ(3, StatusOf([&] { system->AllocatePropertyDecl("Untyped", TCIMValue()); }));
  // TAPE_PAGE is declared as eUint8, and this text cannot be converted to it, so the qualifier is
  // refused before it is attached.
  EXPECT_EQ(3,
            StatusOf([&] { system->AllocateQualifier(ns->GetQualifierDecl("TAPE_PAGE"), TCIMValue("not a number")); }));
  EXPECT_EQ(3, StatusOf([&] { system->AddQualifier(boost::shared_ptr<ICIMQualifier>()); }));
  EXPECT_EQ(15, StatusOf([&] { ns->GetQualifierDecl("NoSuchQualifier"); }));
  // A superclass from another namespace is looked up by its name, and a root class is found by no
  // name, so this ends as not found.
  EXPECT_EQ(15, StatusOf([&] { ns->AllocateClass("X", TCIMRepository::AllocateNamespace()->GetRootClass()); }));
}

TEST_F(ModelClassTest, SuperclassOfAnotherNamespaceIsFoundByName) {
  auto other = TCIMRepository::AllocateNamespace();
  AddClass(other, "CIM_System", "", {});
  AddClass(other, "Only_There", "", {});
  // The superclass handed in belongs to the other namespace, but the new class must hang below
  // this namespace's CIM_System. Keeping the foreign pointer would tie two separate trees
  // together.
  auto cls = ns->AllocateClass("QORVEX_Blade", other->GetClass("CIM_System"));
  cls->AddToNamespace();
  EXPECT_EQ(ns->GetClass("CIM_System"), cls->GetSuperClass());
  EXPECT_EQ(15, StatusOf([&] { ns->AllocateClass("QORVEX_Nope", other->GetClass("Only_There")); }));
}

TEST_F(ModelClassTest, MethodDeclarationsAreInheritedAndOverridden) {
  auto service = ns->GetClass("CIM_Service");
  service->AllocateMethodDecl("StartService", TCIMValue::TCIMType(TCIMValue::TCIMType::eUint32));
  service->AllocateMethodDecl("StopService", TCIMValue::TCIMType(TCIMValue::TCIMType::eUint32));
  auto diag = AddClass(ns, "CIM_DiagnosticService", "CIM_Service", {});
  diag->AllocateMethodDecl("RunDiagnostic", TCIMValue::TCIMType(TCIMValue::TCIMType::eUint32));
  // Differs from StopService in case and return type and still counts as its override: it takes
  // the second place in the list, with its own spelling and with diag as its class. StartService
  // keeps CIM_Service as its origin.
  diag->AllocateMethodDecl("stopservice", TCIMValue::TCIMType(TCIMValue::TCIMType::eUint16));
  std::vector<boost::shared_ptr<ICIMMethodDecl>> methods;
  diag->EnumerateMethodDecls(TAddToVectorCallback<ICIMMethodDecl>(methods));
  ASSERT_EQ(3u, methods.size());
  EXPECT_EQ("StartService", methods[0]->GetName());
  EXPECT_EQ(service, methods[0]->GetClass());
  EXPECT_EQ("stopservice", methods[1]->GetName());
  EXPECT_EQ(diag, methods[1]->GetClass());
  EXPECT_EQ("RunDiagnostic", methods[2]->GetName());
  EXPECT_EQ(TCIMValue::TCIMType::eUint32, diag->GetMethodDecl("rundiagnostic")->GetType().GetCode());
  EXPECT_EQ(15, StatusOf([&] { diag->GetMethodDecl("Reboot"); }));
  // Overriding a superclass's method is allowed, declaring the same name twice in one class is
  // not.
  EXPECT_EQ(3, StatusOf([&] { diag->AllocateMethodDecl("RUNDIAGNOSTIC", TCIMValue::TCIMType(1)); }));
}

TEST_F(ModelClassTest, ReferenceDeclarationsKnowTheirClassAlsoWhenItComesLater) {
  // QORVEX_Later does not exist yet. The declaration is accepted all the same and remembers the
  // name, so classes may be added in an order where references point forward.
  auto assoc = AddClass(ns, "QORVEX_Uses", "", {RefProp("User", "QORVEX_Later"), RefProp("Used", "CIM_System")}, true);
  auto decl = assoc->GetPropertyDecl("User");
  EXPECT_FALSE(decl->GetReferencedClass());
  auto later = AddClass(ns, "QORVEX_Later", "", {KeyProp("Id", TCIMValue::Null(TCIMValue::TCIMType::eString))});
  // The same declaration object, asked again, now has an answer: the class is resolved when it is
  // asked for, and the earlier empty result was not kept.
  EXPECT_EQ(later, decl->GetReferencedClass());
  TCIMValue def = decl->GetDefaultValue();
  EXPECT_TRUE(def.IsNull());
  EXPECT_EQ(TCIMValue::TCIMType::eReference, def.GetType().GetCode());
  EXPECT_EQ(later, def.GetReferencedClass());
  // A default that carries its class names it as well.
  auto direct =
      ns->GetClass("CIM_Service")->AllocatePropertyDecl("Host", TCIMValue::NullReference(ns->GetClass("CIM_System")));
  EXPECT_EQ(ns->GetClass("CIM_System"), direct->GetReferencedClass());
}

TEST_F(ModelClassTest, ClassAssociatorsAndReferencesFollowTheReferenceDeclarations) {
  AddClass(ns, "CIM_Dependency", "",
           {RefProp("Antecedent", "CIM_ManagedElement"), RefProp("Dependent", "CIM_ManagedElement")}, true);
  AddClass(ns, "CIM_HostedService", "CIM_Dependency",
           {RefProp("Antecedent", "CIM_System"), RefProp("Dependent", "CIM_Service")});
  // CIM_Service is reached by CIM_Dependency because it descends from CIM_ManagedElement, and by
  // CIM_HostedService because Dependent names it directly.
  std::vector<boost::shared_ptr<ICIMClass>> refs, assocs, filtered;
  ns->GetClass("CIM_Service")->References(TAddToVectorCallback<ICIMClass>(refs), "", "");
  EXPECT_EQ((std::vector<std::string>{"CIM_Dependency", "CIM_HostedService"}), Names(refs));
  // Limited to CIM_HostedService, the class at the other end is CIM_System. Without that limit
  // CIM_Dependency would take part as well.
  ns->GetClass("CIM_Service")->Associators(TAddToVectorCallback<ICIMClass>(assocs), "CIM_HostedService", "", "", "");
  EXPECT_EQ((std::vector<std::string>{"CIM_System"}), Names(assocs));
  ns->GetClass("Other_Top")->References(TAddToVectorCallback<ICIMClass>(filtered), "", "");
  EXPECT_TRUE(filtered.empty());
  // CIM_Service stands at the Dependent end of this association, so asking for it in the
  // Antecedent role finds nothing. The vector can be used again because it was just seen to be
  // empty.
  ns->GetClass("CIM_Service")->References(TAddToVectorCallback<ICIMClass>(filtered), "CIM_HostedService", "Antecedent");
  EXPECT_TRUE(filtered.empty());
}

TEST_F(ModelClassTest, StaticPropertiesAreConvertedLikeInstanceProperties) {
  auto system = ns->GetClass("CIM_System");
  system->SetPropertyValue("dedicated", TCIMValue(12));
  EXPECT_EQ(TCIMValue(static_cast<unsigned short>(12)), system->GetProperty("Dedicated")->GetValue());
  EXPECT_FALSE(system->GetProperty("Dedicated")->IsPropagated());
  // Reading an unknown property gives an empty pointer, while setting one throws 15. Code that
  // reads has to check the pointer before use.
  EXPECT_FALSE(system->GetProperty("NoSuch"));
  EXPECT_EQ(15, StatusOf([&] { system->SetPropertyValue("NoSuch", TCIMValue(1)); }));
  // Dedicated is an unsigned 16-bit property, so -1 is out of range and is refused, not wrapped to
  // 65535.
  EXPECT_EQ(3, StatusOf([&] { system->SetPropertyValue("Dedicated", TCIMValue(-1)); }));
  int count = 0;
  // The condition holds on every call, so the enumeration runs to its end. The four are the
  // inherited Caption and CIM_System's own CreationClassName, Name and Dedicated.
  system->EnumerateStaticProperties([&](boost::shared_ptr<ICIMProperty>) { return ++count > 0; });
  EXPECT_EQ(4, count);
}

} // namespace
