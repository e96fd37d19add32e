#pragma once
// The class view a delta namespace hands out for a class of one of its
// containers: it reads through to the container's own class, keeps class
// navigation inside the delta namespace, refuses to create or restructure
// anything (31), and answers GetInstance for the InstanceName of a
// difference record through its object-path aliases.
#include <string>
#include <vector>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/ForwardingModel.h>
#include "DeltaNamespace.h"

namespace NQORVTAVIX20 {

class TDeltaClass : public TForwardingClass, public boost::enable_shared_from_this<TDeltaClass> {
public:
  TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls);
  // Over aliases that the delta namespace keeps for this container class.
  TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls,
              boost::shared_ptr<TDeltaNamespace::TAliasMap> aliases);
  ~TDeltaClass() override;

  // A request for the instance whose path text is `path` is answered with
  // `reference`; the first alias of a path stays.
  void AddObjectPathAlias(std::string path, const TCIMReference& reference);
  // The same for a string value of the path, whose text the alias shares.
  void AddObjectPathAlias(const TCIMValue& path, const TCIMReference& reference);
  // The container's own class.
  boost::shared_ptr<ICIMClass> GetUnderlyingClass() const { return Inner(); }

  // The writes are refused but for these two, which reach the container
  // class itself.
  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context = TContextMap()) override;
  // Refused (31).
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  // The delta namespace's class of the superclass's name, for the same
  // "nsIndex"; empty for a top-level class.
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const override;
  // The classes found come back as the delta namespace's, for the caller's
  // "nsIndex"; Associators asks the container class with an empty context.
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                           TContextMap context = TContextMap()) override;
  void Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context = TContextMap()) const override;
  // Through the container class's non-const form.
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                    TContextMap context = TContextMap()) const override;
  using TForwardingClass::GetProperty;
  // Through the aliases first.
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference,
                                              TContextMap context = TContextMap()) const override;
  // Both compare the underlying classes; an argument that is not a class
  // view is taken as an underlying class itself.
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override;
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override;

private:
  boost::shared_ptr<const ICIMClass> Underlying(const boost::shared_ptr<const ICIMClass>& other) const;

  boost::shared_ptr<TDeltaNamespace> fNamespace;
  boost::shared_ptr<TDeltaNamespace::TAliasMap> fObjectPathAliases;
};

// Hands the caller's enumeration the delta namespace's class for each class
// that an underlying enumeration delivers, looked up with the caller's
// context (its "nsIndex" names the container).
class TCallbackWrapClass {
public:
  TCallbackWrapClass(boost::shared_ptr<ICIMNamespace> ns, const TEnumerateCallback<ICIMClass>* callback,
                     TContextMap context)
      : fNamespace(ns), fCallback(callback), fContext(context) {}
  bool operator()(boost::shared_ptr<ICIMClass> cls);

private:
  boost::shared_ptr<ICIMNamespace> fNamespace;
  const TEnumerateCallback<ICIMClass>* fCallback; // valid for the enumeration call
  TContextMap fContext;
};

// Collects the key names of a class; the pointers stay valid as long as the
// class that delivered them.
class TAddKeyNamesToVectorCallback {
public:
  explicit TAddKeyNamesToVectorCallback(std::vector<const std::string*>& keyNames) : fKeyNames(keyNames) {}
  bool operator()(const std::string* name) {
    fKeyNames.push_back(name);
    return true;
  }

private:
  std::vector<const std::string*>& fKeyNames;
};

} // namespace NQORVTAVIX20
