// The plug-in passes: collectors, then analyzers, each first over the
// ordinary classes and then over the associations.
#include "PluginPasses.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <tavixcore/CIMCopy.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"

namespace NQORVTAVIX20 {

namespace {

const char kProviderQualifier[] = "Provider";

const char* const kPluginTypeNames[] = {"collector", "analyzer", "transport", "storage"};

std::string PluginTypeName(int type) {
  if (type >= 0 && type < static_cast<int>(sizeof kPluginTypeNames / sizeof kPluginTypeNames[0]))
    return kPluginTypeNames[type];
  return std::to_string(type);
}

// Takes out of `ns` the instances of the class `className` (with `deep`,
// of its subclasses too) that `earlier` picks; the count taken. A class
// `ns` lacks has none. Exceptions pass out.
size_t RemoveInstances(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className, bool deep,
                       const std::function<bool(ICIMInstance&)>& earlier) {
  const TContextMap none;
  boost::shared_ptr<ICIMClass> cls = ns->LookupClass(className, none);
  if (!cls)
    return 0;
  // Taken out after the walk: a namespace need not bear changes while it
  // enumerates.
  std::vector<boost::shared_ptr<ICIMInstance>> picked;
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> instance) {
        if (instance && earlier(*instance))
          picked.push_back(instance);
        return true;
      },
      deep, none);
  for (const boost::shared_ptr<ICIMInstance>& instance : picked)
    instance->RemoveFromNamespace(none);
  return picked.size();
}

// Whether the schema gives the class to the plug-in `provider` (its own or
// inherited Provider qualifier), as the plug-in manager maps classes; a
// class the plug-in merely adds instances to stays another's.
bool OwnedBy(const ICIMClass& cls, const std::string& provider) {
  boost::shared_ptr<const ICIMQualifier> qualifier;
  try {
    qualifier = cls.GetQualifier(kProviderQualifier);
  } catch (const TTAVIXException&) {
    return false;
  }
  if (!qualifier)
    return false;
  const TCIMValue& value = qualifier->GetValue();
  return !value.IsNull() && !value.IsArray() && value.GetType() == TCIMValue::TCIMType::eString &&
         static_cast<std::string>(value) == provider;
}

} // namespace

void THarvester::RunQuery(boost::shared_ptr<ICIMNamespace> collectorNamespace,
                          boost::shared_ptr<ICIMNamespace> outputRepository, const std::string& dumpFile,
                          int pluginType) {
  TContextMap query;
  query["pluginType"] = TCIMValue(static_cast<signed char>(pluginType));
  bool upcallSet = false;

  // The analyzers read what the collectors delivered from their first pass
  // on; the collectors' associations need the ordinary instances first.
  if (pluginType == 1) {
    collectorNamespace->SetUpcallNamespace(outputRepository);
    upcallSet = true;
  }
  // A snapshot read back holds what its analyzers wrote when it was made:
  // an analyzer run on it again replaces that.
  const bool replaceEarlier = pluginType == 1 && !fInputFile.empty();
  // So does the filter that chose the analyzers: the run notes its own.
  if (replaceEarlier)
    ReplaceFindingsOf(outputRepository, kCollectorWriter);
  CaptureConsole("Running " + PluginTypeName(pluginType) + " plug-ins pass 1.\n");
  collectorNamespace->EnumerateProviders(
      TEnumerateCallback<IProvider>(TCollectDataFromProvider(outputRepository, this, false, dumpFile, replaceEarlier)),
      query);

  if (pluginType == 0) {
    collectorNamespace->SetUpcallNamespace(outputRepository);
    upcallSet = true;
  }
  CaptureConsole("Running " + PluginTypeName(pluginType) + " plug-ins pass 2.\n");
  collectorNamespace->EnumerateProviders(
      TEnumerateCallback<IProvider>(TCollectDataFromProvider(outputRepository, this, true, dumpFile, replaceEarlier)),
      query);

  if (upcallSet)
    collectorNamespace->SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>());
}

bool TCollectDataFromProvider::operator()(boost::shared_ptr<IProvider> provider) {
  if (!provider)
    return true;
  const std::vector<std::string>& list = fHarvester->fPluginList;
  const bool listed = std::find(list.begin(), list.end(), provider->GetName(TContextMap())) != list.end();
  const std::string name = provider->GetName(TContextMap());
  const std::string displayName = provider->GetDisplayName(TContextMap());

  const bool filteredOut = listed != fHarvester->fIncludeMode;
  if (filteredOut) {
    fHarvester->CaptureConsole("     Disabled - " + name + ": " + displayName + "\n");
    // The other collectors depend on the system's machine type and name,
    // so the system plug-in runs whatever the lists say.
    if (name != kPluginName_system)
      return true;
  }

  TContextMap context;
  if (name == kPluginName_kq) {
    if (fHarvester->fKQPath.empty())
      return true;
    context["kqPath"] = TCIMValue(fHarvester->fKQPath);
  }

  if (fReplaceEarlier && !fAssociationPass) {
    fHarvester->ReplaceFindingsOf(fOutputRepository, name);
    ReplaceInstancesOwnedBy(*provider, context);
  }

  // What the plug-in logs is its own; the findings among it keep its name.
  fHarvester->NoteLogWriter(name);
  try {
    TProviderCollectionStatus status(fHarvester, provider, filteredOut);
    provider->EnumerateClasses(TEnumerateCallback<ICIMClass>(TCollectClassInstances(
                                   &status, fOutputRepository, fAssociationPass, context, fReplaceEarlier)),
                               context);
  } catch (const std::exception& e) {
    // The status line has been ended by now; the failure goes to the log
    // only, and the next plug-in runs.
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "Plugin " + name + " threw exception " + e.what());
  }
  fHarvester->NoteLogWriter(std::string());

  if (fHarvester->fDumpXML && !fDumpFile.empty()) {
    fHarvester->AddTAVIXLogToContainer(fOutputRepository);
    fHarvester->WriteXMLOutput(fOutputRepository, fDumpFile, true);
  }
  return true;
}

TProviderCollectionStatus::~TProviderCollectionStatus() {
  if (!fClassCollected || fQuiet)
    return;
  try {
    fHarvester->CaptureConsole("\n");
  } catch (...) {
    // A destructor that runs while a plug-in's exception is on its way must
    // not end the process over a line end.
  }
}

void TProviderCollectionStatus::HandleClassCollected() {
  if (!fClassCollected && !fQuiet)
    fHarvester->CaptureConsole("   " + fProvider->GetName(TContextMap()) + ": " +
                               fProvider->GetDisplayName(TContextMap()) + " ");
  fClassCollected = true;
}

bool TCollectClassInstances::operator()(boost::shared_ptr<ICIMClass> cls) {
  if (!cls || cls->IsAssociation(TContextMap()) != fAssociationPass)
    return true;
  fStatus->HandleClassCollected();
  cls->EnumerateInstances(
      TEnumerateCallback<ICIMInstance>(TAddInstanceToOutputRepositoryNamespace(fOutputRepository, fReplaceEarlier)),
      false, fContext);
  return true;
}

void TCollectDataFromProvider::ReplaceInstancesOwnedBy(IProvider& provider, const TContextMap& context) {
  // Before the plug-in runs, of both passes' classes: what the snapshot
  // holds of them goes even when the plug-in delivers nothing now, or
  // fails, as a fresh run would hold nothing either. Listing the classes
  // runs no plug-in.
  const std::string name = provider.GetName(TContextMap());
  std::vector<std::string> owned;
  try {
    provider.EnumerateClasses(
        [&](boost::shared_ptr<ICIMClass> cls) {
          if (cls && OwnedBy(*cls, name))
            owned.push_back(cls->GetName(TContextMap()));
          return true;
        },
        context);
  } catch (const std::exception& e) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "The classes of " + name + " were not listed: " + e.what());
  }
  for (const std::string& className : owned) {
    try {
      const size_t removed = RemoveInstances(fOutputRepository, className, false, [](ICIMInstance&) { return true; });
      if (removed > 0)
        TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, std::to_string(removed) + " earlier instances of " +
                                                                    className + " replaced");
    } catch (const std::exception& e) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "The earlier instances of " + className +
                                                                  " were not replaced: " + e.what());
    }
  }
}

bool TAddInstanceToOutputRepositoryNamespace::operator()(boost::shared_ptr<ICIMInstance> instance) {
  if (!instance)
    return true;
  if (fReplaceSameKeys)
    RemoveSameKeys(*instance);
  try {
    TCIMCopy::CopyInstance(instance, fOutputRepository);
  } catch (const TTAVIXException& e) {
    TRootObject::GetCoreLogger()->WriteLog(
        ILogger::eError, "Failed copying instance: " + instance->GetReference().GetPath() + ". reason = " + e.what());
  }
  return true;
}

void TAddInstanceToOutputRepositoryNamespace::RemoveSameKeys(ICIMInstance& instance) {
  // Only the one instance that stands for the same thing: the others of a
  // class the plug-in does not own are someone else's.
  try {
    boost::shared_ptr<ICIMClass> cls = instance.GetClass(TContextMap());
    boost::shared_ptr<ICIMClass> target = cls ? fOutputRepository->LookupClass(cls->GetName(TContextMap())) : nullptr;
    if (!target)
      return;
    boost::shared_ptr<ICIMInstance> earlier;
    try {
      earlier = target->GetInstance(instance.GetReference(TContextMap()));
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (earlier)
      earlier->RemoveFromNamespace(TContextMap());
  } catch (const std::exception& e) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "The earlier instance " +
                                                                instance.GetReference(TContextMap()).GetPath() +
                                                                " was not replaced: " + e.what());
  }
}

void THarvester::ReplaceFindingsOf(boost::shared_ptr<ICIMNamespace> ns, const std::string& writer) {
  ILogger* logger = TRootObject::GetCoreLogger();
  try {
    const size_t removed = RemoveInstances(ns, kHeavyHittersRecordClass, true, [&](ICIMInstance& record) {
      boost::shared_ptr<ICIMProperty> source = record.GetProperty(kFindingWriterProperty, TContextMap());
      return source && !source->GetValue().IsNull() && source->ToString() == writer;
    });
    if (removed > 0)
      logger->WriteLog(ILogger::eDebug, std::to_string(removed) + " earlier findings of " + writer + " replaced");
  } catch (const std::exception& e) {
    logger->WriteLog(ILogger::eError, "The earlier findings of " + writer + " were not replaced: " + e.what());
  }
}

} // namespace NQORVTAVIX20
