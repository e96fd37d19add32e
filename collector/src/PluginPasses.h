#pragma once
// The callbacks of the plug-in passes: one per provider of the collector
// namespace, one per class of a provider, one per instance of a class.
#include <string>

#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMValue.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

class THarvester;

// Runs one plug-in in one pass: the filter, the status line, its classes of
// the pass, and with -dumpxml the dump afterwards. With `replaceEarlier`
// the plug-in runs again on a snapshot it wrote to before, and what it
// writes now takes the place of what it wrote then: its findings and the
// instances of every class the schema gives it, taken out before its first
// pass; an instance it adds to another's class takes the place of the one
// with its keys.
class TCollectDataFromProvider {
public:
  TCollectDataFromProvider(boost::shared_ptr<ICIMNamespace> outputRepository, THarvester* harvester,
                           bool associationPass, const std::string& dumpFile, bool replaceEarlier)
      : fOutputRepository(outputRepository), fHarvester(harvester), fAssociationPass(associationPass),
        fDumpFile(dumpFile), fReplaceEarlier(replaceEarlier) {}
  bool operator()(boost::shared_ptr<IProvider> provider);
  void ReplaceInstancesOwnedBy(IProvider& provider, const TContextMap& context);

  boost::shared_ptr<ICIMNamespace> fOutputRepository;
  THarvester* fHarvester; // not owned
  bool fAssociationPass;
  std::string fDumpFile;
  bool fReplaceEarlier;
};

// The status line of one plug-in in one pass: printed before its first
// class is read, ended when the pass is done with the plug-in, also when it
// threw.
class TProviderCollectionStatus {
public:
  TProviderCollectionStatus(THarvester* harvester, boost::shared_ptr<IProvider> provider, bool quiet)
      : fHarvester(harvester), fProvider(provider), fClassCollected(false), fQuiet(quiet) {}
  ~TProviderCollectionStatus();
  TProviderCollectionStatus(const TProviderCollectionStatus&) = delete;
  TProviderCollectionStatus& operator=(const TProviderCollectionStatus&) = delete;

  void HandleClassCollected();

  THarvester* fHarvester;
  boost::shared_ptr<IProvider> fProvider;
  bool fClassCollected;
  bool fQuiet;
};

// One class of a plug-in: read when it belongs to the pass. With
// `replaceEarlier`, each instance takes the place of the one with its keys.
class TCollectClassInstances {
public:
  TCollectClassInstances(TProviderCollectionStatus* status, boost::shared_ptr<ICIMNamespace> outputRepository,
                         bool associationPass, const TContextMap& context, bool replaceEarlier)
      : fStatus(status), fOutputRepository(outputRepository), fAssociationPass(associationPass), fContext(context),
        fReplaceEarlier(replaceEarlier) {}
  bool operator()(boost::shared_ptr<ICIMClass> cls);

  TProviderCollectionStatus* fStatus; // not owned
  boost::shared_ptr<ICIMNamespace> fOutputRepository;
  bool fAssociationPass;
  TContextMap fContext;
  bool fReplaceEarlier;
};

// One instance a plug-in delivered: copied into the output repository.
// With `replaceSameKeys` it takes the place of an earlier instance with
// its keys.
class TAddInstanceToOutputRepositoryNamespace {
public:
  explicit TAddInstanceToOutputRepositoryNamespace(boost::shared_ptr<ICIMNamespace> outputRepository,
                                                   bool replaceSameKeys = false)
      : fOutputRepository(outputRepository), fReplaceSameKeys(replaceSameKeys) {}
  bool operator()(boost::shared_ptr<ICIMInstance> instance);
  void RemoveSameKeys(ICIMInstance& instance);

  boost::shared_ptr<ICIMNamespace> fOutputRepository;
  bool fReplaceSameKeys;
};

} // namespace NQORVTAVIX20
