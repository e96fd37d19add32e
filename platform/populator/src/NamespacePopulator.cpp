#include <tavixcore/NamespacePopulator.h>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The document as read: plain, or decompressed from the gzip form.
struct TDocument {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  size_t capacity = 0;

  void Reserve(size_t wanted) {
    if (wanted <= capacity) return;
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size) std::memcpy(grown.get(), bytes.get(), size);
    bytes.swap(grown);
    capacity = wanted;
  }
};

// The uncompressed size a gzip file records in its last four bytes (modulo
// 4 GiB); 0 when the file is not gzip data. Only a first guess of the
// buffer size: a wrong value costs a reallocation, nothing else.
size_t GzipSizeHint(const std::string& path, long long fileSize) {
  if (fileSize < 18) return 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  unsigned char head[2] = {0, 0}, tail[4] = {0, 0, 0, 0};
  size_t hint = 0;
  if (std::fread(head, 1, 2, file) == 2 && head[0] == 0x1f && head[1] == 0x8b &&
      std::fseek(file, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, file) == 4)
    hint = static_cast<size_t>(tail[0]) | static_cast<size_t>(tail[1]) << 8 | static_cast<size_t>(tail[2]) << 16 |
           static_cast<size_t>(tail[3]) << 24;
  std::fclose(file);
  return hint;
}

// zlib reads the plain form as it is and decompresses the gzip form.
void ReadWhole(const std::string& path, TDocument& document) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    Refuse(TTAVIXStatusCode::eStatusFileError, path, std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) Refuse(TTAVIXStatusCode::eStatusFileError, path, "is a directory");

  const size_t hint = std::max<size_t>(GzipSizeHint(path, info.st_size), static_cast<size_t>(info.st_size));
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) Refuse(TTAVIXStatusCode::eStatusFileError, path, errno ? std::strerror(errno) : "cannot be opened");
  gzbuffer(file, 128 * 1024);

  std::string failure;
  try {
    // One byte more than expected, so that a read that stops short of the
    // room shows the end without a further call.
    document.Reserve(std::min<size_t>(hint, size_t(1) << 32) + 1);
    for (;;) {
      if (document.capacity == document.size) document.Reserve(document.capacity * 2);
      const size_t room = std::min<size_t>(document.capacity - document.size, 1u << 30);
      const int got = gzread(file, document.bytes.get() + document.size, static_cast<unsigned>(room));
      if (got < 0) {
        int code = Z_OK;
        const char* message = gzerror(file, &code);
        failure = message && *message ? message : "read error";
        break;
      }
      document.size += static_cast<size_t>(got);
      if (static_cast<size_t>(got) < room) break; // the end of the data
    }
  } catch (const std::bad_alloc&) {
    gzclose(file);
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
  // A gzip stream cut short ends the reading without an error from gzread;
  // the error shows in gzerror and in gzclose.
  if (failure.empty()) {
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    if (code != Z_OK && code != Z_STREAM_END) failure = message && *message ? message : "read error";
  }
  const int closed = gzclose(file);
  if (failure.empty() && closed != Z_OK) failure = closed == Z_BUF_ERROR ? "unexpected end of file" : "read error";
  if (!failure.empty()) Refuse(TTAVIXStatusCode::eStatusFileError, path, "truncated or unreadable: " + failure);
}

bool HasCharacterReference(const char* text, size_t size) {
  const char* end = text + size;
  for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p))));) {
    if (++p < end && *p == '#') return true;
  }
  return false;
}

} // namespace

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   std::string path) {
  TDocument document;
  try {
    ReadWhole(path, document);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFileNotFound)
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path + "' not found");
    throw;
  }
  // The reader takes NUL-terminated text; a NUL byte is never part of an
  // XML document (the writer stores one as &#x0;).
  if (std::memchr(document.bytes.get(), 0, document.size))
    Refuse(TTAVIXStatusCode::eStatusParseError, path, "holds a NUL byte: not a CIM-XML document");
  document.Reserve(document.size + 1);
  document.bytes[document.size] = '\0';

  TCIMSaxReader reader(ns);
  reader.SetDocumentName(path);
  // Without any character reference, reading bytes from references changes
  // nothing, and the plain mode spares a pass over the whole text.
  if (!HasCharacterReference(document.bytes.get(), document.size)) reader.SetByteCharRefs(false);
  bool complete = false;
  try {
    complete = reader.Parse(document.bytes.get());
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
