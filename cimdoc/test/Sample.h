/*
 * Builds a fixed namespace in memory through the model's own allocate, set and add calls, with two
 * small helpers that attach qualifiers and turn literals into string values. The build runs in
 * stages: qualifier declarations, then classes with a parent before its child, then instances,
 * because each stage uses objects made by the one before. Two flags switch off single features and
 * leave the rest of the content the same. The expected text in the tests follows from this
 * content, so a changed name, value or order here shows up there.
 */
#pragma once
// A small namespace that touches every block of the CIM-XML layout: the
// writer's golden file and the reader's round trip are both made from it.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>

namespace cimdoctest {

using namespace NQORVTAVIX20;

typedef ICIMQualifierDecl QD;

// The declaration is looked up by name in ns, so it must have been allocated there first.
// Allocating and adding are two calls on the same element, which may be a class or a property
// declaration.
inline boost::shared_ptr<ICIMQualifier> AddQualifier(ICIMNamedElement& element, boost::shared_ptr<ICIMNamespace> ns,
                                                     const std::string& name, const TCIMValue& value) {
  boost::shared_ptr<ICIMQualifier> q = element.AllocateQualifier(ns->GetQualifierDecl(name), value);
  element.AddQualifier(q);
  return q;
}

// Gives one string value for each literal, in the same order. An empty literal still counts as an
// element.
inline std::vector<TCIMValue> Strings(std::initializer_list<const char*> texts) {
  std::vector<TCIMValue> out;
  for (const char* t : texts)
    out.push_back(TCIMValue(t));
  return out;
}

// Options leave out what a DTD-valid document cannot carry.
struct TSampleOptions {
  // Governs both the declaration of Many in T_Link and the value k1 sets for it, so the two come
  // and go together.
  bool referenceArrays = true; // PROPERTY.ARRAY of references has no TYPE
  bool controlBytes = true;    // &#x1; and the like are not XML characters
};

inline boost::shared_ptr<ICIMNamespace> MakeSampleNamespace(const TSampleOptions& options = TSampleOptions()) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();

  // Qualifier declarations: every attribute rule of the declaration block.
  ns->AllocateQualifierDecl("Key", TCIMValue(false), QD::eScopeProperty | QD::eScopeReference, QD::eFlavorToSubclass);
  ns->AllocateQualifierDecl("Association", TCIMValue(false), QD::eScopeAssociation, QD::eFlavorNone);
  ns->AllocateQualifierDecl("Description", TCIMValue::Null(TCIMValue::TCIMType::eString), QD::eScopeAny,
                            QD::eFlavorDefault | QD::eFlavorTranslatable);
  // An array type is the element type combined with eArrayFlag. Without the flag this would be a
  // null of a single string.
  ns->AllocateQualifierDecl("ValueMap", TCIMValue::Null(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag),
                            QD::eScopeProperty, QD::eFlavorDefault);
  // The 5 is passed apart from the elements, of which there are only two. The Sizes property of
  // T_Base repeats the same combination.
  ns->AllocateQualifierDecl(
      "Sizes", TCIMValue(TCIMValue::TCIMType::eUint16, 5, {TCIMValue((unsigned short)1), TCIMValue((unsigned short)2)}),
      QD::eScopeClass, QD::eFlavorDefault);
  // The cast selects the signed 8-bit type; a bare -3 would be an int.
  ns->AllocateQualifierDecl("Odd", TCIMValue((signed char)-3), QD::eScopeNone,
                            QD::eFlavorOverridable | QD::eFlavorToInstance);
  ns->AllocateQualifierDecl("Provider", TCIMValue::Null(TCIMValue::TCIMType::eString), QD::eScopeClass,
                            QD::eFlavorDefault);

  // T_Base: a root class with keys, defaults and an array declaration.
  boost::shared_ptr<ICIMClass> base = ns->AllocateClass("T_Base", boost::shared_ptr<ICIMClass>());
  // The text holds an ampersand, both angle brackets and quotation marks, so the qualifier's value
  // has to go through escaping.
  AddQualifier(*base, ns, "Description", TCIMValue("Base & <friends> \"quoted\""));
  AddQualifier(*base, ns, "Provider", TCIMValue("libsample"));
  boost::shared_ptr<ICIMPropertyDecl> name =
      base->AllocatePropertyDecl("Name", TCIMValue::Null(TCIMValue::TCIMType::eString));
  AddQualifier(*name, ns, "Key", TCIMValue(true));
  // The instances treat this default of 7 in three ways: b1 sets 3, s1 sets an explicit null and
  // l1 leaves the property alone.
  base->AllocatePropertyDecl("Count", TCIMValue(7u));
  boost::shared_ptr<ICIMPropertyDecl> tags = base->AllocatePropertyDecl(
      "Tags", TCIMValue::Null(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag));
  AddQualifier(*tags, ns, "ValueMap", TCIMValue(TCIMValue::TCIMType::eString, 0, Strings({"a", "b"})));
  base->AllocatePropertyDecl("Sizes", TCIMValue(TCIMValue::TCIMType::eUint16, 5,
                                                {TCIMValue((unsigned short)1), TCIMValue((unsigned short)2)}));
  base->AllocatePropertyDecl("Stamp", TCIMValue::Null(TCIMValue::TCIMType::eDateTime));
  // Each class is added only after its qualifiers and properties are in place, and before a
  // subclass or an instance is made from it.
  base->AddToNamespace();

  // T_Sub: inherits everything, adds one property and its own description.
  boost::shared_ptr<ICIMClass> sub = ns->AllocateClass("T_Sub", base);
  AddQualifier(*sub, ns, "Description", TCIMValue("Sub"));
  sub->AllocatePropertyDecl("Ratio", TCIMValue::Null(TCIMValue::TCIMType::eReal64));
  sub->AddToNamespace();

  // T_Leaf: nothing of its own; its inherited qualifiers are propagated.
  boost::shared_ptr<ICIMClass> leaf = ns->AllocateClass("T_Leaf", sub);
  leaf->AddToNamespace();

  boost::shared_ptr<ICIMClass> other = ns->AllocateClass("T_Other", boost::shared_ptr<ICIMClass>());
  boost::shared_ptr<ICIMPropertyDecl> id =
      other->AllocatePropertyDecl("Id", TCIMValue::Null(TCIMValue::TCIMType::eUint16));
  AddQualifier(*id, ns, "Key", TCIMValue(true));
  boost::shared_ptr<ICIMPropertyDecl> flag =
      other->AllocatePropertyDecl("Flag", TCIMValue::Null(TCIMValue::TCIMType::eBoolean));
  AddQualifier(*flag, ns, "Key", TCIMValue(true));
  other->AllocatePropertyDecl("Letter", TCIMValue::Null(TCIMValue::TCIMType::eChar16));
  other->AddToNamespace();

  // T_Link: an association with two references (and a reference array).
  boost::shared_ptr<ICIMClass> link = ns->AllocateClass("T_Link", boost::shared_ptr<ICIMClass>());
  AddQualifier(*link, ns, "Association", TCIMValue(true));
  // A null reference still carries the class it refers to, so base and other must exist before the
  // link class is declared.
  boost::shared_ptr<ICIMPropertyDecl> left = link->AllocatePropertyDecl("Left", TCIMValue::NullReference(base));
  AddQualifier(*left, ns, "Key", TCIMValue(true));
  boost::shared_ptr<ICIMPropertyDecl> right = link->AllocatePropertyDecl("Right", TCIMValue::NullReference(other));
  AddQualifier(*right, ns, "Key", TCIMValue(true));
  if (options.referenceArrays)
    link->AllocatePropertyDecl("Many", TCIMValue::NullReference(other, true));
  link->AddToNamespace();

  // Instances.
  boost::shared_ptr<ICIMInstance> b1 = base->AllocateInstance();
  b1->SetPropertyValue("Name", TCIMValue("b1"));
  b1->SetPropertyValue("Count", TCIMValue(3u));
  // The escape ends after the t, so the second element is the word tab, a tab character and the
  // word here. The third is an empty string, not a missing element.
  b1->SetPropertyValue("Tags", TCIMValue(TCIMValue::TCIMType::eString, 0, Strings({"x", "tab\there", ""})));
  // A leap day with a fraction of 120000 microseconds and an offset of 60 minutes:
  // 20240229130509.120000+060 in the CIM text form.
  b1->SetPropertyValue("Stamp", TCIMValue(TCIMDateTime(2024, 2, 29, 13, 5, 9, 120000, 60)));
  b1->AddToNamespace();

  boost::shared_ptr<ICIMInstance> s1 = sub->AllocateInstance();
  // The literals are split before the digit 1 because a hex escape takes in every hex digit that
  // follows; joined, the last escape would swallow the 1. The other branch holds an e with acute
  // accent as the UTF-8 bytes C3 A9.
  s1->SetPropertyValue("Name", TCIMValue(options.controlBytes ? "s\x01\xff"
                                                                "1"
                                                              : "s\xc3\xa9"
                                                                "1"));
  s1->SetPropertyValue("Count", TCIMValue::Null(TCIMValue::TCIMType::eUint32)); // an explicit null
  s1->SetPropertyValue("Ratio", TCIMValue(1.5));
  // An array that is set but has no elements, which differs from a null and from a property never
  // set.
  s1->SetPropertyValue("Tags", TCIMValue(TCIMValue::TCIMType::eString, 3, std::vector<TCIMValue>()));
  s1->AddToNamespace();

  boost::shared_ptr<ICIMInstance> l1 = leaf->AllocateInstance();
  // The key is set to an empty text, which is not the same as leaving it null.
  l1->SetPropertyValue("Name", TCIMValue(""));
  l1->AddToNamespace();

  boost::shared_ptr<ICIMInstance> o1 = other->AllocateInstance();
  // The cast matches the declared uint16; a plain 4 would be an int.
  o1->SetPropertyValue("Id", TCIMValue((unsigned short)4));
  o1->SetPropertyValue("Flag", TCIMValue(true));
  o1->SetPropertyValue("Letter", TCIMValue(u'\u00e9'));
  o1->AddToNamespace();

  boost::shared_ptr<ICIMInstance> k1 = link->AllocateInstance();
  // The references are taken only now, when b1 and o1 have their key values.
  k1->SetPropertyValue("Left", TCIMValue(b1->GetReference()));
  k1->SetPropertyValue("Right", TCIMValue(o1->GetReference()));
  // Both elements refer to o1, so the array holds a duplicate.
  if (options.referenceArrays)
    k1->SetPropertyValue("Many", TCIMValue(TCIMValue::TCIMType::eReference, 0,
                                           {TCIMValue(o1->GetReference()), TCIMValue(o1->GetReference())}));
  k1->AddToNamespace();
  return ns;
}

} // namespace cimdoctest
