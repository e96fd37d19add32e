#pragma once
// The snapshot comparison: the namespace provider "delta" and the namespace
// it makes. A delta namespace compares the snapshots of its compare list
// (container 0 is the current snapshot, the master) under a rules file and
// holds the differences as QORVEX_DeltaClass, QORVEX_Delta and
// QORVEX_DeltaClassAssocToDelta instances of its result namespace. What a
// program sees of it is <delta/Comparison.h>.
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <delta/Comparison.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/StatusCode.h>

namespace NQORVTAVIX20 {

class TDeltaClass;
class TDeltaNamespace;

class TDeltaNamespaceProvider : public INamespaceProvider {
public:
  ~TDeltaNamespaceProvider() override;

  // Creates the provider and registers it with the namespace-provider
  // manager, once per process; later calls do nothing. Always status 0.
  static TTAVIXStatusCode Initialize();
  // Empty before Initialize.
  static boost::shared_ptr<TDeltaNamespaceProvider> GetInstance();

  const std::string& GetName(TContextMap context = TContextMap()) const override; // "delta"
  int GetType(TContextMap context = TContextMap()) const override;                // 1
  // A new delta namespace with its own result namespace holding the delta
  // classes. Fails with 26 when the delta class file is missing from the
  // program's data directory, or with the status of the "scratch" provider.
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context = TContextMap()) const override;
  // A delta namespace without result namespace; neither argument is read.
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace> ns,
                                                     TContextMap context) const override;

private:
  TDeltaNamespaceProvider();
  static boost::shared_ptr<TDeltaNamespaceProvider> fgInstance;
};

class TDeltaNamespace : public ICIMNamespace,
                        public IDeltaComparison,
                        public boost::enable_shared_from_this<TDeltaNamespace> {
public:
  // The kind of one difference (QORVEX_Delta.Type).
  enum EDeltaType {
    eDeltaMissing = 1, // in container 0, not in the listed containers
    eDeltaExtra = 2,   // in the listed containers, not in container 0
    eDeltaChanged = 4  // a property's value differs in the listed containers
  };

  // Path texts by their bytes, and a text looked up by its own.
  struct TTextLess {
    typedef void is_transparent;
    bool operator()(const TCIMValue& a, const TCIMValue& b) const { return a.GetStringBytes() < b.GetStringBytes(); }
    bool operator()(const TCIMValue& a, std::string_view b) const { return a.GetStringBytes() < b; }
    bool operator()(std::string_view a, const TCIMValue& b) const { return a < b.GetStringBytes(); }
  };
  // Object-path aliases of one container class: a record's InstanceName ->
  // the real object path of the instance in that container. The key shares
  // the records' value of the text.
  typedef std::map<TCIMValue, const TCIMReference, TTextLess> TAliasMap;

  // Builds the result namespace from the provider "scratch" and loads the
  // delta classes from <program dir>/data/deltaclasses.properties.xml.
  TDeltaNamespace();
  // No result namespace; the argument is not read.
  explicit TDeltaNamespace(boost::shared_ptr<const ICIMNamespace> ns);
  ~TDeltaNamespace() override;

  void Initialize();
  void SetSpecFileName(std::string path) override;
  // The namespace's container number is the number of containers before
  // the call.
  void AddNamespaceToCompareList(boost::shared_ptr<ICIMNamespace> ns) override;
  unsigned short NumContainers() const;
  // The container number from the context key "nsIndex": 38 when it is
  // missing; when it is not below NumContainers(), "Bad nsIndex, nsIndex="
  // and the number on standard output, then 15.
  unsigned short GetDiffIndex(TContextMap context) const;
  void SetComparedDocuments(const TDocumentCost& read) override;
  // Runs the comparison once; returns when every difference is recorded.
  void FindDifferences() override;
  const std::string& GetFailureReason() const override;

  // ICIMNamespace. The structure of a delta namespace cannot be changed (31),
  // Subscribe is not implemented (1).
  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context = TContextMap()) const override;
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override;
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                             TContextMap context = TContextMap()) override;
  // The result namespace's class when it has one (no "nsIndex" needed);
  // otherwise the class view of the container that "nsIndex" names.
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetRootClass() override;
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback,
                            TContextMap context = TContextMap()) override;
  void EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string& name, const TCIMValue& value,
                                                             ICIMQualifierDecl::EScope scope,
                                                             ICIMQualifierDecl::EFlavor flavor,
                                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration,
                                                             TContextMap context = TContextMap()) override;
  // From the container that "nsIndex" names.
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& name,
                                                        TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const std::string& name,
                                                           TContextMap context = TContextMap()) const override;
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                               TContextMap context = TContextMap()) const override;
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                 const TEnumerateCallback<ICIMInstance>& callback) override;

private:
  TDeltaNamespace(const TDeltaNamespace&) = delete;
  TDeltaNamespace& operator=(const TDeltaNamespace&) = delete;
  // GetClass and LookupClass: an absent class throws 15 or gives an empty pointer.
  boost::shared_ptr<ICIMClass> FindClass(const std::string& name, const TContextMap& context, bool absentThrows);

  // One container class as the namespace keeps it. A view holds its
  // namespace, so the namespace holds its views only weakly: otherwise the
  // two would keep each other, and with them every compared snapshot, alive
  // for the rest of the process. What a view must keep across its own
  // lifetime, the container class and the aliases, stays here; a view that
  // went away is made again over the same class and the same aliases, and
  // while one exists every request gets that same object.
  struct TCacheEntry {
    boost::weak_ptr<TDeltaClass> fView;
    boost::shared_ptr<ICIMClass> fClass;
    boost::shared_ptr<TAliasMap> fAliases;
  };

  std::string fSpecFileName;
  TDocumentCost fCompared; // bytes kNotTold until told
  std::string fFailureReason;
  std::vector<std::map<std::string, TCacheEntry>> fClassCache;
  std::vector<boost::shared_ptr<ICIMNamespace>> fCompareList;
  boost::shared_ptr<ICIMNamespace> fResultNamespace;
};

} // namespace NQORVTAVIX20
