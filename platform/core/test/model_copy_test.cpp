// TCIMCopy between two repository namespaces, as the collector copies the
// schema and then every collected instance.
#include <gtest/gtest.h>
#include <tavixcore/CIMCopy.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

// Copies a small schema and some instances from one repository namespace to another and checks
// that what arrives belongs wholly to the target. CopyClasses has to come first, since
// CopyInstance looks for the instance's class in the target and fails with 15 without it.
// Superclasses, qualifier declarations and references are therefore compared with the target's own
// objects, not just by name. The later tests cover a repeated copy and refused ones, which must
// leave the target as it was.
typedef TCIMValue::TCIMType T;

// Only the source is filled. The target starts without even the standard qualifiers, so the copy
// has to bring their declarations along before any class can use them. The chain CIM_Element >
// CIM_Device > CIM_Disk has an override of Caption in the middle and nothing of its own at the
// end, which tells own declarations from inherited ones.
class ModelCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    source = TCIMRepository::AllocateNamespace();
    target = TCIMRepository::AllocateNamespace();
    DeclareStandardQualifiers(source);
    auto element = AddClass(source, "CIM_Element", "",
                            {KeyProp("Id", TCIMValue::Null(T::eString)), Prop("Caption", TCIMValue("none")),
                             Prop("Level", TCIMValue::Null(T::eUint8))});
    AddQualifier(*element, source, "Description", TCIMValue("an element"));
    AddQualifier(*MutableDecl(element, "Level"), source, "Values",
                 TCIMValue(T(T::eString), 0, {TCIMValue("low"), TCIMValue("high")}));
    element->AllocateMethodDecl("Reset", T(T::eUint32));
    AddClass(source, "CIM_Device", "CIM_Element", {Prop("Caption", TCIMValue("device"))});
    AddClass(source, "CIM_Disk", "CIM_Device", {});
    AddClass(source, "CIM_Slot", "", {KeyProp("Tag", TCIMValue::Null(T::eString))});
    AddClass(source, "CIM_InSlot", "", {RefProp("Element", "CIM_Element"), RefProp("Slot", "CIM_Slot")}, true);
  }

  boost::shared_ptr<ICIMNamespace> source, target;
};

TEST_F(ModelCopyTest, ClassesArriveWithTheirDefinitionsEachAfterItsSuperclass) {
  TCIMCopy::CopyClasses(source, target);
  std::vector<boost::shared_ptr<ICIMQualifierDecl>> decls;
  target->EnumerateQualifierDecls(TAddToVectorCallback<ICIMQualifierDecl>(decls));
  ASSERT_EQ(7u, decls.size());
  EXPECT_EQ("Key", decls[0]->GetName());
  // Flavor and scope must survive the copy: without eFlavorToSubclass, for instance, Key would no
  // longer be known to reach subclasses.
  EXPECT_EQ(ICIMQualifierDecl::eFlavorToSubclass, target->GetQualifierDecl("Key")->GetFlavor());
  EXPECT_EQ(ICIMQualifierDecl::eScopeProperty | ICIMQualifierDecl::eScopeReference,
            target->GetQualifierDecl("Key")->GetScope());

  auto disk = target->GetClass("CIM_Disk");
  EXPECT_EQ(target->GetClass("CIM_Device"), disk->GetSuperClass());
  EXPECT_EQ(target->GetClass("CIM_Element"), disk->GetSuperClass()->GetSuperClass());
  EXPECT_TRUE(target->GetClass("CIM_Element")->IsRootClass());
  // Declarations: own ones copied once, inherited ones seen through the superclass.
  EXPECT_EQ(target->GetClass("CIM_Element"), disk->GetPropertyDecl("Id")->GetClass());
  EXPECT_EQ(target->GetClass("CIM_Device"), disk->GetPropertyDecl("Caption")->GetClass());
  EXPECT_EQ("device", static_cast<std::string>(disk->GetPropertyDecl("Caption")->GetDefaultValue()));
  EXPECT_TRUE(disk->GetPropertyDecl("Id")->IsKey());
  auto values = disk->GetPropertyDecl("Level")->GetQualifier("Values");
  EXPECT_EQ(2u, values->GetValue().GetArraySize());
  // The copied qualifier must point to the target's declaration; one still bound to the source
  // would mix the two namespaces.
  EXPECT_EQ(target->GetQualifierDecl("Values"), values->GetQualifierDecl());
  // Qualifiers: propagated ones are not copied as own ones.
  EXPECT_FALSE(target->GetClass("CIM_Element")->GetQualifier("Description")->IsPropagated());
  EXPECT_TRUE(disk->GetQualifier("Description")->IsPropagated());
  EXPECT_TRUE(target->GetClass("CIM_InSlot")->IsAssociation());
  EXPECT_EQ(target->GetClass("CIM_Slot"),
            target->GetClass("CIM_InSlot")->GetPropertyDecl("Slot")->GetReferencedClass());
  EXPECT_EQ(target->GetClass("CIM_Element"), disk->GetMethodDecl("Reset")->GetClass());
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  target->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  // CIM_Element, CIM_Slot and CIM_InSlot; the other two classes must not turn up as roots.
  EXPECT_EQ(3u, roots.size());
}

TEST_F(ModelCopyTest, CopyingTwiceKeepsWhatTheTargetHas) {
  DeclareStandardQualifiers(target);
  // Mine does not exist in the source. If the copy replaced classes already there instead of
  // skipping them, the property would be gone.
  AddClass(target, "CIM_Slot", "", {KeyProp("Tag", TCIMValue::Null(T::eString)), Prop("Mine", TCIMValue(1))});
  TCIMCopy::CopyClasses(source, target);
  TCIMCopy::CopyClasses(source, target);
  EXPECT_EQ(0, StatusOf([&] { target->GetClass("CIM_Slot")->GetPropertyDecl("Mine"); }));
  std::vector<boost::shared_ptr<ICIMClass>> all;
  target->GetRootClass()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(all), true);
  // Five classes after two copies, the same five names as in the source, so the second run added
  // no duplicates.
  EXPECT_EQ(5u, all.size());
}

TEST_F(ModelCopyTest, InstanceCopyTakesOnlySetPropertiesAndRebindsReferences) {
  TCIMCopy::CopyClasses(source, target);
  // Level is set to null on purpose, while Caption is not set at all. The copy has to keep these
  // apart: the first is the instance's own value, the second still comes from the class default.
  auto disk = AddInstance(source, "CIM_Disk", {{"Id", TCIMValue("d1")}, {"Level", TCIMValue::Null(T::eUint8)}});
  auto slot = AddInstance(source, "CIM_Slot", {{"Tag", TCIMValue("s1")}});
  auto link = AddInstance(source, "CIM_InSlot",
                          {{"Element", TCIMValue(disk->GetReference())}, {"Slot", TCIMValue(slot->GetReference())}});

  auto diskCopy = TCIMCopy::CopyInstance(disk, target);
  EXPECT_EQ(target->GetClass("CIM_Disk"), diskCopy->GetClass());
  EXPECT_EQ("d1", diskCopy->GetProperty("Id")->ToString());
  EXPECT_FALSE(diskCopy->GetProperty("Level")->IsPropagated()); // explicit null stays explicit
  EXPECT_TRUE(diskCopy->GetProperty("Level")->GetValue().IsNull());
  EXPECT_TRUE(diskCopy->GetProperty("Caption")->IsPropagated()); // unset stays unset
  // The reference comes from the source instance, and the question goes to a class two levels
  // above CIM_Disk. The copy is still found, so the lookup covers subclasses and does not insist
  // on the reference's own namespace.
  EXPECT_EQ(diskCopy, target->GetClass("CIM_Element")->GetInstance(disk->GetReference()));

  TCIMCopy::CopyInstance(slot, target);
  auto linkCopy = TCIMCopy::CopyInstance(link, target);
  const TCIMValue& element = linkCopy->GetProperty("Element")->GetValue();
  // The class is the one the property declares, CIM_Element, though the instance referred to is a
  // CIM_Disk.
  EXPECT_EQ(target->GetClass("CIM_Element"), element.GetReferencedClass());
  EXPECT_EQ(target, static_cast<TCIMReference>(element).GetNamespace());
  std::vector<boost::shared_ptr<ICIMInstance>> associated;
  // Works only if the link's two references now lead to the copied disk and slot; with references
  // into the source, s1 would not be found from here.
  diskCopy->Associators(TAddToVectorCallback<ICIMInstance>(associated), "", "", "", "");
  ASSERT_EQ(1u, associated.size());
  EXPECT_EQ("s1", associated[0]->GetProperty("Tag")->ToString());
  // The source is untouched by the copy.
  EXPECT_EQ(source, disk->GetNamespace());
}

TEST_F(ModelCopyTest, InstanceCopyFailuresAreReported) {
  auto disk = AddInstance(source, "CIM_Disk", {{"Id", TCIMValue("d1")}});
  EXPECT_EQ(15, StatusOf([&] { TCIMCopy::CopyInstance(disk, target); })); // no such class there
  TCIMCopy::CopyClasses(source, target);
  TCIMCopy::CopyInstance(disk, target);
  // The first copy already holds the key d1. A second one is refused, so copying an instance does
  // not update the one that is there.
  EXPECT_EQ(3, StatusOf([&] { TCIMCopy::CopyInstance(disk, target); })); // keys taken
  EXPECT_EQ(3, StatusOf([&] { TCIMCopy::CopyInstance(boost::shared_ptr<ICIMInstance>(), target); }));
  // A target class that lacks a set property refuses the copy.
  auto narrow = TCIMRepository::AllocateNamespace();
  DeclareStandardQualifiers(narrow);
  // Declares the key alone. Copying an instance that also sets Caption finds no such property here
  // and ends with 15.
  AddClass(narrow, "CIM_Disk", "", {KeyProp("Id", TCIMValue::Null(T::eString))});
  auto wide = AddInstance(source, "CIM_Disk", {{"Id", TCIMValue("d2")}, {"Caption", TCIMValue("x")}});
  EXPECT_EQ(15, StatusOf([&] { TCIMCopy::CopyInstance(wide, narrow); }));
  // The refused copy must not leave a half-filled instance behind, even though its key could have
  // been set.
  std::vector<boost::shared_ptr<ICIMInstance>> stored;
  narrow->GetClass("CIM_Disk")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(stored), true);
  EXPECT_TRUE(stored.empty());
}

} // namespace
