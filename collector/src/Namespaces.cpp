// The namespaces of a run, the update-level check plug-in, the schema copy
// and the mark on the system instance.
#include "Harvester.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/bind/bind.hpp>

#include <tavixcore/CIMCopy.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

#include "Lookups.h"

namespace NQORVTAVIX20 {

using namespace boost::placeholders;

bool TFindProvider::HandleProvider(boost::shared_ptr<IProvider> provider) {
  if (provider && provider->GetName(TContextMap()) == fPluginName) {
    fFound = true;
    return false;
  }
  return true;
}

bool TEnumerateSystemCreation::HandleInstance(boost::shared_ptr<ICIMInstance> instance) {
  fInstance = instance;
  return false;
}

bool QueryInstanceExists::HandleInstance(boost::shared_ptr<ICIMInstance>) {
  fExists = true;
  return false;
}

namespace {

boost::shared_ptr<ICIMNamespace> Allocate(const std::string& providerName, const TContextMap& context) {
  boost::shared_ptr<INamespaceProvider> provider =
      TRootObject::GetNamespaceProviderManager()->GetProvider(providerName);
  boost::shared_ptr<ICIMNamespace> ns =
      provider ? provider->AllocateNamespace(context) : boost::shared_ptr<ICIMNamespace>();
  // Every later step relies on the namespace being there.
  if (!ns)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ns;
}

} // namespace

void THarvester::SetUpNamespaces(boost::shared_ptr<ICIMNamespace>& outputRepository,
                                 boost::shared_ptr<ICIMNamespace>& providerRepository,
                                 boost::shared_ptr<ICIMNamespace>& collectorNamespace) {
  // Built afresh for each repository: the provider may keep or change what
  // it is handed.
  auto repositoryContext = [this]() {
    TContextMap context;
    context["DBLocation"] = TCIMValue(fOutputDir + kFileSeparator + "tavixSQLCollected");
    context["NameSpaceID"] = TCIMValue(static_cast<int32_t>(1));
    context["SchemaName"] = TCIMValue(fOutputDir);
    return context;
  };
  try {
    outputRepository = Allocate(kOutputRepositoryNamespaceName, repositoryContext());
    providerRepository = Allocate(kProviderNamespaceRepositoryName, repositoryContext());
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string("Failed allocating repository namespace. Reason = ") + e.what() + "\n");
    WaitForKeyAndExit(1);
  }

  // The collector namespace receives the address of the caller's shared
  // pointer, which stays where it is for the rest of the process.
  TContextMap context;
  context["repository"] = TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&providerRepository)));
  try {
    collectorNamespace = Allocate(kProviderNamespaceName, context);
  } catch (const TTAVIXException& e) {
    CaptureConsole(std::string("Failed allocating collector namespace. Reason = ") + e.what() + "\n");
    WaitForKeyAndExit(1);
  }
}

void THarvester::CheckUpdateLevelPlugin(boost::shared_ptr<ICIMNamespace> collectorNamespace) {
  TFindProvider finder(kPluginName_kq);
  collectorNamespace->EnumerateProviders(
      TEnumerateCallback<IProvider>(boost::bind(&TFindProvider::HandleProvider, &finder, _1)), TContextMap());
  if (!finder.fFound) {
    CaptureConsole("ERROR: Couldn't find Kestrelpack plug-in.\n");
    WaitForKeyAndExit(1);
  }
}

void THarvester::WarnOfUnknownPluginNames(boost::shared_ptr<ICIMNamespace> collectorNamespace) {
  std::vector<std::string> known;
  collectorNamespace->EnumerateProviders(
      [&](boost::shared_ptr<IProvider> provider) {
        if (provider)
          known.push_back(provider->GetName(TContextMap()));
        return true;
      },
      TContextMap());
  std::string names;
  for (const std::string& name : known)
    names += (names.empty() ? "" : ", ") + name;
  // The include list starts with the entry the program puts there itself.
  const size_t first = fIncludeMode ? 1 : 0;
  std::vector<std::string> said;
  for (size_t i = first; i < fPluginList.size(); ++i) {
    const std::string& name = fPluginList[i];
    if (name.empty() || std::find(known.begin(), known.end(), name) != known.end() ||
        std::find(said.begin(), said.end(), name) != said.end())
      continue;
    said.push_back(name);
    // A misspelt name would otherwise only show as every plug-in disabled
    // (or none), in a run that still ends as a success.
    CaptureConsole(std::string("WARNING: ") + (fIncludeMode ? "TAVIX_INCLUDE" : "TAVIX_EXCLUDE") + " names '" + name +
                   "', which matches no plug-in; the plug-ins are " + names + ".\n");
  }
}

void THarvester::CopySchema(boost::shared_ptr<ICIMNamespace> collectorNamespace,
                            boost::shared_ptr<ICIMNamespace> outputRepository) {
  TCIMCopy::CopyClasses(collectorNamespace, outputRepository);
  CaptureConsole("\n");
}

void THarvester::MarkSystemInstance(boost::shared_ptr<ICIMNamespace> outputRepository) {
  try {
    const std::string className = TCIMSchemaHelper::GetSystemCreationClassName(outputRepository);
    boost::shared_ptr<ICIMClass> cls = outputRepository->GetClass(className, TContextMap());
    if (!cls)
      return;
    TEnumerateSystemCreation first;
    cls->EnumerateInstances(
        TEnumerateCallback<ICIMInstance>(boost::bind(&TEnumerateSystemCreation::HandleInstance, &first, _1)), true,
        TContextMap());
    if (!first.fInstance)
      return;
    // Without a valid machine type and model the mark is simply left off.
    try {
      const std::string mark = "{CMCMTM}" + TCIMSchemaHelper::GetMTM(outputRepository);
      first.fInstance->SetPropertyValue("CMCMTM", TCIMValue(mark), TContextMap());
    } catch (const TTAVIXException&) {
    }
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return;
    throw TTAVIXException(e.GetStatusCode());
  }
}

} // namespace NQORVTAVIX20
