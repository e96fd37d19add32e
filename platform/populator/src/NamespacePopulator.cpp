#include <tavixcore/NamespacePopulator.h>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <zlib.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

[[noreturn]] void Refuse(int status, const std::string& path, const std::string& why) {
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path + "': " + why);
  throw TTAVIXException(status);
}

// zlib reads the plain form as it is and decompresses the gzip form.
std::string ReadWhole(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    Refuse(TTAVIXStatusCode::eStatusFileError, path, std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) Refuse(TTAVIXStatusCode::eStatusFileError, path, "is a directory");

  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) Refuse(TTAVIXStatusCode::eStatusFileError, path, errno ? std::strerror(errno) : "cannot be opened");
  gzbuffer(file, 128 * 1024);

  std::string text;
  std::string failure;
  try {
    // A plain file is its size; a gzip file usually grows some tenfold.
    text.reserve(static_cast<size_t>(std::min<long long>(info.st_size, 1LL << 30)) + 1);
    for (;;) {
      if (text.capacity() - text.size() < 65536) text.reserve(text.capacity() * 2);
      const size_t offset = text.size();
      const size_t room = std::min<size_t>(text.capacity() - offset, 1u << 30);
      text.resize(offset + room);
      const int got = gzread(file, &text[offset], static_cast<unsigned>(room));
      if (got < 0) {
        int code = Z_OK;
        const char* message = gzerror(file, &code);
        failure = message && *message ? message : "read error";
        text.resize(offset);
        break;
      }
      text.resize(offset + static_cast<size_t>(got));
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    gzclose(file);
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
  // A gzip stream cut short ends without an error from gzread on some zlib
  // versions; the pending error shows in gzerror and in gzclose.
  if (failure.empty()) {
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    if (code != Z_OK && code != Z_STREAM_END) failure = message && *message ? message : "read error";
  }
  const int closed = gzclose(file);
  if (failure.empty() && closed != Z_OK) failure = closed == Z_BUF_ERROR ? "unexpected end of file" : "read error";
  if (!failure.empty()) Refuse(TTAVIXStatusCode::eStatusFileError, path, "truncated or unreadable: " + failure);
  return text;
}

} // namespace

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   std::string path) {
  std::string text;
  try {
    text = ReadWhole(path);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFileNotFound)
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path + "' not found");
    throw;
  }

  TCIMSaxReader reader(ns);
  reader.SetDocumentName(path);
  bool complete = false;
  try {
    complete = reader.Parse(text);
  } catch (const std::bad_alloc&) {
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
  if (!complete) Refuse(TTAVIXStatusCode::eStatusParseError, path, "not a complete document");
  return reader.GetClassesCollected();
}

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromDirectory(boost::shared_ptr<ICIMNamespace> ns,
                                                                                     std::string directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: directory '" + directory + "' not found");
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    }
    Refuse(TTAVIXStatusCode::eStatusFileError, directory, std::strerror(errno));
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && name[0] != '.') names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());

  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const std::string& name : names) {
    std::vector<boost::shared_ptr<ICIMClass>> read = PopulateFromXMLFile(ns, directory + "/" + name);
    classes.insert(classes.end(), read.begin(), read.end());
  }
  return classes;
}

} // namespace NQORVTAVIX20
