// The provider "delta", the delta namespace's class routing by "nsIndex"
// and the class views it hands out.
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "DeltaClass.h"
#include "DeltaNamespace.h"
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "DeltaTestSupport.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace deltatest;

namespace {

using tavixtest::StatusOf;

// Contexts made here carry the index as an unsigned short, so 65535 is the largest one a case can
// ask for.
TContextMap Index(unsigned short n) {
  TContextMap context;
  context["nsIndex"] = TCIMValue(n);
  return context;
}

// ---- Provider --------------------------------------------------------------

TEST(DeltaProviderTest, IsRegisteredWhenTheLibraryLoads) {
  boost::shared_ptr<INamespaceProvider> provider = TRootObject::GetNamespaceProviderManager()->GetProvider("delta");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider, boost::shared_ptr<INamespaceProvider>(TDeltaNamespaceProvider::GetInstance()));
  TContextMap anything;
  // The index is a plain int here and 7 names no container. Name and type must come out the same
  // whatever the context holds.
  anything["nsIndex"] = TCIMValue(7);
  EXPECT_EQ("delta", provider->GetName(anything));
  // Addresses are compared, not texts: both overloads have to return a reference to one and the
  // same string object.
  EXPECT_EQ(&provider->GetName(), &provider->GetName(anything));
  EXPECT_EQ(1, provider->GetType(anything));
}

TEST(DeltaProviderTest, InitializeAgainChangesNothing) {
  // Holding the first instance keeps it alive, so a replacement made by the second Initialize
  // could not reuse its address and pass as equal.
  boost::shared_ptr<TDeltaNamespaceProvider> before = TDeltaNamespaceProvider::GetInstance();
  EXPECT_EQ(0, TDeltaNamespaceProvider::Initialize().GetCode());
  EXPECT_EQ(before, TDeltaNamespaceProvider::GetInstance());
  EXPECT_EQ(boost::shared_ptr<INamespaceProvider>(before),
            TRootObject::GetNamespaceProviderManager()->GetProvider("delta"));
}

TEST(DeltaProviderTest, EveryNamespaceHasItsOwnResultNamespace) {
  boost::shared_ptr<TDeltaNamespace> first = NewDeltaNamespace(), second = NewDeltaNamespace();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  // The result classes are not containers: the count is 0, yet QORVEX_Delta is found below without
  // an index.
  EXPECT_EQ(0, first->NumContainers());
  // Both namespaces and both classes are alive at the same time, so different pointers mean
  // different objects.
  boost::shared_ptr<ICIMClass> a = first->GetClass("QORVEX_Delta"), b = second->GetClass("QORVEX_Delta");
  EXPECT_NE(a, b);
  EXPECT_EQ(boost::shared_ptr<INamespaceProvider>(TDeltaNamespaceProvider::GetInstance()),
            first->GetNamespaceProvider());
  // The record classes can be written: the engine allocates through them.
  EXPECT_TRUE(a->AllocateInstance());
}

// The namespace passed in does not become a container, as the count of 0 shows. Without a result
// namespace even QORVEX_Delta goes through the index routing: no index gives 38, and index 0 with
// no container behind it gives 15 and the printed line.
TEST(DeltaProviderTest, TheSecondFormMakesANamespaceWithoutResultNamespace) {
  boost::shared_ptr<ICIMNamespace> made = TDeltaNamespaceProvider::GetInstance()->AllocateNamespace(
      boost::shared_ptr<const ICIMNamespace>(Snapshot(0)), TContextMap());
  boost::shared_ptr<TDeltaNamespace> delta = boost::dynamic_pointer_cast<TDeltaNamespace>(made);
  ASSERT_TRUE(delta);
  EXPECT_EQ(0, delta->NumContainers());
  // Nothing to serve: a status, never a crash.
  EXPECT_EQ(38, StatusOf([&] { delta->GetClass("QORVEX_Delta"); }));
  testing::internal::CaptureStdout();
  EXPECT_EQ(15, StatusOf([&] { delta->GetClass("QORVEX_Delta", Index(0)); }));
  EXPECT_EQ("Bad nsIndex, nsIndex=0\n", testing::internal::GetCapturedStdout());
}

TEST(DeltaProviderTest, TheDeltaClassFileComesFromTheProgramsDataDirectory) {
  tavixtest::TempDir elsewhere;
  // The root path is shared by the whole process. The status is therefore kept in a variable and
  // checked only after the real path is back, so that a failed check cannot leave later tests with
  // an empty data directory.
  TOSSpecific::SetTAVIXRootPath(elsewhere.path());
  const int status = StatusOf([] { NewDeltaNamespace(); });
  TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
  EXPECT_EQ(26, status);
  // Empties the error log, so that entries from this failure do not turn up in a later test that
  // checks the log.
  TakeErrorLog();
}

// ---- Delta namespace -------------------------------------------------------

class DeltaNamespaceTest : public ::testing::Test {
protected:
  // The order of the two calls fixes the indexes used throughout these tests: fFirst is nsIndex 0
  // and fSecond is nsIndex 1. GoogleTest builds a new fixture for each test, so classes or
  // declarations added to a snapshot by one test are not meant for the next.
  void SetUp() override {
    fDelta = NewDeltaNamespace();
    fFirst = Snapshot(0);
    fSecond = Snapshot(1);
    fDelta->AddNamespaceToCompareList(fFirst);
    fDelta->AddNamespaceToCompareList(fSecond);
  }

  boost::shared_ptr<TDeltaNamespace> fDelta;
  // Kept beside the delta namespace so that a test can change a container directly and compare
  // what comes through a view with the original object.
  boost::shared_ptr<ICIMNamespace> fFirst, fSecond;
};

struct TIndexCase {
  const char* title;
  // When false, the lookup gets an empty context and the index field is not used.
  bool withIndex;
  unsigned short index;
  int status;
  // The exact text expected on standard output, line end included; a lookup that succeeds must
  // print nothing.
  const char* output;
};
// GoogleTest finds this function by the argument's type and prints the title in place of the raw
// bytes of the struct.
void PrintTo(const TIndexCase& c, std::ostream* os) { *os << c.title; }

class DeltaIndexTest : public DeltaNamespaceTest, public ::testing::WithParamInterface<TIndexCase> {};

// Class lookup, the two qualifier declaration calls and GetDiffIndex have to agree on what a valid
// index is, so each case runs through all four.
TEST_P(DeltaIndexTest, ContainerClassesNeedAValidIndex) {
  const TIndexCase& c = GetParam();
  TContextMap context = c.withIndex ? Index(c.index) : TContextMap();
  // The lambdas hold the context and the fixture by reference; both outlive the loop that calls
  // them.
  const std::vector<std::function<void()>> lookups = {
      [&] { fDelta->GetClass("QORVEX_Disk", context); }, [&] { fDelta->GetQualifierDecl("Key", context); },
      [&] { fDelta->EnumerateQualifierDecls([](boost::shared_ptr<ICIMQualifierDecl>) { return true; }, context); },
      [&] { fDelta->GetDiffIndex(context); }};
  for (const std::function<void()>& lookup : lookups) {
    // The capture is opened anew for each lookup, so each one has to print the message itself,
    // once. A message shown only on the first bad index would fail here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.status, StatusOf(lookup)) << c.title;
    EXPECT_EQ(c.output, testing::internal::GetCapturedStdout()) << c.title;
  }
}

// With two containers the valid indexes are 0 and 1. Index 2 equals the count and is the first one
// refused; 65535 is the largest unsigned short. A missing index has a status of its own, 38, and
// prints nothing, while a bad one gives 15 and the line with its number.
INSTANTIATE_TEST_SUITE_P(Routing, DeltaIndexTest,
                         ::testing::Values(TIndexCase{"missing", false, 0, 38, ""}, TIndexCase{"first", true, 0, 0, ""},
                                           TIndexCase{"last", true, 1, 0, ""},
                                           TIndexCase{"one past", true, 2, 15, "Bad nsIndex, nsIndex=2\n"},
                                           TIndexCase{"far", true, 65535, 15, "Bad nsIndex, nsIndex=65535\n"}));

TEST_F(DeltaNamespaceTest, DeltaClassesNeedNoIndex) {
  for (const char* name : {"QORVEX_DeltaClass", "QORVEX_Delta", "QORVEX_DeltaClassAssocToDelta"}) {
    boost::shared_ptr<ICIMClass> cls = fDelta->GetClass(name);
    ASSERT_TRUE(cls) << name;
    // The cast tells a view from a plain class: result classes are handed out as they are, without
    // a TDeltaClass around them.
    EXPECT_FALSE(boost::dynamic_pointer_cast<TDeltaClass>(cls)) << name;
    // The same class with any index, also one out of range.
    EXPECT_EQ(cls, fDelta->GetClass(name, Index(1)));
    // Index 9 would give status 15 for a container class. That it works here shows that the name
    // is settled before the index is looked at.
    EXPECT_EQ(cls, fDelta->GetClass(name, Index(9)));
  }
}

TEST_F(DeltaNamespaceTest, ADeltaClassHidesASnapshotClassOfTheSameName) {
  // The snapshot at index 1 gets a class of the same name, and the lookup then asks for exactly
  // that index. The result class must still win.
  tavixtest::AddClass(fSecond, "QORVEX_Delta", "", {tavixtest::KeyProp("Id", TCIMValue(""))});
  EXPECT_EQ(fDelta->GetClass("QORVEX_Delta"), fDelta->GetClass("QORVEX_Delta", Index(1)));
}

TEST_F(DeltaNamespaceTest, OneViewPerContainerAndClassName) {
  boost::shared_ptr<ICIMClass> first = fDelta->GetClass("QORVEX_Disk", Index(0));
  boost::shared_ptr<ICIMClass> second = fDelta->GetClass("QORVEX_Disk", Index(1));
  // Callers may compare views by pointer, which works only if a repeated lookup returns the same
  // object for the same index and name.
  EXPECT_EQ(first, fDelta->GetClass("QORVEX_Disk", Index(0)));
  EXPECT_EQ(second, fDelta->GetClass("QORVEX_Disk", Index(1)));
  EXPECT_NE(first, second);
  // GetUnderlyingClass belongs to TDeltaClass and not to the class interface, hence the cast.
  EXPECT_EQ(fFirst->GetClass("QORVEX_Disk"), boost::dynamic_pointer_cast<TDeltaClass>(first)->GetUnderlyingClass());
  EXPECT_EQ(fSecond->GetClass("QORVEX_Disk"), boost::dynamic_pointer_cast<TDeltaClass>(second)->GetUnderlyingClass());
}

TEST_F(DeltaNamespaceTest, AClassNoContainerHasIsNotFoundAndNotCached) {
  EXPECT_EQ(15, StatusOf([&] { fDelta->GetClass("QORVEX_Nothing", Index(1)); }));
  // The class is added after the failed lookup. If the miss had been remembered, the second lookup
  // would fail as well.
  tavixtest::AddClass(fSecond, "QORVEX_Nothing", "", {});
  EXPECT_TRUE(fDelta->GetClass("QORVEX_Nothing", Index(1)));
}

TEST_F(DeltaNamespaceTest, QualifierDeclarationsComeFromTheChosenContainer) {
  // Declared in the second container only, so the same name is found with index 1 and gives status
  // 15 with index 0.
  fSecond->AllocateQualifierDecl("Restricted", TCIMValue(""), ICIMQualifierDecl::eScopeAny,
                                 ICIMQualifierDecl::eFlavorNone);
  EXPECT_EQ(fSecond->GetQualifierDecl("Restricted"), fDelta->GetQualifierDecl("Restricted", Index(1)));
  EXPECT_EQ(15, StatusOf([&] { fDelta->GetQualifierDecl("Restricted", Index(0)); }));
  // The vectors hold pointers, so the comparison asks for the container's own declaration objects
  // in the container's own order, not for equal copies.
  std::vector<boost::shared_ptr<ICIMQualifierDecl>> seen, expected;
  fDelta->EnumerateQualifierDecls(TAddToVectorCallback<ICIMQualifierDecl>(seen), Index(1));
  fSecond->EnumerateQualifierDecls(TAddToVectorCallback<ICIMQualifierDecl>(expected));
  EXPECT_EQ(expected, seen);
}

TEST_F(DeltaNamespaceTest, StructureAndWalksAreRefused) {
  boost::shared_ptr<ICIMClass> cls = fFirst->GetClass("QORVEX_Disk");
  auto yes = [](boost::shared_ptr<ICIMClass>) { return true; };
  // Each operation is paired with the status it must end with. Null arguments give the same 31 as
  // real ones, so the refusal does not depend on what is passed. Subscribe is the exception and
  // ends with 1.
  const std::vector<std::pair<int, std::function<void()>>> operations = {
      {31, [&] { fDelta->SetUpcallNamespace(fFirst); }},
      {31, [&] { fDelta->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>()); }},
      {31, [&] { fDelta->AddUnderlyingNamespace(fFirst); }},
      {31, [&] { fDelta->AllocateClass("X", cls); }},
      {31, [&] { fDelta->AllocateClass(cls); }},
      {31, [&] { fDelta->GetRootClass(); }},
      {31, [&] { fDelta->EnumerateRootClasses(yes); }},
      {31, [&] { fDelta->EnumerateProviders([](boost::shared_ptr<IProvider>) { return true; }); }},
      {31,
       [&] {
         fDelta->AllocateQualifierDecl("Q", TCIMValue(true), ICIMQualifierDecl::eScopeAny,
                                       ICIMQualifierDecl::eFlavorDefault);
       }},
      {31, [&] { fDelta->AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl>()); }},
      {1, [&] { fDelta->Subscribe(nullptr, [](boost::shared_ptr<ICIMInstance>) { return true; }); }}};
  // Lambdas have no name to print, so the position in the list tells which operation failed.
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_EQ(operations[i].first, StatusOf(operations[i].second)) << "operation " << i;
}

TEST_F(DeltaNamespaceTest, ASecondNamespaceSeesNoViewOfTheFirst) {
  boost::shared_ptr<TDeltaNamespace> other = NewDeltaNamespace();
  // Both delta namespaces have the same container at index 0. The views still differ, because they
  // are kept per delta namespace and not per container.
  other->AddNamespaceToCompareList(fFirst);
  EXPECT_NE(fDelta->GetClass("QORVEX_Disk", Index(0)), other->GetClass("QORVEX_Disk", Index(0)));
}

// ---- Class view ------------------------------------------------------------

TEST_F(DeltaNamespaceTest, AViewReadsThroughToItsContainersClass) {
  boost::shared_ptr<ICIMClass> view = fDelta->GetClass("QORVEX_SCSIDisk", Index(1));
  boost::shared_ptr<ICIMClass> underlying = fSecond->GetClass("QORVEX_SCSIDisk");
  // The view reports the container as its namespace, not the delta namespace it was fetched from.
  EXPECT_EQ(fSecond, view->GetNamespace());
  EXPECT_EQ("QORVEX_SCSIDisk", view->GetName());
  EXPECT_FALSE(view->IsRootClass());
  EXPECT_FALSE(view->IsAssociation());
  EXPECT_TRUE(fDelta->GetClass("QORVEX_Binding", Index(1))->IsAssociation());
  EXPECT_EQ(underlying->GetPropertyDecl("Bus"), view->GetPropertyDecl("Bus"));
  std::vector<const std::string*> keys;
  view->EnumerateKeyNames(TAddKeyNamesToVectorCallback(keys));
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ("DeviceID", *keys[0]);
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  view->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
  ASSERT_EQ(1u, instances.size());
  EXPECT_EQ(fSecond, instances[0]->GetNamespace());
  EXPECT_TRUE(*view == fDelta->GetClass("QORVEX_SCSIDisk", Index(1)));
  EXPECT_FALSE(*view == fDelta->GetClass("QORVEX_SCSIDisk", Index(0)));
  // For two different views exactly one of a < b and b < a has to hold. The check leaves open
  // which one comes first.
  EXPECT_NE(*view < fDelta->GetClass("QORVEX_Disk", Index(1)), *fDelta->GetClass("QORVEX_Disk", Index(1)) < view);
  // The argument is a view too, so the comparison must work between views and not only between
  // container classes. QORVEX_SCSITape lies below QORVEX_SCSIDisk, which makes the next check
  // false.
  EXPECT_TRUE(view->IsSubclassOf(fDelta->GetClass("QORVEX_Disk", Index(1))));
  EXPECT_FALSE(view->IsSubclassOf(fDelta->GetClass("QORVEX_SCSITape", Index(1))));
}

TEST_F(DeltaNamespaceTest, NavigationStaysInTheSameContainer) {
  boost::shared_ptr<ICIMClass> tape = fDelta->GetClass("QORVEX_SCSITape", Index(1));
  // The chain is QORVEX_SCSITape, QORVEX_SCSIDisk, QORVEX_Disk. A step up it returns the same view
  // object that GetClass hands out for that index.
  boost::shared_ptr<ICIMClass> scsi = tape->GetSuperClass(Index(1));
  EXPECT_EQ(fDelta->GetClass("QORVEX_SCSIDisk", Index(1)), scsi);
  // At the top of the tree the answer is a null pointer, not a status.
  EXPECT_FALSE(fDelta->GetClass("QORVEX_Disk", Index(1))->GetSuperClass(Index(1)));
  // A view does not fill in its own index: each navigation call needs the context again, and a
  // missing or bad index fails as it does in GetClass.
  EXPECT_EQ(38, StatusOf([&] { tape->GetSuperClass(); }));
  testing::internal::CaptureStdout();
  EXPECT_EQ(15, StatusOf([&] { tape->GetSuperClass(Index(2)); }));
  EXPECT_EQ("Bad nsIndex, nsIndex=2\n", testing::internal::GetCapturedStdout());

  std::vector<boost::shared_ptr<ICIMClass>> subclasses;
  fDelta->GetClass("QORVEX_Disk", Index(0))
      ->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subclasses), true, Index(0));
  ASSERT_EQ(2u, subclasses.size());
  EXPECT_EQ(fDelta->GetClass("QORVEX_SCSIDisk", Index(0)), subclasses[0]);
  EXPECT_EQ(fDelta->GetClass("QORVEX_SCSITape", Index(0)), subclasses[1]);
  // There are two subclasses to visit, so a count of 1 shows that a callback returning false ends
  // the walk.
  int calls = 0;
  fDelta->GetClass("QORVEX_Disk", Index(0))
      ->EnumerateSubClasses([&](boost::shared_ptr<ICIMClass>) { return ++calls, false; }, true, Index(0));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(38, StatusOf([&] {
              fDelta->GetClass("QORVEX_Disk", Index(0))
                  ->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subclasses), false);
            }));

  std::vector<boost::shared_ptr<ICIMClass>> references;
  fDelta->GetClass("QORVEX_Adapter", Index(1))
      ->References(TAddToVectorCallback<ICIMClass>(references), "", "", Index(1));
  ASSERT_EQ(1u, references.size());
  EXPECT_EQ(fDelta->GetClass("QORVEX_Binding", Index(1)), references[0]);
  // References yields the association class itself, Associators the class at its other end:
  // QORVEX_Binding above, QORVEX_Disk here.
  std::vector<boost::shared_ptr<ICIMClass>> associated;
  fDelta->GetClass("QORVEX_Adapter", Index(1))
      ->Associators(TAddToVectorCallback<ICIMClass>(associated), "", "", "", "", Index(1));
  ASSERT_EQ(1u, associated.size());
  EXPECT_EQ(fDelta->GetClass("QORVEX_Disk", Index(1)), associated[0]);
}

TEST_F(DeltaNamespaceTest, AViewRefusesToCreateOrRestructure) {
  boost::shared_ptr<ICIMClass> view = fDelta->GetClass("QORVEX_Disk", Index(0));
  // Most arguments are null or dummies, since the refusal has to come before they matter.
  // Everything that would create, add or restructure ends with 31, unlike the value and qualifier
  // changes that a view passes on.
  const std::vector<std::function<void()>> refused = {
      [&] { view->AddToNamespace(); },
      [&] { view->RemoveFromNamespace(); },
      [&] { view->ModifyClass(view); },
      [&] { view->AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl>(), TCIMValue(true)); },
      [&] {
        view->AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl>(), TCIMValue(true),
                                ICIMQualifierDecl::eFlavorDefault);
      },
      [&] { view->AllocateQualifier(boost::shared_ptr<const ICIMQualifier>()); },
      [&] { view->AllocatePropertyDecl("X", TCIMValue("")); },
      [&] { view->AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl>()); },
      [&] { view->AllocateInstance(); },
      [&] { view->AllocateInstance(boost::shared_ptr<const ICIMInstance>()); },
      [&] { view->AllocateMethodDecl("M", TCIMValue::TCIMType(13)); },
      [&] { view->AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl>()); },
      [&] { view->AddAssociationClass(view); }};
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(31, StatusOf(refused[i])) << "operation " << i;
}

TEST_F(DeltaNamespaceTest, ChangesThroughAViewReachTheContainerClass) {
  // The declaration has to exist in the first container before the qualifier further down can be
  // allocated from it.
  fFirst->AllocateQualifierDecl("Description", TCIMValue(""), ICIMQualifierDecl::eScopeAny,
                                ICIMQualifierDecl::eFlavorDefault);
  boost::shared_ptr<ICIMClass> view = fDelta->GetClass("QORVEX_Disk", Index(0));
  boost::shared_ptr<ICIMClass> underlying = fFirst->GetClass("QORVEX_Disk");
  view->SetPropertyValue("Model", TCIMValue("static"));
  EXPECT_EQ("static", underlying->GetProperty("Model")->ToString());
  EXPECT_EQ(underlying->GetProperty("Model"), view->GetProperty("Model"));
  // The qualifier is allocated by the container's class because a view refuses AllocateQualifier
  // with 31; only AddQualifier goes through the view.
  view->AddQualifier(
      underlying->AllocateQualifier(fFirst->GetQualifierDecl("Description"), TCIMValue("through the view")));
  EXPECT_EQ("through the view", underlying->GetQualifier("Description")->GetValue().ToString());
  EXPECT_EQ(underlying->GetQualifier("Description"), view->GetQualifier("Description"));
}

TEST_F(DeltaNamespaceTest, GetInstanceTranslatesAliasesAndKeepsTheFirst) {
  boost::shared_ptr<TDeltaClass> view =
      boost::dynamic_pointer_cast<TDeltaClass>(fDelta->GetClass("QORVEX_Disk", Index(0)));
  const TCIMReference d1 = TCIMReference::ParsePath("QORVEX_Disk.DeviceID=\"d1\"");
  const TCIMReference d2 = TCIMReference::ParsePath("QORVEX_Disk.DeviceID=\"d2\"");
  // The path with "x" is first tied to d1 and then to d2. The second call changes nothing, so the
  // lookup of "x" below returns d1.
  view->AddObjectPathAlias("QORVEX_Disk.DeviceID=\"x\"", d1);
  view->AddObjectPathAlias("QORVEX_Disk.DeviceID=\"x\"", d2);
  EXPECT_EQ(fFirst->GetClass("QORVEX_Disk")->GetInstance(d1),
            view->GetInstance(TCIMReference::ParsePath("QORVEX_Disk.DeviceID=\"x\"")));
  // A path without an alias is looked up as it is: d2 is found directly, while "y" is neither an
  // alias nor an instance and gives 15.
  EXPECT_EQ(fFirst->GetClass("QORVEX_Disk")->GetInstance(d2), view->GetInstance(d2));
  EXPECT_EQ(15, StatusOf([&] { view->GetInstance(TCIMReference::ParsePath("QORVEX_Disk.DeviceID=\"y\"")); }));
  // Views of other containers have aliases of their own.
  EXPECT_EQ(15, StatusOf([&] {
              fDelta->GetClass("QORVEX_Disk", Index(1))
                  ->GetInstance(TCIMReference::ParsePath("QORVEX_Disk.DeviceID=\"x\""), Index(1));
            }));
}

} // namespace
