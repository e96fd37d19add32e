#pragma once
// The class view a delta namespace hands out for a class of one of its
// containers: it reads through to the container's own class, keeps class
// navigation inside the delta namespace, refuses to create or restructure
// anything (31), and answers GetInstance for the reduced paths of the
// difference records through its object-path aliases.
#include <string>
#include <vector>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "DeltaNamespace.h"

namespace NQORVTAVIX20 {

class TDeltaClass : public ICIMClass, public boost::enable_shared_from_this<TDeltaClass> {
public:
  TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls);
  // Over aliases that the delta namespace keeps for this container class.
  TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls,
              boost::shared_ptr<TDeltaNamespace::TAliasMap> aliases);
  ~TDeltaClass() override;

  // A request for the instance whose path text is `path` is answered with
  // `reference`; the first alias of a path stays.
  void AddObjectPathAlias(std::string path, const TCIMReference& reference);
  // The container's own class.
  boost::shared_ptr<ICIMClass> GetUnderlyingClass() const { return fClass; }

  void Validate(TContextMap context = TContextMap()) const override;
  void AddToNamespace(TContextMap context = TContextMap()) override;
  void RemoveFromNamespace(TContextMap context = TContextMap()) override;
  void ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context = TContextMap()) override;
  const std::string& GetName(TContextMap context = TContextMap()) const override;
  // The container namespace, not the delta namespace.
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  bool IsAssociation(TContextMap context = TContextMap()) const override;
  bool IsAbstract(TContextMap context = TContextMap()) const override;
  bool IsRootClass(TContextMap context = TContextMap()) const override;
  // The delta namespace's class of the superclass's name, for the same
  // "nsIndex"; empty for a top-level class.
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const override;
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                           TContextMap context = TContextMap()) override;
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context = TContextMap()) const override;
  void Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;
  void EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback,
                         TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override;
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override;
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  // Reaches the container class itself.
  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(const std::string& name, const TCIMValue& value,
                                                           TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                                                           TContextMap context = TContextMap()) const override;
  boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl(const std::string& name,
                                                            TContextMap context = TContextMap()) const override;
  void EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                              TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                    TContextMap context = TContextMap()) const override;
  // Reaches the container class itself.
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context = TContextMap()) override;
  void EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback,
                                 TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMInstance> AllocateInstance(TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMInstance> AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                   TContextMap context = TContextMap()) const override;
  // Through the aliases first.
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference,
                                              TContextMap context = TContextMap()) const override;
  void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep,
                          TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(const std::string& name, TCIMValue::TCIMType type,
                                                       TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration,
                                                       TContextMap context = TContextMap()) override;
  boost::shared_ptr<const ICIMMethodDecl> GetMethodDecl(const std::string& name,
                                                        TContextMap context = TContextMap()) const override;
  void EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback,
                            TContextMap context = TContextMap()) const override;
  // Both compare the underlying classes; an argument that is not a class
  // view is taken as an underlying class itself.
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override;
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override;
  void AddAssociationClass(boost::shared_ptr<ICIMClass> cls) override;

private:
  boost::shared_ptr<const ICIMClass> Underlying(const boost::shared_ptr<const ICIMClass>& other) const;

  boost::shared_ptr<TDeltaNamespace> fNamespace;
  boost::shared_ptr<ICIMClass> fClass;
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
