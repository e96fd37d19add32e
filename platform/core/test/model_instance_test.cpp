// Instances of the in-memory repository: properties, identity, indexes,
// enumeration, associations and lifetime.
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

// Exercises instances of the in-memory repository over a class schema that the fixture builds anew
// for each test: elements with subclasses, a slot with two keys, a note without keys, and
// associations between them. Element and Link store what they make, while AllocateInstance is used
// where the state before AddToNamespace matters. The tests then look instances up by reference or
// path text, enumerate them and follow associations, often comparing shared pointers to prove that
// the stored object itself comes back. Failures are read through StatusOf as numbers: 3 for a
// refused value or key, 15 for something not found.
typedef TCIMValue::TCIMType T;

// Every instance must have the property: GetProperty gives an empty pointer for an unknown name,
// and the result is used unchecked.
std::vector<std::string> Texts(const std::vector<boost::shared_ptr<ICIMInstance>>& instances, const char* property) {
  std::vector<std::string> texts;
  for (const auto& i : instances)
    texts.push_back(i->GetProperty(property)->ToString());
  return texts;
}

class ModelInstanceTest : public ::testing::Test {
protected:
  // Superclasses are added before their subclasses, and the associations come after the classes
  // their reference properties name.
  void SetUp() override {
    ns = TCIMRepository::AllocateNamespace();
    DeclareStandardQualifiers(ns);
    AddClass(ns, "CIM_Element", "",
             {KeyProp("Id", TCIMValue::Null(T::eString)), Prop("Caption", TCIMValue("default caption")),
              Prop("Count", TCIMValue::Null(T::eUint16))});
    AddClass(ns, "CIM_Device", "CIM_Element", {Prop("Speed", TCIMValue::Null(T::eUint64))});
    // An array type is the element type with the array flag or-ed in; the result is an int and has
    // to be cast back to the enum.
    AddClass(ns, "CIM_Disk", "CIM_Device", {Prop("Sizes", TCIMValue::Null(T(T::eUint32 | T::eArrayFlag)))});
    AddClass(ns, "CIM_Port", "CIM_Device", {});
    // Tag is declared before Number, while paths list Number first, so tests on path text show
    // that declaration order does not decide the order of keys.
    AddClass(ns, "CIM_Slot", "",
             {KeyProp("Tag", TCIMValue::Null(T::eString)), KeyProp("Number", TCIMValue::Null(T::eUint8))});
    // Has no key on purpose, so that equal instances can be stored side by side.
    AddClass(ns, "CIM_Note", "", {Prop("Text", TCIMValue::Null(T::eString))});
    AddClass(ns, "CIM_Dependency", "", {RefProp("Antecedent", "CIM_Element"), RefProp("Dependent", "CIM_Element")},
             true);
    // Declares nothing of its own and does not pass the association flag; its instances are still
    // followed as associations through the superclass.
    AddClass(ns, "CIM_Placement", "CIM_Dependency", {});
    AddClass(ns, "CIM_InSlot", "", {RefProp("Element", "CIM_Element"), RefProp("Slot", "CIM_Slot")}, true);
  }

  boost::shared_ptr<ICIMInstance> Element(const char* cls, const char* id) {
    return AddInstance(ns, cls, {{"Id", TCIMValue(id)}});
  }

  // Stores the references of the two ends, not the objects, so an end needs its keys set before
  // the call but need not be in the namespace yet.
  boost::shared_ptr<ICIMInstance> Link(const char* cls, const boost::shared_ptr<ICIMInstance>& a,
                                       const boost::shared_ptr<ICIMInstance>& b, const char* roleA = "Antecedent",
                                       const char* roleB = "Dependent") {
    return AddInstance(ns, cls, {{roleA, TCIMValue(a->GetReference())}, {roleB, TCIMValue(b->GetReference())}});
  }

  // The fixture's strong pointer to the namespace. The lifetime test resets it and expects the
  // namespace to go at once.
  boost::shared_ptr<ICIMNamespace> ns;
};

TEST_F(ModelInstanceTest, NewInstanceHasEveryDeclaredPropertyUnsetWithItsDefault) {
  auto disk = ns->GetClass("CIM_Disk")->AllocateInstance();
  std::vector<boost::shared_ptr<ICIMProperty>> props;
  disk->EnumerateProperties(TAddToVectorCallback<ICIMProperty>(props));
  // Inherited properties come first, from the topmost class down: three of CIM_Element, then Speed
  // of CIM_Device, then Sizes of CIM_Disk.
  const char* const names[] = {"Id", "Caption", "Count", "Speed", "Sizes"};
  ASSERT_EQ(5u, props.size());
  for (size_t i = 0; i < props.size(); ++i) {
    EXPECT_EQ(names[i], props[i]->GetName());
    EXPECT_TRUE(props[i]->IsPropagated()) << names[i];
    EXPECT_FALSE(props[i]->HasOldValue());
  }
  EXPECT_EQ("default caption", props[1]->ToString());
  EXPECT_TRUE(props[2]->GetValue().IsNull());
  // A null value still carries the declared type.
  EXPECT_EQ(T::eUint16, props[2]->GetType().GetCode());
  EXPECT_TRUE(props[4]->IsArray());
  // The declaration belongs to the class that introduced the property, not to the class of the
  // instance.
  EXPECT_EQ(ns->GetClass("CIM_Element"), props[0]->GetPropertyDecl()->GetClass());
  // Not in the namespace until added.
  std::vector<boost::shared_ptr<ICIMInstance>> stored;
  ns->GetClass("CIM_Disk")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(stored), false);
  EXPECT_TRUE(stored.empty());
}

TEST_F(ModelInstanceTest, PropertyNamesMatchWithoutRegardToCase) {
  auto disk = ns->GetClass("CIM_Disk")->AllocateInstance();
  disk->SetPropertyValue("CAPTION", TCIMValue("mine"));
  auto p = disk->GetProperty("caption");
  ASSERT_TRUE(p);
  // The property keeps the spelling of its declaration, whatever case it was set or asked for in.
  EXPECT_EQ("Caption", p->GetName());
  EXPECT_EQ("mine", p->ToString());
  EXPECT_FALSE(p->IsPropagated());
  // Both spellings must lead to one property object, not to two equal ones.
  EXPECT_EQ(p.get(), disk->GetProperty("CaPtIoN").get());
  // Reading an unknown name gives an empty pointer, whereas setting one, as the next check shows,
  // fails with 15.
  EXPECT_FALSE(disk->GetProperty("NoSuchProperty"));
  EXPECT_EQ(15, StatusOf([&] { disk->SetPropertyValue("NoSuchProperty", TCIMValue(1)); }));
}

struct TConversionCase {
  const char* property;
  TCIMValue value;
  int status;
  // Combines the array flag with the element type for arrays; refused rows put 0 here and never
  // compare it.
  int type; // the stored type when accepted
  const char* text;
};

TEST_F(ModelInstanceTest, ValuesAreConvertedToTheDeclaredType) {
  // Count is a uint16 and holds 0 to 65535, so 70000 and -1 are refused, as is text that is no
  // number. An untyped null is accepted and takes on the declared type.
  const TConversionCase cases[] = {
      {"Count", TCIMValue(7), 0, T::eUint16, "7"},
      {"Count", TCIMValue(static_cast<unsigned char>(200)), 0, T::eUint16, "200"},
      {"Count", TCIMValue("42"), 0, T::eUint16, "42"},
      {"Count", TCIMValue(70000), 3, 0, ""},
      {"Count", TCIMValue(-1), 3, 0, ""},
      {"Count", TCIMValue("many"), 3, 0, ""},
      {"Speed", TCIMValue(5u), 0, T::eUint64, "5"},
      {"Caption", TCIMValue("text"), 0, T::eString, "text"},
      {"Count", TCIMValue(), 0, T::eUint16, ""},
      {"Sizes", TCIMValue(T(T::eUint32), 0, {TCIMValue(1), TCIMValue(2)}), 0, T::eUint32 | T::eArrayFlag, "1,2"},
  };
  for (const TConversionCase& c : cases) {
    // A new instance for each row, so that the property is unset before the write and a refusal
    // can be told from an earlier success.
    auto disk = ns->GetClass("CIM_Disk")->AllocateInstance();
    // Held by value, so it still shows the state before the write when it is compared after a
    // refusal.
    const TCIMValue before = disk->GetProperty(c.property)->GetValue();
    EXPECT_EQ(c.status, StatusOf([&] { disk->SetPropertyValue(c.property, c.value); })) << c.property << " " << c.text;
    auto p = disk->GetProperty(c.property);
    // A refused write must leave no trace: the property stays unset and keeps its former value.
    if (c.status != 0) {
      EXPECT_TRUE(p->IsPropagated());
      EXPECT_EQ(before, p->GetValue());
      continue;
    }
    EXPECT_FALSE(p->IsPropagated());
    EXPECT_EQ(c.type, p->GetValue().GetType().GetCode()) << c.property << " " << c.text;
    EXPECT_EQ(c.text, p->ToString());
  }
  // SetValue converts the same way, and a null value makes a property set.
  auto disk = ns->GetClass("CIM_Disk")->AllocateInstance();
  auto caption = disk->GetProperty("Caption");
  // Caption has a non-null default. Setting null must hide that default and not bring it back.
  caption->SetValue(TCIMValue::Null(T::eString));
  EXPECT_FALSE(caption->IsPropagated());
  EXPECT_TRUE(caption->GetValue().IsNull());
  EXPECT_EQ(3, StatusOf([&] { disk->GetProperty("Count")->SetValue(TCIMValue("x")); }));
}

TEST_F(ModelInstanceTest, OldValueIsKeptBesideTheValue) {
  auto element = Element("CIM_Element", "e1");
  auto count = element->GetProperty("Count");
  count->SetValue(TCIMValue(2));
  count->SetOldValue(TCIMValue(static_cast<unsigned short>(1)));
  EXPECT_TRUE(count->HasOldValue());
  EXPECT_EQ(TCIMValue(static_cast<unsigned short>(1)), count->GetOldValue());
  // The int 2 was converted to the declared type, so it is compared as an unsigned short. Setting
  // the old value left it alone.
  EXPECT_EQ(TCIMValue(static_cast<unsigned short>(2)), count->GetValue());
  // An old value that was never set reads as null and does not fall back on the property's
  // default.
  EXPECT_TRUE(element->GetProperty("Caption")->GetOldValue().IsNull());
}

TEST_F(ModelInstanceTest, DuplicateKeysAreRefusedAndKeylessInstancesNever) {
  Element("CIM_Element", "e1");
  auto again = ns->GetClass("CIM_Element")->AllocateInstance();
  // The clash goes unnoticed while the instance is outside the namespace; keys are checked when it
  // is added.
  again->SetPropertyValue("Id", TCIMValue("e1"));
  EXPECT_EQ(3, StatusOf([&] { again->AddToNamespace(); }));
  // The same keys in another class are another instance.
  EXPECT_EQ(0, StatusOf([&] { Element("CIM_Device", "e1"); }));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(0, StatusOf([&] { AddInstance(ns, "CIM_Note", {{"Text", TCIMValue("same")}}); }));
  std::vector<boost::shared_ptr<ICIMInstance>> notes;
  ns->GetClass("CIM_Note")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(notes), false);
  EXPECT_EQ(3u, notes.size());
  // Adding a stored instance again changes nothing.
  EXPECT_EQ(0, StatusOf([&] { notes[0]->AddToNamespace(); }));
}

TEST_F(ModelInstanceTest, NullKeyTakesPartInThePathAsEmptyText) {
  // Tag is left unset, so its null value goes into the path as empty text.
  auto slot = ns->GetClass("CIM_Slot")->AllocateInstance();
  slot->SetPropertyValue("Number", TCIMValue(3));
  slot->AddToNamespace();
  EXPECT_EQ("CIM_Slot.Number=\"3\",Tag=\"\"", slot->GetReference().GetPath());
  auto twin = ns->GetClass("CIM_Slot")->AllocateInstance();
  twin->SetPropertyValue("Number", TCIMValue(3));
  EXPECT_EQ(3, StatusOf([&] { twin->AddToNamespace(); }));
  // Null and empty text give the same path, so setting Tag to the empty string does not make the
  // twin a different instance.
  twin->SetPropertyValue("Tag", TCIMValue(""));
  EXPECT_EQ(3, StatusOf([&] { twin->AddToNamespace(); }));
}

TEST_F(ModelInstanceTest, ReferenceRoundTripFindsTheStoredObject) {
  // The quote and the backslash both need escaping in path text, so the round trip through
  // ParsePath tests writing and reading alike.
  auto slot = AddInstance(ns, "CIM_Slot", {{"Tag", TCIMValue("A \"quoted\" \\ tag")}, {"Number", TCIMValue(12)}});
  TCIMReference ref = slot->GetReference();
  EXPECT_EQ("CIM_Slot", ref.GetClassName());
  EXPECT_EQ(ns, ref.GetNamespace());
  EXPECT_EQ(ns->GetClass("CIM_Slot"), ref.GetClass());
  EXPECT_EQ(slot, ns->GetClass("CIM_Slot")->GetInstance(ref));
  // From path text: values as strings, names and class in another case.
  TCIMReference parsed = TCIMReference::ParsePath(ref.GetPath());
  EXPECT_EQ(slot, ns->GetClass("CIM_Slot")->GetInstance(parsed));
  // Has no namespace, gives its keys in the other order and case, and carries the uint8 key as
  // text. The class asked must type the value before it can match.
  TCIMReference loose("cim_slot");
  loose.AddKeyValue("TAG", TCIMValue("A \"quoted\" \\ tag"));
  loose.AddKeyValue("number", TCIMValue("12"));
  EXPECT_EQ(slot, ns->GetClass("CIM_SLOT")->GetInstance(loose));
}

// Files written by earlier versions quoted a reference key of the outermost
// level; the class types it back, so the old text finds the instance the new
// one does.
TEST_F(ModelInstanceTest, PathTextsOfFilesWrittenBeforeFindTheSameInstance) {
  // A reference key to an association whose own keys are references, which gives paths nested two
  // levels deep.
  AddClass(ns, "CIM_Witness", "", {RefProp("Of", "CIM_Dependency"), KeyProp("Id", TCIMValue::Null(T::eString))});
  // The quote in the key makes the escaping visible: it is written with one backslash in the
  // current text, and with three in the older one, where the quoted path is escaped a second time.
  auto ab = Link("CIM_Dependency", Element("CIM_Element", "a"), Element("CIM_Disk", "b\""));
  auto witness = AddInstance(ns, "CIM_Witness", {{"Of", TCIMValue(ab->GetReference())}, {"Id", TCIMValue("w")}});
  const struct {
    const char* cls;
    boost::shared_ptr<ICIMInstance> instance;
    // What GetPath must produce, with reference keys in parentheses at each level.
    std::string now;
    // The older text, quoted only at the outermost level. It need only be readable; GetPath is not
    // expected to produce it.
    std::string before;
  } cases[] = {
      {"CIM_Dependency", ab, "CIM_Dependency.Antecedent=(CIM_Element.Id=\"a\"),Dependent=(CIM_Disk.Id=\"b\\\"\")",
       "CIM_Dependency.Antecedent=\"CIM_Element.Id=\\\"a\\\"\",Dependent=\"CIM_Disk.Id=\\\"b\\\\\\\"\\\"\""},
      {"CIM_Witness", witness,
       "CIM_Witness.Id=\"w\",Of=(CIM_Dependency.Antecedent=(CIM_Element.Id=\"a\"),Dependent=(CIM_Disk.Id=\"b\\\"\"))",
       "CIM_Witness.Id=\"w\",Of=\"CIM_Dependency.Antecedent=(CIM_Element.Id=\\\"a\\\"),"
       "Dependent=(CIM_Disk.Id=\\\"b\\\\\\\"\\\")\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(c.now, c.instance->GetReference().GetPath());
    EXPECT_EQ(c.instance, ns->GetClass(c.cls)->GetInstance(TCIMReference::ParsePath(c.now)));
    EXPECT_EQ(c.instance, ns->GetClass(c.cls)->GetInstance(TCIMReference::ParsePath(c.before)));
  }
}

TEST_F(ModelInstanceTest, GetInstanceOfAPathThatNamesNoInstanceThrowsNotFound) {
  auto disk = Element("CIM_Disk", "d1");
  Element("CIM_Element", "e1");
  // Each row holds the class that is asked and the path it is given.
  const char* const cases[][2] = {
      {"CIM_Disk", "CIM_Disk.Id=\"d2\""},       // no instance has these keys
      {"CIM_Port", "CIM_Disk.Id=\"d1\""},       // the instance is not of this class
      {"CIM_Port", "CIM_Element.Id=\"e1\""},    // nor of a subclass
      {"CIM_Element", "CIM_Nothing.Id=\"d1\""}, // unknown class
      {"CIM_Slot", "CIM_Slot.Number=\"x\""},    // a value the key type cannot take
  };
  for (const auto& c : cases) {
    boost::shared_ptr<ICIMInstance> found;
    EXPECT_EQ(15, StatusOf([&] { found = ns->GetClass(c[0])->GetInstance(TCIMReference::ParsePath(c[1])); })) << c[1];
    EXPECT_FALSE(found);
  }
  // A reference taken from a live instance gets no further than path text: CIM_Port is a sibling
  // of CIM_Disk, so the disk is not its instance.
  EXPECT_EQ(15, StatusOf([&] { ns->GetClass("CIM_Port")->GetInstance(disk->GetReference()); }));
  // A superclass finds its subclasses' instances, also by its own name.
  EXPECT_EQ(disk, ns->GetClass("CIM_Element")->GetInstance(disk->GetReference()));
  // The path names a superclass of the instance's real class, so the lookup has to cover
  // subclasses as well as exact class names.
  EXPECT_EQ(disk, ns->GetClass("CIM_Device")->GetInstance(TCIMReference::ParsePath("CIM_Device.Id=\"d1\"")));
}

TEST_F(ModelInstanceTest, EnumerationKeepsInsertionOrderAndDeepCoversEachClassOnce) {
  Element("CIM_Element", "e2");
  Element("CIM_Disk", "d1");
  Element("CIM_Element", "e1");
  Element("CIM_Port", "p1");
  Element("CIM_Device", "v1");
  Element("CIM_Disk", "d0");
  std::vector<boost::shared_ptr<ICIMInstance>> shallow, deep, device;
  auto element = ns->GetClass("CIM_Element");
  element->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(shallow), false);
  element->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(deep), true);
  ns->GetClass("CIM_Device")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(device), true);
  EXPECT_EQ((std::vector<std::string>{"e2", "e1"}), Texts(shallow, "Id"));
  // Insertion order holds within a class, not across classes: d1 was stored before e1 but follows
  // it, because a class's own instances come before those of its subclasses.
  EXPECT_EQ((std::vector<std::string>{"e2", "e1", "v1", "d1", "d0", "p1"}), Texts(deep, "Id"));
  EXPECT_EQ((std::vector<std::string>{"v1", "d1", "d0", "p1"}), Texts(device, "Id"));
  int seen = 0;
  // A callback that returns false ends the enumeration. It returns true for the first two
  // instances and false for the third, so seen stops at 3.
  element->EnumerateInstances([&](boost::shared_ptr<ICIMInstance>) { return ++seen < 3; }, true);
  EXPECT_EQ(3, seen);
}

TEST_F(ModelInstanceTest, InstancesMayBeRemovedWhileTheyAreEnumerated) {
  for (const char* id : {"a", "b", "c", "d"})
    Element("CIM_Element", id);
  std::vector<std::string> visited;
  auto element = ns->GetClass("CIM_Element");
  element->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        // Recorded before the removal, so the list shows each instance that the enumeration handed
        // over.
        visited.push_back(i->GetProperty("Id")->ToString());
        // Remove this one and the next one.
        i->RemoveFromNamespace();
        // Only on the first visit: later b is already gone, and looking it up again would throw.
        if (visited.size() == 1)
          element->GetInstance(TCIMReference::ParsePath("CIM_Element.Id=\"b\""))->RemoveFromNamespace();
        return true;
      },
      false);
  // b is skipped although it was stored when the enumeration began, and the gap does not make c or
  // d go missing.
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), visited);
  std::vector<boost::shared_ptr<ICIMInstance>> left;
  element->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(left), true);
  EXPECT_TRUE(left.empty());
}

TEST_F(ModelInstanceTest, RemovedInstanceIsGoneAndCanComeBack) {
  auto e1 = Element("CIM_Element", "e1");
  TCIMReference ref = e1->GetReference();
  e1->RemoveFromNamespace();
  EXPECT_EQ(15, StatusOf([&] { ns->GetClass("CIM_Element")->GetInstance(ref); }));
  // Removing twice is an error, unlike adding twice, which changes nothing.
  EXPECT_EQ(15, StatusOf([&] { e1->RemoveFromNamespace(); }));
  // Removal takes the instance out of the namespace but leaves its property values in place.
  EXPECT_EQ("e1", e1->GetProperty("Id")->ToString());
  Element("CIM_Element", "e1"); // the keys are free again
  // The new e1 now holds the key, so the removed object cannot return beside it.
  EXPECT_EQ(3, StatusOf([&] { e1->AddToNamespace(); }));
}

TEST_F(ModelInstanceTest, StoredInstancesAreLiveAndKeyChangesMoveTheIndex) {
  auto e1 = Element("CIM_Element", "e1");
  Element("CIM_Element", "e2");
  auto cls = ns->GetClass("CIM_Element");
  // Changes the instance through a second pointer; e1 sees the change because a lookup gives the
  // stored object and not a copy.
  cls->GetInstance(TCIMReference::ParsePath("CIM_Element.Id=\"e1\""))
      ->SetPropertyValue("Caption", TCIMValue("changed"));
  EXPECT_EQ("changed", e1->GetProperty("Caption")->ToString());
  // Setting a key on a stored instance must move its index entry: e3 finds it from now on and e1
  // no longer does.
  e1->SetPropertyValue("Id", TCIMValue("e3"));
  EXPECT_EQ(e1, cls->GetInstance(TCIMReference::ParsePath("CIM_Element.Id=\"e3\"")));
  EXPECT_EQ(15, StatusOf([&] { cls->GetInstance(TCIMReference::ParsePath("CIM_Element.Id=\"e1\"")); }));
  // Keys another stored instance has are refused; the old value stays.
  EXPECT_EQ(3, StatusOf([&] { e1->GetProperty("id")->SetValue(TCIMValue("e2")); }));
  EXPECT_EQ("e3", e1->GetProperty("Id")->ToString());
  // The refused change must not have disturbed the index either, so the instance is still found
  // under e3.
  EXPECT_EQ(e1, cls->GetInstance(e1->GetReference()));
}

// Thousands of instances added, removed in a scattered order, re-keyed and
// added again: the path index finds exactly the stored ones throughout,
// across its growth and the gaps removals leave.
TEST_F(ModelInstanceTest, PathIndexFindsExactlyTheStoredInstancesThroughManyChanges) {
  const int kCount = 3000;
  auto cls = ns->GetClass("CIM_Element");
  std::vector<boost::shared_ptr<ICIMInstance>> made;
  // Current key of each instance, at the same position as in made and stored; it has to be updated
  // whenever a key changes.
  std::vector<std::string> ids;
  for (int i = 0; i < kCount; ++i) {
    ids.push_back("e" + std::to_string(i));
    made.push_back(Element("CIM_Element", ids.back().c_str()));
  }
  std::vector<bool> stored(kCount, true);
  // Every third, in a scattered order, is removed; every seventh of the
  // rest takes a new key.
  for (int step = 0; step < kCount; ++step) {
    // 1031 and 3000 share no factor, so the steps visit each number from 0 to 2999 exactly once,
    // but scattered: 0, 1031, 2062, 93 and so on.
    const int i = static_cast<int>((static_cast<long long>(step) * 1031) % kCount);
    // Removal goes first, so a multiple of 21 is removed and keeps its key: 0 and 21 are removed,
    // while 7 becomes moved7.
    if (i % 3 == 0) {
      made[i]->RemoveFromNamespace();
      stored[i] = false;
    } else if (i % 7 == 0) {
      ids[i] = "moved" + std::to_string(i);
      made[i]->SetPropertyValue("Id", TCIMValue(ids[i]));
    }
  }
  auto check = [&] {
    for (int i = 0; i < kCount; ++i) {
      const TCIMReference ref = TCIMReference::ParsePath("CIM_Element.Id=\"" + ids[i] + "\"");
      if (stored[i]) {
        EXPECT_EQ(made[i], cls->GetInstance(ref)) << ids[i];
      } else {
        EXPECT_EQ(15, StatusOf([&] { cls->GetInstance(ref); })) << ids[i];
      }
    }
    // A re-keyed instance must not be found under its former key. Multiples of 21 are passed over
    // because their key never changed.
    for (int i = 0; i < kCount; i += 7) {
      if (ids[i] != "e" + std::to_string(i)) {
        EXPECT_EQ(15, StatusOf([&] {
                    cls->GetInstance(TCIMReference::ParsePath("CIM_Element.Id=\"e" + std::to_string(i) + "\""));
                  }));
      }
    }
  };
  // The first pass runs with a third of the entries removed, the second after the same objects
  // have been put back.
  check();
  // The instances return with the keys they had, which nothing has taken meanwhile, so each
  // addition must succeed.
  for (int i = 0; i < kCount; i += 3) {
    made[i]->AddToNamespace();
    stored[i] = true;
  }
  check();
  // Keys another stored instance holds are still refused.
  EXPECT_EQ(3, StatusOf([&] { made[1]->SetPropertyValue("Id", TCIMValue(ids[2])); }));
  EXPECT_EQ(3, StatusOf([&] { Element("CIM_Element", ids[4].c_str()); }));
}

TEST_F(ModelInstanceTest, ReferenceValuesCarryTheDeclaredReferencedClass) {
  auto e1 = Element("CIM_Element", "e1");
  auto inSlot = ns->GetClass("CIM_InSlot")->AllocateInstance();
  // Unset and null: the default still knows its class.
  EXPECT_EQ(ns->GetClass("CIM_Slot"), inSlot->GetProperty("Slot")->GetValue().GetReferencedClass());
  // A plain null reference names no class itself; the property must supply the declared one again.
  inSlot->SetPropertyValue("Slot", TCIMValue::Null(T::eReference));
  EXPECT_EQ(ns->GetClass("CIM_Slot"), inSlot->GetProperty("Slot")->GetValue().GetReferencedClass());
  inSlot->SetPropertyValue("Element", TCIMValue(e1->GetReference()));
  EXPECT_EQ(ns->GetClass("CIM_Element"), inSlot->GetProperty("Element")->GetValue().GetReferencedClass());
  // Path text converts to a reference.
  inSlot->SetPropertyValue("Slot", TCIMValue("CIM_Slot.Number=\"1\",Tag=\"t\""));
  EXPECT_EQ(T::eReference, inSlot->GetProperty("Slot")->GetValue().GetType().GetCode());
  // Text can be read as a path, but a number cannot become a reference.
  EXPECT_EQ(3, StatusOf([&] { inSlot->SetPropertyValue("Slot", TCIMValue(5)); }));
}

TEST_F(ModelInstanceTest, AssociatorsAndReferencesFollowAssociationInstances) {
  auto a = Element("CIM_Element", "a");
  auto b = Element("CIM_Disk", "b");
  auto c = Element("CIM_Port", "c");
  auto slot = AddInstance(ns, "CIM_Slot", {{"Tag", TCIMValue("s")}, {"Number", TCIMValue(1)}});
  // From here a leads to b, c and slot, and b leads back to a. Only in ba does a stand in the
  // Dependent role.
  auto ab = Link("CIM_Dependency", a, b);
  auto ac = Link("CIM_Placement", a, c);
  auto ba = Link("CIM_Dependency", b, a);
  auto as = Link("CIM_InSlot", a, slot, "Element", "Slot");

  // An empty string leaves that filter out. Here role names the property that refers to a, and
  // resultRole the one that refers to the other end.
  struct TCase {
    const char* assocClass;
    const char* resultClass;
    const char* role;
    const char* resultRole;
    std::vector<std::string> expected;
  };
  const TCase cases[] = {
      {"", "", "", "", {"b", "c", ""}},           // b once although two associations lead there
      {"CIM_Dependency", "", "", "", {"b", "c"}}, // a subclass of the association class counts
      {"CIM_Placement", "", "", "", {"c"}},
      {"", "CIM_Disk", "", "", {"b"}},
      {"", "CIM_Device", "", "", {"b", "c"}},
      {"", "", "Dependent", "", {"b"}}, // through ba only
      {"", "", "antecedent", "dependent", {"b", "c"}},
      {"", "CIM_Slot", "", "", {""}},
      {"CIM_NoSuchClass", "", "", "", {}},
  };
  for (const TCase& t : cases) {
    std::vector<boost::shared_ptr<ICIMInstance>> found;
    a->Associators(TAddToVectorCallback<ICIMInstance>(found), t.assocClass, t.resultClass, t.role, t.resultRole);
    std::vector<std::string> ids;
    // A slot has no Id property, so it is entered as empty text; asking it for Id would give an
    // empty pointer.
    for (const auto& i : found)
      ids.push_back(i->GetClass()->GetName() == "CIM_Slot" ? "" : i->GetProperty("Id")->ToString());
    EXPECT_EQ(t.expected, ids) << t.assocClass << "/" << t.resultClass << "/" << t.role << "/" << t.resultRole;
  }

  std::vector<boost::shared_ptr<ICIMInstance>> refs, placements, antecedent;
  a->References(TAddToVectorCallback<ICIMInstance>(refs), "", "");
  // References gives the associations themselves, whichever end a stands at, in the order they
  // were stored.
  EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{ab, ac, ba, as}), refs);
  a->References(TAddToVectorCallback<ICIMInstance>(placements), "CIM_Placement", "");
  EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{ac}), placements);
  a->References(TAddToVectorCallback<ICIMInstance>(antecedent), "", "Dependent");
  EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{ba}), antecedent);

  // Removing an association, or changing its reference, updates the links.
  ab->RemoveFromNamespace();
  // ba ran from b to a and now runs from c to a. With ab gone, nothing links a and b any more.
  ba->SetPropertyValue("Antecedent", TCIMValue(c->GetReference()));
  std::vector<boost::shared_ptr<ICIMInstance>> after, fromC;
  // The class filter keeps the slot out, which has no Id for Texts to read. Both ac and ba now
  // lead to c, which is still given once.
  a->Associators(TAddToVectorCallback<ICIMInstance>(after), "CIM_Dependency", "", "", "");
  EXPECT_EQ((std::vector<std::string>{"c"}), Texts(after, "Id"));
  c->Associators(TAddToVectorCallback<ICIMInstance>(fromC), "", "", "", "");
  EXPECT_EQ((std::vector<std::string>{"a"}), Texts(fromC, "Id"));
}

// Keys of any length, a long one written in another value of equal text,
// find, refuse and link the same instances as short ones do.
TEST_F(ModelInstanceTest, LongKeysFindRefuseAndLinkAsShortOnesDo) {
  // One namespace serves all four lengths, so each round has to remove what it stored.
  for (size_t length : {size_t(1), size_t(64), size_t(65), size_t(100000)}) {
    SCOPED_TRACE(length);
    // Both keys have the same length and differ only in the last character, which is a quote in
    // other and has to be escaped in paths. At length 1, other is the quote alone.
    const std::string id(length, 'k'), other = std::string(length - 1, 'k') + "\"";
    auto a = Element("CIM_Element", id.c_str());
    auto b = Element("CIM_Disk", other.c_str());
    auto ab = Link("CIM_Dependency", a, b);
    TCIMReference byText("CIM_Element");
    // Builds a separate string, so the match must rest on the text and not on a shared value.
    byText.AddKeyValue("Id", TCIMValue(std::string(id)));
    EXPECT_EQ(a, ns->GetClass("CIM_Element")->GetInstance(byText));
    EXPECT_EQ(a, ns->GetClass("CIM_Element")->GetInstance(TCIMReference::ParsePath(a->GetReference().GetPath())));
    // A subclass's instance by its superclass's name.
    TCIMReference disk("CIM_Element");
    disk.AddKeyValue("Id", TCIMValue(std::string(other)));
    EXPECT_EQ(b, ns->GetClass("CIM_Element")->GetInstance(disk));
    TCIMReference none("CIM_Element");
    // As long as the stored key but with different text, so equal length alone must not count as a
    // match.
    none.AddKeyValue("Id", TCIMValue(std::string(length, 'j')));
    EXPECT_EQ(15, StatusOf([&] { ns->GetClass("CIM_Element")->GetInstance(none); }));
    EXPECT_EQ(3, StatusOf([&] { Element("CIM_Element", id.c_str()); }));
    std::vector<boost::shared_ptr<ICIMInstance>> found, refs;
    a->Associators(TAddToVectorCallback<ICIMInstance>(found), "", "", "", "");
    EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{b}), found);
    b->References(TAddToVectorCallback<ICIMInstance>(refs), "", "");
    EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{ab}), refs);
    // An association stored before what it refers to finds it once it is.
    auto c = ns->GetClass("CIM_Port")->AllocateInstance();
    // The key has to be set before Link, which takes c's reference at that moment, while c itself
    // is still not stored.
    c->SetPropertyValue("Id", TCIMValue(std::string(length, 'c')));
    auto ac = Link("CIM_Dependency", a, c);
    c->AddToNamespace();
    std::vector<boost::shared_ptr<ICIMInstance>> toC;
    c->References(TAddToVectorCallback<ICIMInstance>(toC), "", "");
    EXPECT_EQ((std::vector<boost::shared_ptr<ICIMInstance>>{ac}), toC);
    // A key that changes moves the instance in the index.
    a->SetPropertyValue("Id", TCIMValue(std::string(length, 'm')));
    // byText still holds the old key, so it must stop matching once a has been re-keyed.
    EXPECT_EQ(15, StatusOf([&] { ns->GetClass("CIM_Element")->GetInstance(byText); }));
    for (const auto& each : {ab, ac, a, b, c})
      each->RemoveFromNamespace();
  }
}

TEST_F(ModelInstanceTest, ReferenceResolvesThroughTheNamespaceItWasMadeIn) {
  auto e1 = Element("CIM_Element", "e1");
  EXPECT_EQ(ns->GetClass("CIM_Element"), e1->GetReference().GetClass());
  // A reference made from a bare class name has no namespace to look in, so even a class that
  // exists in the fixture is not found.
  EXPECT_EQ(15, StatusOf([&] { TCIMReference("CIM_Element").GetClass(); }));
  // Here the namespace is known but has no such class; the status is the same.
  TCIMReference bound("CIM_Nothing", ns);
  EXPECT_EQ(15, StatusOf([&] { bound.GetClass(); }));
}

TEST_F(ModelInstanceTest, ElementsKeptAfterTheNamespaceGoesAnswerNotFound) {
  auto e1 = Element("CIM_Element", "e1");
  auto assoc = Link("CIM_Dependency", e1, Element("CIM_Element", "e2"));
  boost::shared_ptr<ICIMClass> cls = ns->GetClass("CIM_Device");
  boost::shared_ptr<ICIMProperty> caption = e1->GetProperty("Caption");
  TCIMReference ref = e1->GetReference();
  // Watches the namespace without keeping it alive.
  boost::weak_ptr<ICIMNamespace> watch = ns;
  // The instances, the class, the property and the reference taken above are all still held, so a
  // strong pointer back to the namespace from one of them would keep it from expiring.
  ns.reset();
  EXPECT_TRUE(watch.expired()); // nothing in it held it
  EXPECT_EQ(15, StatusOf([&] { e1->GetNamespace(); }));
  EXPECT_EQ(15, StatusOf([&] { e1->Validate(); }));
  EXPECT_EQ(15, StatusOf([&] { e1->AddToNamespace(); }));
  // Shared by the two calls below that fail, and must still be empty after both.
  std::vector<boost::shared_ptr<ICIMInstance>> found;
  EXPECT_EQ(15, StatusOf([&] { assoc->Associators(TAddToVectorCallback<ICIMInstance>(found), "", "", "", ""); }));
  EXPECT_EQ(15, StatusOf([&] { cls->AllocateInstance(); }));
  EXPECT_EQ(15, StatusOf([&] { cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), true); }));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(15, StatusOf([&] { ref.GetClass(); }));
  // What needs no namespace still works.
  EXPECT_EQ("CIM_Device", cls->GetName());
  // The superclass is reached without the namespace, so the class has to keep it available itself.
  EXPECT_EQ("CIM_Element", cls->GetSuperClass()->GetName());
  caption->SetValue(TCIMValue("still here"));
  // The property taken before the reset is still the instance's own, so the change made through it
  // shows here.
  EXPECT_EQ("still here", e1->GetProperty("caption")->ToString());
  // The path needs only the class name and the key values, which the instance can still reach.
  EXPECT_EQ("CIM_Element.Id=\"e1\"", e1->GetReference().GetPath());
}

} // namespace
