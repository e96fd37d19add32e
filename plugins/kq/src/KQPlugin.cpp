// The entry object of the update-level check: identity, registration, and
// the first half of the check, which finds the index and loads it.
#include "KQPlugin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/pointer_cast.hpp>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/AtomicFile.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileDescriptor.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <tavixcore/WriterChecks.h>

using namespace NQORVTAVIX20;
using NKQ::Log;

void NKQ::Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// Joins /tmp and the name of the private download directory.
// GetData is the only reader, and no request reaches the plug-in while the
// library is still loading, so the order of static construction across the
// library's files does not matter for it.
const std::string kFileSeparator = "/";

namespace {

const char kLiveMode[] = "_live_";
const char kRemoteIndex[] = "/mirelle/sorvane/index.xml";
const char kFetchedName[] = "tavix_kq_index.xml";
const char kIndexName[] = "index.xml";
const char kDefinitionsName[] = "kq.definitions.xml";
const char kPackageClass[] = "QORVUM_SystemUpdateElement";

// Console texts stand on a line of their own and reach the user before any
// later output of the program.
void Console(const std::string& text) { std::cout << std::endl << text << std::endl << std::flush; }

// The failed fetch of the index as the upload's failures are said: the
// target and the cause, so the user needs no log to act. `cause` is that of
// a failure before the server was tried; without it, the transfer's own.
std::string DownloadFailureLine(std::string cause = std::string()) {
  std::string server;
  if (cause.empty())
    TOSSpecific::GetLastTransferFailure(server, cause);
  while (!cause.empty() && cause.back() == '.')
    cause.pop_back();
  const std::string target = server.empty() ? std::string(kRemoteIndex) : server + kRemoteIndex;
  return "Download of " + target + " failed" + (cause.empty() ? std::string(".") : ": " + LineText(cause) + ".");
}

// Where the fetched index is kept, as the update service's tools keep it.
const char kDownloadBase[] = "/tmp";

// A directory only this process's user can enter, in /tmp, for the fetched
// index: a fixed name in a shared directory would let anyone plant a link
// there (and have the fetch write through it) or swap the file before it is
// read. It is made in /tmp as the trust walk opened it, and filled, read,
// emptied and removed through its own descriptor, so no path is looked up
// again. The directory and whatever is in it go away with the object.
class TPrivateDownloadDir {
public:
  // False, with the reason in the log and in `why` for the user, when no
  // directory could be made.
  bool Create(std::string& why) {
    TWriteRefusal refusal;
    fParent.reset(OpenOutputDirectory(kDownloadBase, false, 0700, &refusal));
    if (fParent.get() < 0) {
      why = refusal.Text();
      Log(ILogger::eError, "Cannot keep the index in " + std::string(kDownloadBase) + ": " + why);
      return false;
    }
    // mkdtemp's fresh names, made in the directory the walk opened,
    // wherever the name /tmp leads now.
    const std::string opened = "/proc/self/fd/" + std::to_string(fParent.get()) + "/";
    std::string pattern = opened + "tavix_kq.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
      why = "cannot create a private directory in " + std::string(kDownloadBase) + ": " + std::strerror(errno);
      Log(ILogger::eError, "For the index, " + why);
      return false;
    }
    fName = std::string(buffer.data()).substr(opened.size());
    fFd.reset(::openat(fParent.get(), fName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fFd.get() < 0 || ::fstat(fFd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      why = Path() + " is not the directory made for the index";
      Log(ILogger::eError, "Cannot use " + why);
      fFd.reset();
      return false;
    }
    Log(ILogger::eVerbose, "Fetching the index into '" + Path() + "'");
    return true;
  }
  int Fd() const { return fFd.get(); }
  std::string Path() const { return kDownloadBase + kFileSeparator + fName; }
  ~TPrivateDownloadDir() {
    if (fFd.get() >= 0 && !RemoveTreeThrough(fParent.get(), fName.c_str(), fFd.get()))
      Log(ILogger::eWarning, "Cannot remove the directory '" + Path() + "': " + std::strerror(errno));
  }

private:
  TFileDescriptor fParent;
  TFileDescriptor fFd;
  std::string fName;
};

} // namespace

TKQPluginCallbacks::TKQPluginCallbacks() { fRegistered = RegisterWithPluginManager(this, "KQ") != nullptr; }

TKQPluginCallbacks::~TKQPluginCallbacks() {}

qpxPluginType TKQPluginCallbacks::GetType() { return eAnalyzer; }
std::string TKQPluginCallbacks::GetName() { return "Kestrelpack Version Checker"; }
std::string TKQPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TKQPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
void TKQPluginCallbacks::PrepareForUnload() { delete this; }
void TKQPluginCallbacks::Init() {}
void TKQPluginCallbacks::DeInit() {}
std::string TKQPluginCallbacks::GetPropertySpecificationDocument() { return std::string(); }

std::string TKQPluginCallbacks::GetPluginHome() {
  const std::string name = GetName();
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
  TPluginManagerProvider* record = manager ? manager->SearchForPluginByName(name) : nullptr;
  if (!record)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  const std::string path = record->GetPath();
  const std::string::size_type separator = path.rfind(TOSSpecific::kFileSeparator);
  if (separator == std::string::npos)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return path.substr(0, separator);
}

std::vector<boost::shared_ptr<ICIMClass>>
TKQPluginCallbacks::PopulateContainerFromKQFile(const std::string& path, boost::shared_ptr<ICIMNamespace> target,
                                                std::string* reason, int dirFd, const std::string& name) {
  // The index comes from outside and is read whole: anything larger than
  // a download may be is refused before memory is taken for it.
  std::string buffer;
  TFileReadError error;
  TReadableFile file;
  const int at = dirFd >= 0 ? dirFd : AT_FDCWD;
  const std::string& opened = dirFd >= 0 ? name : path;
  if (!file.OpenAt(at, opened, TOSSpecific::kMaxDownloadBytes, &error) || !file.ReadAll(buffer, &error)) {
    error.fPath = path;
    // "Not found" says all there is to say of a missing index.
    if (reason && error.fKind != TFileReadError::eNotFound)
      *reason = error.Text();
    if (error.fKind != TFileReadError::eTooLarge)
      throw TTAVIXException(error.Status());
    struct stat st;
    const unsigned long long size =
        ::fstatat(at, opened.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    Log(ILogger::eError, "KQ index '" + path + "' is " + std::to_string(size) + " bytes, more than " +
                             std::to_string(TOSSpecific::kMaxDownloadBytes));
    throw TTAVIXException(TTAVIXStatusCode::eStatusOutOfMemory);
  }

  TCIMSaxReader reader(target);
  reader.SetKQ402Mode();
  reader.SetDocumentName(path);
  try {
    reader.Parse(buffer);
  } catch (const TTAVIXException& e) {
    Log(ILogger::eError, "Previous error was while parsing file '" + path + "'");
    if (reason)
      *reason = reader.GetErrorText();
    throw TTAVIXException(e.GetCode());
  }
  return reader.GetClassesCollected();
}

void TKQPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                 std::vector<boost::shared_ptr<ICIMClass>>& /*classes*/,
                                 std::map<std::string, TCIMValue> context) {
  Log(ILogger::eVerbose, "In RunQuery");
  std::string machineType;
  try {
    machineType = TCIMSchemaHelper::GetMachineType(ns);
  } catch (const TTAVIXException&) {
    Log(ILogger::eError, "Unable to determine machine type");
    return;
  }
  const std::string osName = getOSType(ns);

  std::map<std::string, TCIMValue>::const_iterator kqPath = context.find("kqPath");
  if (kqPath == context.end()) {
    Log(ILogger::eError, "KQ: 'kqPath' not passed via context");
    throw TTAVIXException(TTAVIXStatusCode::eStatusMissingParameter);
  }
  const std::string mode = kqPath->second.ToString(10);
  std::string indexDir = mode;
  std::string indexName = kIndexName;

  // Declared before the scratch namespace: it goes away last, whatever way
  // the call leaves.
  TPrivateDownloadDir download;
  if (mode == kLiveMode) {
    std::string why;
    if (!download.Create(why)) {
      Log(ILogger::eError, "Error obtaining Kestrelpack Index");
      Console(DownloadFailureLine(why));
      return;
    }
    indexDir = download.Path();
    indexName = kFetchedName;
    if (!TOSSpecific::FTPFileFromQORVAt(download.Fd(), indexDir, indexName, kRemoteIndex)) {
      Log(ILogger::eError, "Error obtaining Kestrelpack Index");
      Console(DownloadFailureLine());
      return;
    }
  }
  const std::string indexPath = indexDir + TOSSpecific::kFileSeparator + indexName;

  boost::shared_ptr<ICIMNamespace> scratch;
  try {
    scratch = TRootObject::GetNamespaceProviderManager()->GetProvider("scratch")->AllocateNamespace(TContextMap());
    if (!scratch)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    const std::string definitions = GetPluginHome() + TOSSpecific::kFileSeparator + kDefinitionsName;
    TNamespacePopulator::PopulateFromXMLFile(scratch, definitions);
  } catch (const TTAVIXException& e) {
    Log(ILogger::eError, "Error loading KQ definitions file...");
    Log(ILogger::eError, e.what());
    return;
  }

  std::string reason;
  try {
    // The index is read from the directory opened here, its file never
    // through a link. The directory is the one the user named, a link at
    // its own name included; one that cannot be opened is said as the
    // index's path tells. A fetched one is read where it was stored.
    const TFileDescriptor named(mode == kLiveMode ? -1 : ::open(indexDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    PopulateContainerFromKQFile(indexPath, scratch, &reason, mode == kLiveMode ? download.Fd() : named.get(),
                                indexName);
  } catch (const TTAVIXException& e) {
    Log(ILogger::eError, "Error loading KQ index file...");
    Log(ILogger::eError, e.what());
    // The advice alone does not tell an old index from a damaged one, nor
    // a missing index from one refused at its name or its size.
    const std::string why = reason.empty() ? std::string() : "\n       " + LineText(reason);
    if (e.GetCode() == TTAVIXStatusCode::eStatusParseError)
      Console("ERROR: Unsupported KQ index specified, try again with KQ CD version 4.02 or greater." + why);
    else if (e.GetCode() == TTAVIXStatusCode::eStatusFileNotFound || e.GetCode() == TTAVIXStatusCode::eStatusFileError)
      Console("ERROR: KQ index not found at specified location." + why);
    else if (!why.empty())
      Console("ERROR: KQ index cannot be used." + why);
    return;
  }

  boost::shared_ptr<ICIMClass> packageClass;
  try {
    packageClass = scratch->GetClass(kPackageClass, TContextMap());
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return;
    packageClass.reset();
  }
  if (!packageClass) {
    Log(ILogger::eError, "KQ definitions lack QORVUM_SystemUpdateElement");
    return;
  }
  TInstances packages;
  packageClass->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(packages), true, TContextMap());
  if (packages.empty())
    return;
  Compare(ns, machineType, osName, mode, packages);
}

void KQInit() { StartPlugin<TKQPluginCallbacks>("KQ"); }
