// FTP transfers of TOSSpecific: the result upload to the support server and
// the download from the update service, both through libcurl loaded at run
// time.
#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

#include "FileUtil.h"

// Only the types and option numbers are taken from the header; every
// function is looked up in the loaded library, so nothing links libcurl.
#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NQORVTAVIX20 {

namespace {

typedef TTAVIXStatusCode TSC;

const char kDefaultCurlLibrary[] = "libcurl.so.4";
const char kConfigFileName[] = "upload.conf";
// A settings file is a handful of lines; anything far larger is not one.
const std::size_t kMaxConfigBytes = 64 * 1024;

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// Why the last transfer of this process failed, for the caller's console:
// the server ("ftp://host:port", empty when none was reached for) and the
// cause.
struct TTransferFailure {
  std::string server;
  std::string cause;
};
std::mutex& FailureMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
TTransferFailure& LastFailure() {
  static TTransferFailure* failure = new TTransferFailure;
  return *failure;
}
void SetLastFailure(const std::string& server, const std::string& cause) {
  std::lock_guard<std::mutex> lock(FailureMutex());
  LastFailure() = TTransferFailure{server, cause};
}

[[noreturn]] void Fail(int status, const std::string& why) {
  Log(ILogger::eError, why);
  SetLastFailure(std::string(), why);
  throw TTAVIXException(status);
}

// ---- Settings --------------------------------------------------------------

struct TFtpSettings {
  std::string host;
  long port = 21;
  std::string user;
  std::string password;
  std::string uploadDir;
  std::string caFile;
  long connectTimeout = 30;
  long responseTimeout = 60;
};

struct TSettingName {
  const char* key;
  ESetting env;
};

const TSettingName kSettings[] = {
    {"host", ESetting::eFtpHost},
    {"port", ESetting::eFtpPort},
    {"user", ESetting::eFtpUser},
    {"password", ESetting::eFtpPassword},
    {"upload_dir", ESetting::eFtpUploadDir},
    {"ca_file", ESetting::eFtpCAFile},
    {"connect_timeout", ESetting::eFtpConnectTimeout},
    {"response_timeout", ESetting::eFtpResponseTimeout},
};

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool KnownKey(const std::string& key) {
  for (const TSettingName& s : kSettings)
    if (key == s.key)
      return true;
  return false;
}

std::string ConfigPath() {
  const char* named = SettingValue(ESetting::eUploadConfig);
  if (named && *named)
    return named;
  return TOSSpecific::GetTAVIXRootPath() + TOSSpecific::kFileSeparator + "data" + TOSSpecific::kFileSeparator +
         kConfigFileName;
}

// The raw settings: the file's values, then the environment's. Malformed
// lines are reported by number only: the line may hold the password.
std::map<std::string, std::string> RawSettings() {
  std::map<std::string, std::string> values = {
      {"host", "ftp.qorv.example"}, {"port", "21"}, {"connect_timeout", "30"}, {"response_timeout", "60"}};
  const std::string path = ConfigPath();
  std::string text;
  // Whoever may change the file, or a directory on the way to it, chooses
  // where the snapshot goes.
  TWriteRefusal refusal;
  const int fd = OpenTrustedPath(path, ETrustedTarget::eFile, &refusal);
  TFileReadError error;
  TReadableFile file;
  if (fd < 0) {
    const bool missing =
        refusal.fKind == TWriteRefusal::eOpenFailed && (refusal.fErrno == ENOENT || refusal.fErrno == ENOTDIR);
    if (!missing)
      WarnOncePerProcess("The upload settings file " + path + " is refused: " + refusal.Text() + "; it is ignored.");
  } else if (!file.Adopt(fd, path, kMaxConfigBytes, &error) || !file.ReadAll(text, &error)) {
    WarnOncePerProcess("The upload settings file " + error.Text() + "; it is ignored.");
  }
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string content = Trim(line);
    if (content.empty() || content[0] == '#')
      continue;
    std::string::size_type eq = content.find('=');
    std::string key = eq == std::string::npos ? std::string() : Trim(content.substr(0, eq));
    if (key.empty() || !KnownKey(key)) {
      Log(ILogger::eWarning, "Upload settings file '" + path + "', line " + std::to_string(number) +
                                 ": not a known \"name = value\" setting; ignored.");
      continue;
    }
    values[key] = Trim(content.substr(eq + 1));
  }
  for (const TSettingName& s : kSettings) {
    const char* value = SettingValue(s.env);
    if (value)
      values[s.key] = value;
  }
  return values;
}

long ParseNumber(const std::string& key, const std::string& text, long low, long high) {
  bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  long value = digits ? std::strtol(text.c_str(), nullptr, 10) : -1;
  if (value < low || value > high)
    Fail(TSC::eStatusFailed, "Upload setting '" + key + "' must be a number from " + std::to_string(low) + " to " +
                                 std::to_string(high) + ".");
  return value;
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f)
      return true;
  return false;
}

TFtpSettings ReadSettings() {
  std::map<std::string, std::string> raw = RawSettings();
  TFtpSettings settings;
  settings.host = raw["host"];
  settings.port = ParseNumber("port", raw["port"], 1, 65535);
  settings.user = raw["user"];
  settings.password = raw["password"];
  settings.uploadDir = raw["upload_dir"];
  settings.caFile = raw["ca_file"];
  settings.connectTimeout = ParseNumber("connect_timeout", raw["connect_timeout"], 1, 3600);
  settings.responseTimeout = ParseNumber("response_timeout", raw["response_timeout"], 1, 3600);
  // libcurl sends user and password as FTP command arguments: a line end
  // in them would be a command of its own.
  if (HasControl(settings.user) || HasControl(settings.password))
    Fail(TSC::eStatusFailed, "Upload setting 'user' or 'password' holds a control character.");
  if (HasControl(settings.uploadDir))
    Fail(TSC::eStatusFailed, "Upload setting 'upload_dir' holds a control character.");
  if (settings.caFile.find('\0') != std::string::npos)
    Fail(TSC::eStatusFailed, "Upload setting 'ca_file' is not a valid path.");
  return settings;
}

// The host as it goes into the URL. A name or IPv4 address is taken as it
// is, an IPv6 address gets its brackets; anything else could change what
// the URL means (a user part, another port, a path).
std::string UrlHost(const std::string& host) {
  static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
  static const char kV6Chars[] = "0123456789abcdefABCDEF:.";
  if (!host.empty() && host.find_first_not_of(kNameChars) == std::string::npos)
    return host;
  std::string inner = host;
  if (inner.size() > 2 && inner.front() == '[' && inner.back() == ']')
    inner = inner.substr(1, inner.size() - 2);
  if (inner.find(':') != std::string::npos && inner.find_first_not_of(kV6Chars) == std::string::npos)
    return "[" + inner + "]";
  Fail(TSC::eStatusFailed, "Upload setting 'host' is not a host name or address.");
}

// Percent-encodes a server path, keeping its "/"s.
std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// "ftp://host:port": the server as messages name it.
std::string ServerOf(const TFtpSettings& settings) {
  return "ftp://" + UrlHost(settings.host) + ":" + std::to_string(settings.port);
}

// "ftp://host:port/" + path. A path in a URL without "%2F" is taken from the
// login directory, which is what the settings promise.
std::string MakeUrl(const TFtpSettings& settings, const std::string& path) {
  std::string relative = path;
  while (!relative.empty() && relative[0] == '/')
    relative.erase(0, 1);
  return ServerOf(settings) + "/" + EncodePath(relative);
}

// ---- The library -----------------------------------------------------------

typedef CURLcode (*TGlobalInit)(long);
typedef CURL* (*TEasyInit)();
typedef CURLcode (*TEasySetopt)(CURL*, CURLoption, ...);
typedef CURLcode (*TEasyPerform)(CURL*);
typedef void (*TEasyCleanup)(CURL*);
typedef CURLcode (*TEasyGetinfo)(CURL*, CURLINFO, ...);
typedef const char* (*TEasyStrerror)(CURLcode);

struct TCurlApi {
  TEasyInit init = nullptr;
  TEasySetopt setopt = nullptr;
  TEasyPerform perform = nullptr;
  TEasyCleanup cleanup = nullptr;
  TEasyGetinfo getinfo = nullptr;
  TEasyStrerror strerror = nullptr;
};

template <typename T> bool Resolve(void* handle, const char* name, T& to) {
  void* symbol = ::dlsym(handle, name);
  to = reinterpret_cast<T>(symbol);
  return symbol != nullptr;
}

std::mutex& LibraryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// The library to load, and the descriptor it is loaded from when the
// setting names one: `fd` is -1 for the default, loaded by name.
struct TCurlFile {
  std::string name;
  detail::TFd fd;
};

// The library the setting names when it may be loaded (TrustedPath.h: a
// library is code the root program runs), opened once so that what is
// loaded is what was checked; the default otherwise, said once on the
// console.
void ChooseCurlLibrary(TCurlFile& library) {
  library.name = kDefaultCurlLibrary;
  const char* named = SettingValue(ESetting::eCurlLibrary);
  if (!named || !*named)
    return;
  std::string why;
  if (named[0] != '/') {
    why = "is not an absolute path";
  } else {
    TWriteRefusal refusal;
    library.fd.reset(OpenTrustedPath(named, ETrustedTarget::eFile, &refusal));
    if (library.fd.get() >= 0) {
      library.name = named;
      return;
    }
    why = "is refused: " + refusal.Text();
  }
  WarnOncePerProcess(std::string("The FTP library ") + named + " named by TAVIX_CURL_LIBRARY " + why + "; " +
                     kDefaultCurlLibrary + " is used instead.");
}

// The loader's reason for `loaded` with the descriptor's name in it told by
// the name of the library.
std::string LoaderReason(const char* reason, const std::string& loaded, const std::string& name) {
  std::string text = reason ? reason : "unknown error";
  for (std::string::size_type at = text.find(loaded); at != std::string::npos; at = text.find(loaded, at + name.size()))
    text.replace(at, loaded.size(), name);
  return text;
}

// A library loaded from a descriptor, by its file. The loader knows it by
// the descriptor's name from then on: the descriptor stays open, so no
// other file is ever opened under that name, and a later load of the same
// file takes the handle it gave. Such a library is never closed.
struct TLoadedFile {
  dev_t dev;
  ino_t ino;
  void* handle;
};

// The loader's handle of `library` (a new reference when loaded by name);
// throws as LoadCurl does. REQUIRES: LibraryMutex() held.
void* OpenLibrary(TCurlFile& library) {
  static std::vector<TLoadedFile>* files = new std::vector<TLoadedFile>;
  const int fd = library.fd.get();
  struct stat st = {};
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0)
      Fail(TSC::eStatusCurlNotLoaded, "Cannot load the FTP library '" + library.name + "': " + std::strerror(errno));
    for (const TLoadedFile& file : *files)
      if (file.dev == st.st_dev && file.ino == st.st_ino)
        return file.handle;
  }
  // The file checked, whatever its path leads to by now.
  const std::string loaded = fd < 0 ? library.name : "/proc/self/fd/" + std::to_string(fd);
  ::dlerror();
  void* handle = ::dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    Fail(TSC::eStatusCurlNotLoaded,
         "Cannot load the FTP library '" + library.name + "': " + LoaderReason(::dlerror(), loaded, library.name));
  if (fd >= 0) {
    files->push_back(TLoadedFile{st.st_dev, st.st_ino, handle});
    library.fd.release();
  }
  return handle;
}

// Loads the library the setting names, on every call, so a changed setting
// takes effect. A loaded library is never closed: libcurl and its TLS
// library do not survive being unloaded and loaded again.
TCurlApi LoadCurl() {
  TCurlFile library;
  ChooseCurlLibrary(library);
  const std::string& name = library.name;
  // Loaded by name, each load is a reference of its own, dropped where it
  // is not kept.
  const bool byName = library.fd.get() < 0;

  std::lock_guard<std::mutex> lock(LibraryMutex());
  static std::set<void*>* initialized = new std::set<void*>;
  void* handle = OpenLibrary(library);
  TCurlApi api;
  TGlobalInit globalInit = nullptr;
  if (!Resolve(handle, "curl_global_init", globalInit) || !Resolve(handle, "curl_easy_init", api.init) ||
      !Resolve(handle, "curl_easy_setopt", api.setopt) || !Resolve(handle, "curl_easy_perform", api.perform) ||
      !Resolve(handle, "curl_easy_cleanup", api.cleanup) || !Resolve(handle, "curl_easy_getinfo", api.getinfo) ||
      !Resolve(handle, "curl_easy_strerror", api.strerror)) {
    if (byName)
      ::dlclose(handle);
    Fail(TSC::eStatusCurlNotLoaded, "The library '" + name + "' is not a usable FTP library.");
  }
  if (initialized->count(handle)) {
    // Already held by the first load; drop the extra reference.
    if (byName)
      ::dlclose(handle);
    return api;
  }
  // Once per library and under the lock: the global set-up is not thread-safe.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    if (byName)
      ::dlclose(handle);
    Fail(TSC::eStatusCurlNotLoaded, "The FTP library '" + name + "' failed to initialize.");
  }
  initialized->insert(handle);
  return api;
}

// One transfer's handle with the settings every transfer shares.
class TCurlTransfer {
public:
  TCurlTransfer(const TCurlApi& api, const TFtpSettings& settings, const std::string& url)
      : fApi(api), fUrl(url), fServer(ServerOf(settings)) {
    std::memset(fError, 0, sizeof fError);
    fCurl = fApi.init();
    if (!fCurl)
      Fail(TSC::eStatusCurlNotLoaded, "The FTP library cannot start a transfer.");
    bool ok = Set(CURLOPT_URL, fUrl.c_str()) && Set(CURLOPT_ERRORBUFFER, fError) && Set(CURLOPT_NOSIGNAL, 1L) &&
              Set(CURLOPT_NOPROGRESS, 1L) && Set(CURLOPT_CONNECTTIMEOUT, settings.connectTimeout) &&
              // A server that stops answering, or a transfer that stops
              // moving, ends instead of hanging the run.
              Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, settings.responseTimeout) && Set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
              Set(CURLOPT_LOW_SPEED_TIME, settings.responseTimeout) &&
              // TLS whenever the server offers it; plain FTP otherwise.
              Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)) &&
              Set(CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    if (ok && !settings.caFile.empty())
      ok = Set(CURLOPT_CAINFO, settings.caFile.c_str());
    // No user: libcurl's own anonymous login. The password goes only to
    // the library, never into the URL, so no message can show it.
    if (ok && !settings.user.empty())
      ok = Set(CURLOPT_USERNAME, settings.user.c_str()) && Set(CURLOPT_PASSWORD, settings.password.c_str());
    if (!ok) {
      fApi.cleanup(fCurl);
      Fail(TSC::eStatusCurlNotLoaded, "The FTP library does not support the options a transfer needs.");
    }
  }
  ~TCurlTransfer() { fApi.cleanup(fCurl); }
  TCurlTransfer(const TCurlTransfer&) = delete;
  TCurlTransfer& operator=(const TCurlTransfer&) = delete;

  // Every value is passed as the exact type the option expects: the
  // function is variadic and reads it back by that type.
  bool Set(CURLoption option, long value) { return fApi.setopt(fCurl, option, value) == CURLE_OK; }
  bool Set(CURLoption option, curl_off_t value, int) { return fApi.setopt(fCurl, option, value) == CURLE_OK; }
  bool Set(CURLoption option, const void* value) { return fApi.setopt(fCurl, option, value) == CURLE_OK; }
  bool SetCallback(CURLoption option, size_t (*callback)(char*, size_t, size_t, void*)) {
    return fApi.setopt(fCurl, option, callback) == CURLE_OK;
  }

  // Runs the transfer. Conditions with a status of their own are thrown;
  // every other failure is logged and gives false. Either way the cause is
  // kept for the caller's console.
  bool Perform(const std::string& what) {
    CURLcode code = fApi.perform(fCurl);
    if (code == CURLE_OK)
      return true;
    long osErrno = 0, response = 0;
    double connectTime = 0;
    if (fApi.getinfo(fCurl, CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK)
      osErrno = 0;
    if (fApi.getinfo(fCurl, CURLINFO_RESPONSE_CODE, &response) != CURLE_OK)
      response = 0;
    if (fApi.getinfo(fCurl, CURLINFO_CONNECT_TIME, &connectTime) != CURLE_OK)
      connectTime = 0;
    const bool connected = connectTime > 0;
    std::string reason = fError[0] ? std::string(fError) : std::string(fApi.strerror(code));
    std::string message = what + " " + fUrl + " failed: " + reason;
    SetLastFailure(fServer, Cause(code, response, static_cast<int>(osErrno), connected, reason));
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
        (code == CURLE_COULDNT_CONNECT && (osErrno == ENETUNREACH || osErrno == ENETDOWN)))
      Throw(TSC::eStatusNoInternet, message);
    // A server that took the connection and then fell silent was reached:
    // that is a stalled transfer, not a failed connection.
    if (code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && !connected))
      Throw(TSC::eStatusConnectFailed, message);
    if (code == CURLE_LOGIN_DENIED)
      message += " (login refused)";
    Log(ILogger::eError, message);
    return false;
  }

  // The incomplete end of a transfer the library took as complete.
  void Incomplete(const std::string& cause) { SetLastFailure(fServer, cause); }

private:
  [[noreturn]] static void Throw(int status, const std::string& message) {
    Log(ILogger::eError, message);
    throw TTAVIXException(status);
  }

  // What went wrong, in the words of someone who runs the upload: the FTP
  // reply code where the server gave one.
  static std::string Cause(CURLcode code, long response, int osErrno, bool connected, const std::string& reason) {
    const std::string reply = response > 0 ? " (" + std::to_string(response) + ")" : std::string();
    switch (code) {
    case CURLE_LOGIN_DENIED:
      return "login refused" + reply;
    case CURLE_REMOTE_ACCESS_DENIED: // the upload directory could not be entered
      return "no such directory" + reply;
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return "no such file" + reply;
    case CURLE_UPLOAD_FAILED:
      // 452 and 552: no room for the file on the server.
      return (response == 452 || response == 552 ? "server full" : "file refused") + reply;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "host not found";
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ECONNREFUSED)
        return "connection refused";
      return osErrno ? std::string("cannot connect: ") + std::strerror(osErrno) : "cannot connect";
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? "stalled transfer: the server stopped answering" : "connection timed out";
    default:
      return reason;
    }
  }

private:
  TCurlApi fApi;
  std::string fUrl;
  std::string fServer;
  CURL* fCurl = nullptr;
  char fError[CURL_ERROR_SIZE];
};

// ---- Files -----------------------------------------------------------------

using detail::TFd;

[[noreturn]] void ThrowForLocalFile(int err) { detail::ThrowForErrno(err, true); }

struct TUploadSource {
  int fd;
  curl_off_t left; // bytes still to send: never more than the size announced
  bool failed;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* data) {
  TUploadSource* source = static_cast<TUploadSource*>(data);
  size_t want = size * count;
  if (static_cast<curl_off_t>(want) > source->left)
    want = static_cast<size_t>(source->left);
  if (want == 0)
    return 0;
  ssize_t n;
  do {
    n = ::read(source->fd, buffer, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    source->failed = true;
    return CURL_READFUNC_ABORT;
  }
  source->left -= n;
  return static_cast<size_t>(n);
}

struct TDownloadTarget {
  int fd;
  bool failed;
  uint64_t written;
  bool tooLarge;
};

size_t WriteDownload(char* buffer, size_t size, size_t count, void* data) {
  TDownloadTarget* target = static_cast<TDownloadTarget*>(data);
  size_t total = size * count;
  // The server decides how much it sends; the disk and the readers of the
  // file take no more than the cap.
  if (total > TOSSpecific::kMaxDownloadBytes - target->written) {
    target->tooLarge = true;
    return 0;
  }
  target->written += total;
  if (!WriteAll(target->fd, buffer, total)) {
    target->failed = true;
    return 0; // anything but `total` makes the library stop
  }
  return total;
}

std::string FileNameOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RemoteName(const std::string& localPath, const std::string& name) {
  if (name == "." || name == ".." || name.find('/') != std::string::npos || HasControl(name))
    Fail(TSC::eStatusFailed, "Invalid name for the uploaded file.");
  std::string localName = FileNameOf(localPath);
  if (localName.compare(0, name.size(), name) == 0)
    return localName;
  return name;
}

bool DownloadInto(const TCurlApi& api, const TFtpSettings& settings, const std::string& url,
                  const std::string& localPath, const std::function<TAtomicFile*()>& makeFile) {
  std::unique_ptr<TAtomicFile> file;
  try {
    file.reset(makeFile());
  } catch (const TTAVIXException&) {
    Log(ILogger::eError,
        "Cannot create a file beside '" + localPath + "' for the download of " + url + ": " + std::strerror(errno));
    return false;
  }
  TDownloadTarget target = {file->Fd(), false, 0, false};
  TCurlTransfer transfer(api, settings, url);
  if (!transfer.SetCallback(CURLOPT_WRITEFUNCTION, WriteDownload) ||
      !transfer.Set(CURLOPT_WRITEDATA, static_cast<void*>(&target)))
    Fail(TSC::eStatusCurlNotLoaded, "The FTP library does not take a write callback.");
  bool fetched = transfer.Perform("Download of");
  if (target.tooLarge) {
    Log(ILogger::eError, "The download of " + url + " is larger than " +
                             std::to_string(TOSSpecific::kMaxDownloadBytes) + " bytes; it was stopped.");
    fetched = false;
  }
  if (fetched && target.failed) {
    Log(ILogger::eError, "Cannot write the download of " + url + " beside '" + localPath + "'.");
    fetched = false;
  }
  if (!fetched)
    return false;
  // What was at the name is replaced, a link planted there included, and
  // never written through.
  try {
    file->Commit(TAtomicFile::EReplace::eOurFileOrLink);
  } catch (const TTAVIXException& e) {
    Log(ILogger::eError, "Cannot store the download of " + url + " as '" + localPath + "': " + e.what());
    return false;
  }
  return true;
}

} // namespace

namespace {

// The upload URL of the file `localPath` sent as `name`; throws as FTPFile
// does for a setting or a name.
std::string UploadUrl(const TFtpSettings& settings, const std::string& localPath, const std::string& name) {
  std::string dir = settings.uploadDir;
  if (!dir.empty() && dir.back() != '/')
    dir += "/";
  return MakeUrl(settings, dir + RemoteName(localPath, name));
}

// Sends the open regular file `fd` (of `st`, read from its start) to `url`.
bool Upload(const TFtpSettings& settings, const std::string& url, int fd, const struct stat& st,
            const std::string& localPath) {
  TCurlApi api = LoadCurl();
  TUploadSource source = {fd, static_cast<curl_off_t>(st.st_size), false};
  TCurlTransfer transfer(api, settings, url);
  if (!transfer.Set(CURLOPT_UPLOAD, 1L) ||
      !transfer.Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size), 0) ||
      !transfer.SetCallback(CURLOPT_READFUNCTION, ReadUpload) ||
      !transfer.Set(CURLOPT_READDATA, static_cast<void*>(&source)))
    Fail(TSC::eStatusCurlNotLoaded, "The FTP library does not take an upload.");
  if (!transfer.Perform("Upload of '" + localPath + "' to"))
    return false;
  // The server confirmed, but only the whole file is a complete upload (a
  // file cut short while it was read ends the data early).
  if (source.failed || source.left != 0) {
    Log(ILogger::eError,
        "Upload of '" + localPath + "' to " + url + " is incomplete: the file could not be read to its end.");
    transfer.Incomplete("incomplete: the file could not be read to its end");
    return false;
  }
  Log(ILogger::eStatus, "Uploaded '" + localPath + "' to " + url + ".");
  return true;
}

} // namespace

bool TOSSpecific::FTPFile(std::string localPath, std::string name) {
  SetLastFailure(std::string(), std::string());
  TFtpSettings settings = ReadSettings();
  const std::string url = UploadUrl(settings, localPath, name);

  if (localPath.empty() || localPath.find('\0') != std::string::npos)
    throw TTAVIXException(TSC::eStatusFileError);
  // Opened the checked way: a FIFO, a device or a link in place of the
  // result file is refused, never waited on or followed.
  TReadableFile file;
  TFileReadError refusal;
  if (!file.Open(localPath, std::numeric_limits<std::size_t>::max(), &refusal)) {
    if (refusal.fKind != TFileReadError::eNotRegular && refusal.fErrno != 0)
      ThrowForLocalFile(refusal.fErrno);
    throw TTAVIXException(TSC::eStatusFileError);
  }
  return Upload(settings, url, file.Fd(), file.Status(), localPath);
}

bool TOSSpecific::FTPFileFromFd(int fd, std::string localPath, std::string name) {
  SetLastFailure(std::string(), std::string());
  TFtpSettings settings = ReadSettings();
  const std::string url = UploadUrl(settings, localPath, name);
  struct stat st;
  if (::fstat(fd, &st) != 0)
    ThrowForLocalFile(errno);
  if (!S_ISREG(st.st_mode))
    throw TTAVIXException(TSC::eStatusFileError);
  // Read from the start, whoever read the descriptor before.
  if (::lseek(fd, 0, SEEK_SET) != 0)
    ThrowForLocalFile(errno);
  return Upload(settings, url, fd, st, localPath);
}

namespace {

// The download of `remotePath` into the file `makeFile` opens, named
// `localPath` in messages; see FTPFileFromQORV.
bool FetchFromQORV(const std::string& localPath, const std::string& remotePath,
                   const std::function<TAtomicFile*()>& makeFile) {
  SetLastFailure(std::string(), std::string());
  try {
    if (localPath.empty() || localPath.find('\0') != std::string::npos)
      Fail(TSC::eStatusFileError, "Invalid local path for a download.");
    std::string relative = remotePath;
    while (!relative.empty() && relative[0] == '/')
      relative.erase(0, 1);
    if (relative.empty() || relative.back() == '/' || HasControl(relative))
      Fail(TSC::eStatusFailed, "Invalid remote path for a download.");
    TFtpSettings settings = ReadSettings();
    std::string url = MakeUrl(settings, relative);
    TCurlApi api = LoadCurl();
    return DownloadInto(api, settings, url, localPath, makeFile);
  } catch (const TTAVIXException& e) {
    // The reason is in the log already; this names the outcome.
    Log(ILogger::eError, "Download of '" + remotePath + "' failed: " + e.what());
  }
  return false;
}

} // namespace

// The file is public data: readable like any file the program writes.
bool TOSSpecific::FTPFileFromQORV(std::string localPath, std::string remotePath) {
  return FetchFromQORV(localPath, remotePath, [&] { return new TAtomicFile(localPath, 0644); });
}

bool TOSSpecific::FTPFileFromQORVAt(int dirFd, std::string dirPath, std::string name, std::string remotePath) {
  const std::string localPath = (dirPath.empty() || dirPath.back() == '/' ? dirPath : dirPath + "/") + name;
  return FetchFromQORV(localPath, remotePath, [&] { return new TAtomicFile(dirFd, dirPath, name, 0644); });
}

bool TOSSpecific::GetLastTransferFailure(std::string& server, std::string& cause) {
  std::lock_guard<std::mutex> lock(FailureMutex());
  server = LastFailure().server;
  cause = LastFailure().cause;
  return !cause.empty();
}

std::string TOSSpecific::GetFTPHostName() {
  try {
    return RawSettings()["host"];
  } catch (...) {
  }
  return std::string();
}

} // namespace NQORVTAVIX20
