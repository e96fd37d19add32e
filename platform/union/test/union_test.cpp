// The "union" namespace over two in-memory namespaces (synthetic data).
#include <gtest/gtest.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "testing/CimXmlNamespace.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;

namespace {

const char kKey[] = "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE></QUALIFIER>";

// Both namespaces know Rec and SubRec; only the second knows Only2.
std::string Schema(bool withOnly2) {
  // SubRec declares no property of its own, so the Id set on its instances is the one inherited
  // from Rec.
  return std::string("<DECLGROUP>\n"
                     "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\"><VALUE>false</VALUE>"
                     "<SCOPE PROPERTY=\"true\"/></QUALIFIER.DECLARATION>\n"
                     "<VALUE.OBJECT><CLASS NAME=\"Rec\"><PROPERTY NAME=\"Id\" TYPE=\"string\">") +
         kKey +
         "</PROPERTY></CLASS></VALUE.OBJECT>\n"
         "<VALUE.OBJECT><CLASS NAME=\"SubRec\" SUPERCLASS=\"Rec\"/></VALUE.OBJECT>\n" +
         (withOnly2
              ? "<VALUE.OBJECT><CLASS NAME=\"Only2\"><PROPERTY NAME=\"Id\" TYPE=\"string\"/></CLASS></VALUE.OBJECT>\n"
              : "") +
         "</DECLGROUP>\n";
}

// Takes the class from the underlying namespace itself, as the union refuses AllocateInstance.
void Add(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls, const std::string& id) {
  boost::shared_ptr<ICIMInstance> i = ns->GetClass(cls)->AllocateInstance();
  i->SetPropertyValue("Id", TCIMValue(id));
  i->AddToNamespace();
}

class UnionTest : public ::testing::Test {
protected:
  // Runs once before the first fixture is constructed; the constructor's GetProvider("union")
  // depends on the provider this library registers.
  static void SetUpTestSuite() { ASSERT_TRUE(TOSSpecific::LoadNSPLibrary(TAVIX_DIST_DIR "/libunion.nsp.so")); }

  // Built anew for each test, so each starts with these four instances and may drop namespaces
  // freely.
  UnionTest()
      : fFirst(tavixtest::NamespaceFromCimXml(Schema(false))), fSecond(tavixtest::NamespaceFromCimXml(Schema(true))) {
    Add(fFirst, "Rec", "a1");
    Add(fFirst, "SubRec", "a2");
    Add(fSecond, "Rec", "b1");
    Add(fSecond, "SubRec", "b2");
    fUnion = TNamespaceProviderManager::GetInstance()->GetProvider("union")->AllocateNamespace(TContextMap());
    // The order matters: the expected lists have the a instances ahead of the b ones.
    fUnion->AddUnderlyingNamespace(fFirst);
    fUnion->AddUnderlyingNamespace(fSecond);
  }

  std::vector<std::string> Ids(const std::string& cls, bool deep) {
    std::vector<boost::shared_ptr<ICIMInstance>> found;
    fUnion->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), deep);
    std::vector<std::string> ids;
    for (const auto& i : found)
      ids.push_back(i->GetProperty("Id")->ToString());
    return ids;
  }

  boost::shared_ptr<ICIMNamespace> fFirst, fSecond, fUnion;
};

TEST_F(UnionTest, DeepEnumerationConcatenatesInOrder) {
  EXPECT_EQ(std::vector<std::string>({"a1", "a2", "b1", "b2"}), Ids("Rec", true));
  // Without deep the SubRec instances a2 and b2 drop out; the lower-case name must find the same
  // class.
  EXPECT_EQ(std::vector<std::string>({"a1", "b1"}), Ids("rec", false));
  // A callback that stops stops the whole enumeration.
  int seen = 0;
  // The callback returns true at 1 and false at 2, that is, at a2, the last instance of the first
  // namespace. If the stop did not carry over to the next one, b1 would raise seen to 3.
  fUnion->GetClass("Rec")->EnumerateInstances([&](boost::shared_ptr<ICIMInstance>) { return ++seen < 2; }, true);
  EXPECT_EQ(2, seen);
}

TEST_F(UnionTest, ClassesFromAnyNamespace) {
  EXPECT_EQ("Only2", fUnion->GetClass("only2")->GetName());
  EXPECT_EQ(fUnion, fUnion->GetClass("Rec")->GetNamespace());
  // Compares pointers, so it holds only because both paths get the same cached wrapper from Find.
  EXPECT_EQ(fUnion->GetClass("Rec"), fUnion->GetClass("SubRec")->GetSuperClass());
  EXPECT_EQ(15, tavixtest::StatusOf([&] { fUnion->GetClass("Nothing"); }));
  EXPECT_EQ(31, tavixtest::StatusOf([&] { fUnion->GetClass("Rec")->AllocateInstance(); }));
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  fUnion->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  // Rec is a root in both namespaces but is reported once, and SubRec is no root.
  ASSERT_EQ(2u, roots.size());
  EXPECT_EQ("Rec", roots[0]->GetName());
  EXPECT_EQ("Only2", roots[1]->GetName());
}

TEST_F(UnionTest, GetInstanceTakesTheFirstHitUnwrapped) {
  // Only the second namespace has b1, so the search must get past a miss in the first.
  TCIMReference b1("Rec");
  b1.AddKeyValue("Id", TCIMValue("b1"));
  boost::shared_ptr<ICIMInstance> found = fUnion->GetClass("Rec")->GetInstance(b1);
  ASSERT_TRUE(found);
  // The instance is the underlying namespace's own.
  EXPECT_EQ(fSecond, found->GetNamespace());
  TCIMReference none("Rec");
  none.AddKeyValue("Id", TCIMValue("zz"));
  // Both parts miss zz, which leads to the final throw after the loop.
  EXPECT_EQ(15, tavixtest::StatusOf([&] { fUnion->GetClass("Rec")->GetInstance(none); }));
}

TEST_F(UnionTest, KeepsItsNamespacesAlive) {
  // Watches the namespace without owning it; after the reset below, the test itself no longer
  // holds it.
  boost::weak_ptr<ICIMNamespace> second = fSecond;
  fSecond.reset();
  EXPECT_FALSE(second.expired());
  EXPECT_EQ(std::vector<std::string>({"a1", "a2", "b1", "b2"}), Ids("Rec", true));
  // Ids has filled the union's class cache by now, so this also shows that cached classes and
  // their union do not keep each other alive.
  fUnion.reset();
  EXPECT_TRUE(second.expired());
}

} // namespace
