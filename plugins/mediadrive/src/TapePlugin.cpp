// libmediadrive.pi: the tape and disk collector's entry object, its request
// routing and its association pass.
#include "TapePlugin.h"
#include "Associations.h"
#include <boost/pointer_cast.hpp>
#include <plugin/Registration.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

const char kPluginName[] = "Tape/HDD Collector";

namespace {

// Exact, case-sensitive match; a class missing here is sent to the collection roads instead of the
// association pass.
bool IsAssociationClass(const std::string& name) {
  return name == kPageAssociationClass || name == kLogAssociationClass || name == kStatisticsAssociationClass;
}

} // namespace

// The manager receives `this` before construction has finished, so members must be ready before
// this call.
TTapePluginCallbacks::TTapePluginCallbacks() { fProvider = RegisterWithPluginManager(this, kPluginName); }

TTapePluginCallbacks::~TTapePluginCallbacks() {}

qpxPluginType TTapePluginCallbacks::GetType() { return eCollector; }
std::string TTapePluginCallbacks::GetName() { return kPluginName; }
std::string TTapePluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TTapePluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object frees itself, so it must come from `new`, and nobody may touch it after this call.
void TTapePluginCallbacks::PrepareForUnload() { delete this; }
void TTapePluginCallbacks::Init() {}
void TTapePluginCallbacks::DeInit() {}
std::string TTapePluginCallbacks::GetPropertySpecificationDocument() { return ""; }

void TTapePluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  // The routing below reads front(), which is undefined on an empty list.
  if (requested.empty())
    return;
  // Only the first class decides: an association class in front sends the whole list to
  // makeAssociations and skips collection, while one further back does not stop collection.
  if (IsAssociationClass(requested.front()->GetName(TContextMap()))) {
    // The one trace of the association pass: the builder itself is silent.
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug,
                                           "Calling makeAssociations for " + requested.front()->GetName(TContextMap()));
    makeAssociations(ns, requested);
    return;
  }
  // Both roads get the same full list, tape first; an exception from the tape road means the IDE
  // road does not run.
  collectSCSISenseData(ns, requested);
  collectIDESMARTData(ns, requested);
}

void TTapePluginCallbacks::makeAssociations(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  BuildAssociations(ns, requested);
}

// Linear scan that stops at the first equal name; an empty list gives false.
bool TTapePluginCallbacks::wasRequested(TClassList& requested, const std::string& name) {
  for (const boost::shared_ptr<ICIMClass>& cls : requested)
    if (cls->GetName(TContextMap()) == name)
      return true;
  return false;
}

void mediadriveInit() { StartPlugin<TTapePluginCallbacks>(kPluginName); }

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
