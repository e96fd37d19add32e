/*
 * Presents several snapshots and the classes of the result namespace as one namespace. A class
 * name is tried in the result namespace first, then in the container that the context's nsIndex
 * selects, where it is wrapped in a TDeltaClass and remembered per container. FindDifferences
 * hands the compare list, the rules file and the document cost to a TCIMDiffEngine, so these have
 * to be set before it runs. The object must be owned by a shared_ptr, since both the engine and
 * the class views receive shared_from_this().
 */
#include <iostream>
#include <boost/pointer_cast.hpp>
#include "DeltaClass.h"
#include "DeltaNamespace.h"
#include "DiffCharges.h"
#include "DiffEngine.h"
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {
const char* const kDeltaClassFile = "deltaclasses.properties.xml";

// Used by the operations that would create, restructure or enumerate from the root.
[[noreturn]] void NotSupported() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported); }
} // namespace

IDeltaComparison::~IDeltaComparison() {}

boost::shared_ptr<IDeltaComparison> GetComparison(const boost::shared_ptr<ICIMNamespace>& ns) {
  return boost::dynamic_pointer_cast<TDeltaNamespace>(ns);
}

// Builds the result namespace from the provider "scratch", which has to be registered by then, and
// fills it with the class definitions from the data directory. Until SetComparedDocuments is
// called, the byte count stays at kNotTold.
TDeltaNamespace::TDeltaNamespace() {
  fCompared.bytes = kNotTold;
  fResultNamespace = TNamespaceProviderManager::GetInstance()->GetProvider("scratch")->AllocateNamespace(TContextMap());
  // From the program's data directory, not the working directory: the
  // collector may be started from anywhere.
  const std::string path = TOSSpecific::GetTAVIXRootPath() + TOSSpecific::kFileSeparator + "data" +
                           TOSSpecific::kFileSeparator + kDeltaClassFile;
  TNamespacePopulator::PopulateFromXMLFile(fResultNamespace, path);
}

// Leaves fResultNamespace empty, and FindClass then goes straight to the containers. The argument
// is not used.
TDeltaNamespace::TDeltaNamespace(boost::shared_ptr<const ICIMNamespace>) { fCompared.bytes = kNotTold; }

TDeltaNamespace::~TDeltaNamespace() {}

void TDeltaNamespace::Initialize() {}

void TDeltaNamespace::SetSpecFileName(std::string path) { fSpecFileName = path; }

// Both lists grow together, so one index selects a container and its class cache. FindClass
// depends on that.
void TDeltaNamespace::AddNamespaceToCompareList(boost::shared_ptr<ICIMNamespace> ns) {
  fCompareList.push_back(ns);
  fClassCache.push_back(std::map<std::string, TCacheEntry>());
}

unsigned short TDeltaNamespace::NumContainers() const { return static_cast<unsigned short>(fCompareList.size()); }

// With three containers, nsIndex 0, 1 and 2 are accepted, while 3 is reported on standard output
// and throws eStatusNotFound. A context without nsIndex gets a status of its own, so the two
// mistakes can be told apart. With no containers added, no index passes.
unsigned short TDeltaNamespace::GetDiffIndex(TContextMap context) const {
  TContextMap::const_iterator it = context.find("nsIndex");
  if (it == context.end())
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingNamespaceIndex);
  const unsigned short index = static_cast<unsigned short>(it->second);
  if (index < NumContainers())
    return index;
  std::cout << "Bad nsIndex, nsIndex=" << index << std::endl;
  throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
}

void TDeltaNamespace::SetComparedDocuments(const TDocumentCost& read) { fCompared = read; }

void TDeltaNamespace::FindDifferences() {
  // Cleared first so that a reason from an earlier run cannot be taken for this one's.
  fFailureReason.clear();
  try {
    // The engine lives for this call only, and the cost has to reach it before compare() starts.
    TCIMDiffEngine engine(shared_from_this(), fCompareList, fSpecFileName);
    engine.SetComparedDocuments(fCompared);
    engine.compare();
  } catch (const TCIMDiffEngine::TRefusal& e) {
    // Only a refusal carries words for the user; other exceptions pass by and leave the reason
    // empty. The rethrow keeps the original exception type for the caller.
    fFailureReason = e.Why();
    throw;
  }
}

const std::string& TDeltaNamespace::GetFailureReason() const { return fFailureReason; }

boost::shared_ptr<INamespaceProvider> TDeltaNamespace::GetNamespaceProvider(TContextMap) const {
  return TDeltaNamespaceProvider::GetInstance();
}

void TDeltaNamespace::SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>) { NotSupported(); }

void TDeltaNamespace::AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) { NotSupported(); }

boost::shared_ptr<ICIMClass> TDeltaNamespace::AllocateClass(const std::string&, boost::shared_ptr<ICIMClass>,
                                                            TContextMap) {
  NotSupported();
}

boost::shared_ptr<ICIMClass> TDeltaNamespace::AllocateClass(boost::shared_ptr<ICIMClass>, TContextMap) {
  NotSupported();
}

// For a name not found, the container's own GetClass decides what happens, whereas LookupClass
// below can return an empty pointer. A missing or bad nsIndex throws from both once the result
// namespace has no match.
boost::shared_ptr<ICIMClass> TDeltaNamespace::GetClass(const std::string& name, TContextMap context) {
  return FindClass(name, context, true);
}

boost::shared_ptr<ICIMClass> TDeltaNamespace::LookupClass(const std::string& name, TContextMap context) {
  return FindClass(name, context, false);
}

boost::shared_ptr<ICIMClass> TDeltaNamespace::FindClass(const std::string& name, const TContextMap& context,
                                                        bool absentThrows) {
  // A namespace made without result namespace serves container classes only.
  if (fResultNamespace) {
    // A result class is returned unwrapped, needs no nsIndex, and hides a container class of the
    // same name. On failure only the status code is passed on, in a new exception.
    try {
      if (boost::shared_ptr<ICIMClass> result = fResultNamespace->LookupClass(name, context))
        return result;
    } catch (const TTAVIXException& e) {
      throw TTAVIXException(e.GetCode());
    }
  }
  // For nsIndex 1, the search and the new entry both use fClassCache[1], so the same name in
  // container 0 keeps a separate view and separate aliases.
  const unsigned short index = GetDiffIndex(context);
  std::map<std::string, TCacheEntry>& cache = fClassCache[index];
  std::map<std::string, TCacheEntry>::iterator it = cache.find(name);
  if (it != cache.end()) {
    // The entry holds its view weakly because the view owns the namespace, and a strong pointer
    // back would keep both alive forever. Once the last user drops the view, a new one is built
    // over the same class and alias map, so aliases added earlier still work.
    if (boost::shared_ptr<TDeltaClass> view = it->second.fView.lock())
      return view;
    boost::shared_ptr<TDeltaClass> view(new TDeltaClass(shared_from_this(), it->second.fClass, it->second.fAliases));
    it->second.fView = view;
    return view;
  }
  boost::shared_ptr<ICIMClass> cls =
      absentThrows ? fCompareList[index]->GetClass(name, context) : fCompareList[index]->LookupClass(name, context);
  // Absence is not cached, so the container is asked again next time.
  if (!cls)
    return cls;
  TCacheEntry entry;
  entry.fClass = cls;
  entry.fAliases.reset(new TAliasMap());
  boost::shared_ptr<TDeltaClass> view(new TDeltaClass(shared_from_this(), cls, entry.fAliases));
  entry.fView = view;
  // Stored only after the container has delivered the class, so a lookup that throws leaves no
  // entry behind.
  cache[name] = entry;
  return view;
}

boost::shared_ptr<ICIMClass> TDeltaNamespace::GetRootClass() { NotSupported(); }

void TDeltaNamespace::EnumerateRootClasses(const TEnumerateCallback<ICIMClass>&, TContextMap) { NotSupported(); }

void TDeltaNamespace::EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) { NotSupported(); }

boost::shared_ptr<ICIMQualifierDecl> TDeltaNamespace::AllocateQualifierDecl(const std::string&, const TCIMValue&,
                                                                            ICIMQualifierDecl::EScope,
                                                                            ICIMQualifierDecl::EFlavor, TContextMap) {
  NotSupported();
}

boost::shared_ptr<ICIMQualifierDecl> TDeltaNamespace::AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl>,
                                                                            TContextMap) {
  NotSupported();
}

boost::shared_ptr<ICIMQualifierDecl> TDeltaNamespace::GetQualifierDecl(const std::string& name,
                                                                       TContextMap context) const {
  // Qualifier declarations come from the selected container alone. The result namespace is not
  // consulted, so nsIndex is required here and in the two methods below.
  return fCompareList[GetDiffIndex(context)]->GetQualifierDecl(name, context);
}

boost::shared_ptr<ICIMQualifierDecl> TDeltaNamespace::LookupQualifierDecl(const std::string& name,
                                                                          TContextMap context) const {
  return fCompareList[GetDiffIndex(context)]->LookupQualifierDecl(name, context);
}

void TDeltaNamespace::EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                                              TContextMap context) const {
  fCompareList[GetDiffIndex(context)]->EnumerateQualifierDecls(callback, context);
}

void TDeltaNamespace::Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) {
  // Reports a different status from the refusals above, which use eStatusNotSupported.
  throw TTAVIXException(TTAVIXStatusCode::eStatusNotImplemented);
}

} // namespace NQORVTAVIX20
