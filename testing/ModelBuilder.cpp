/*
 * Builds small CIM models through the namespace's own allocation calls. The qualifier declarations
 * come first, because AddQualifier looks them up by name and AddClass uses it to mark keys and
 * associations. Classes follow, superclasses before their subclasses and each described by a list
 * of property specs, and then instances of them. Classes and instances are filled in before they
 * are added to the namespace. Nothing is kept here between calls: the namespace passed in carries
 * the state.
 */
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;

namespace tavixtest {

void DeclareStandardQualifiers(const boost::shared_ptr<ICIMNamespace>& ns) {
  typedef ICIMQualifierDecl Q;
  // The array flag is combined with the element type, giving the type "array of strings" that
  // Values and ValueMap share.
  const TCIMValue::TCIMType stringArray(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag);
  ns->AllocateQualifierDecl("Key", TCIMValue(false), Q::eScopeProperty | Q::eScopeReference, Q::eFlavorToSubclass);
  ns->AllocateQualifierDecl("Association", TCIMValue(false), Q::eScopeAssociation, Q::eFlavorToSubclass);
  ns->AllocateQualifierDecl("Abstract", TCIMValue(false), Q::eScopeClass | Q::eScopeAssociation, Q::eFlavorNone);
  // A null default still carries its type, so the declaration is typed as string without offering
  // a text.
  ns->AllocateQualifierDecl("Description", TCIMValue::Null(TCIMValue::TCIMType::eString), Q::eScopeAny,
                            Q::eFlavorDefault | Q::eFlavorTranslatable);
  ns->AllocateQualifierDecl("Values", TCIMValue::Null(stringArray), Q::eScopeProperty, Q::eFlavorDefault);
  ns->AllocateQualifierDecl("ValueMap", TCIMValue::Null(stringArray), Q::eScopeProperty, Q::eFlavorDefault);
  ns->AllocateQualifierDecl("Restricted", TCIMValue::Null(TCIMValue::TCIMType::eString), Q::eScopeAny,
                            Q::eFlavorOverridable);
}

TPropertySpec Prop(const std::string& name, const TCIMValue& defaultValue) {
  return TPropertySpec{name, defaultValue, false, std::string()};
}

TPropertySpec KeyProp(const std::string& name, const TCIMValue& defaultValue) {
  return TPropertySpec{name, defaultValue, true, std::string()};
}

// The default is null but typed as a reference. The target class travels beside it in the spec,
// and AddClass hands it on when it allocates the property.
TPropertySpec RefProp(const std::string& name, const std::string& referenceClass, bool key) {
  return TPropertySpec{name, TCIMValue::Null(TCIMValue::TCIMType::eReference), key, referenceClass};
}

// `name` must already be declared in `ns`. The element that receives the qualifier also allocates
// it.
void AddQualifier(ICIMNamedElement& element, const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                  const TCIMValue& value) {
  element.AddQualifier(element.AllocateQualifier(ns->GetQualifierDecl(name), value));
}

boost::shared_ptr<ICIMClass> AddClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                                      const std::string& superclass, const std::vector<TPropertySpec>& properties,
                                      bool association) {
  // Stays empty for a top-level class, which is how AllocateClass is told that there is no
  // superclass.
  boost::shared_ptr<ICIMClass> super;
  if (!superclass.empty())
    super = ns->GetClass(superclass);
  boost::shared_ptr<ICIMClass> cls = ns->AllocateClass(name, super);
  if (association)
    AddQualifier(*cls, ns, "Association", TCIMValue(true));
  for (const TPropertySpec& p : properties) {
    // A fresh context for each property keeps one property's ReferenceClass from reaching the
    // next.
    TContextMap context;
    if (!p.referenceClass.empty())
      context["ReferenceClass"] = TCIMValue(p.referenceClass);
    boost::shared_ptr<ICIMPropertyDecl> decl = cls->AllocatePropertyDecl(p.name, p.defaultValue, context);
    if (p.key)
      AddQualifier(*decl, ns, "Key", TCIMValue(true));
  }
  // Added last, so the namespace receives the class with its properties and qualifiers in place.
  cls->AddToNamespace();
  return cls;
}

boost::shared_ptr<ICIMPropertyDecl> MutableDecl(const boost::shared_ptr<ICIMClass>& cls, const std::string& name) {
  boost::shared_ptr<ICIMPropertyDecl> found;
  // The callback returns true to go on and false to stop, so the search ends at the first
  // declaration of that name.
  cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> d) {
    if (d->GetName() != name)
      return true;
    found = d;
    return false;
  });
  return found;
}

boost::shared_ptr<ICIMInstance> AddInstance(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className,
                                            const std::vector<std::pair<std::string, TCIMValue>>& values) {
  // The class must already be in `ns`, as the result of the lookup is used at once.
  boost::shared_ptr<ICIMInstance> instance = ns->GetClass(className)->AllocateInstance();
  for (const auto& v : values)
    instance->SetPropertyValue(v.first, v.second);
  // The values, keys among them, are set before the instance enters the namespace.
  instance->AddToNamespace();
  return instance;
}

} // namespace tavixtest
