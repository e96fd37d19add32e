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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// A file refused before or beside the reader, with the reason for the user.
struct TFileRefusal : TTAVIXException {
  TFileRefusal(int status, const std::string& reason) : TTAVIXException(status), why(reason) {}
  std::string why;
};

[[noreturn]] void Refuse(int status, const std::string& path, const std::string& why) {
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path + "': " + why);
  throw TFileRefusal(status, why);
}

// The document as read: plain, or decompressed from the gzip form.
struct TDocument {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  size_t capacity = 0;

  void Reserve(size_t wanted) {
    if (wanted <= capacity)
      return;
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size)
      std::memcpy(grown.get(), bytes.get(), size);
    bytes.swap(grown);
    capacity = wanted;
  }
};

// The uncompressed size a gzip file records in its last four bytes (modulo
// 4 GiB); 0 when the file is not gzip data, which `gzip` says. Only a first
// guess of the buffer size: a wrong value costs a reallocation, nothing
// else.
size_t GzipSizeHint(const std::string& path, long long fileSize, bool& gzip) {
  gzip = false;
  if (fileSize < 18)
    return 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return 0;
  unsigned char head[2] = {0, 0}, tail[4] = {0, 0, 0, 0};
  size_t hint = 0;
  gzip = std::fread(head, 1, 2, file) == 2 && head[0] == 0x1f && head[1] == 0x8b;
  if (gzip && std::fseek(file, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, file) == 4)
    hint = static_cast<size_t>(tail[0]) | static_cast<size_t>(tail[1]) << 8 | static_cast<size_t>(tail[2]) << 16 |
           static_cast<size_t>(tail[3]) << 24;
  std::fclose(file);
  // The trailer is the file's own claim: deflate data never expands more
  // than about 1032 to 1, so a small file claiming gigabytes must not get
  // them allocated before a byte is read.
  const size_t kMaxRatio = 1032;
  const size_t bound = static_cast<size_t>(fileSize) * kMaxRatio;
  return std::min(hint, bound);
}

// The first guess of the document's size (see GzipSizeHint) and whether the
// file is gzip; refuses what
// is not a readable file.
size_t SizeHint(const std::string& path, bool& gzip) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    Refuse(TTAVIXStatusCode::eStatusFileError, path, std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode))
    Refuse(TTAVIXStatusCode::eStatusFileError, path, "is a directory");
  return std::max<size_t>(GzipSizeHint(path, info.st_size, gzip), static_cast<size_t>(info.st_size));
}

// zlib reads the plain form as it is and decompresses the gzip form.
gzFile Open(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file)
    Refuse(TTAVIXStatusCode::eStatusFileError, path, errno ? std::strerror(errno) : "cannot be opened");
  gzbuffer(file, 128 * 1024);
  return file;
}

// Reads until `room` is full or the data ends; what went wrong is left in
// `failure`.
size_t ReadInto(gzFile file, char* to, size_t room, std::string& failure) {
  size_t size = 0;
  while (size < room) {
    const size_t piece = std::min<size_t>(room - size, 1u << 30);
    const int got = gzread(file, to + size, static_cast<unsigned>(piece));
    if (got < 0) {
      int code = Z_OK;
      const char* message = gzerror(file, &code);
      failure = message && *message ? message : "read error";
      break;
    }
    size += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < piece)
      break; // the end of the data
  }
  return size;
}

// Closes the file and refuses it when it could not be read to its end.
void Finish(gzFile file, const std::string& path, std::string failure) {
  // A gzip stream cut short ends the reading without an error from gzread;
  // the error shows in gzerror and in gzclose.
  if (failure.empty()) {
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    if (code != Z_OK && code != Z_STREAM_END)
      failure = message && *message ? message : "read error";
  }
  const int closed = gzclose(file);
  if (failure.empty() && closed != Z_OK)
    failure = closed == Z_BUF_ERROR ? "unexpected end of file" : "read error";
  if (!failure.empty())
    Refuse(TTAVIXStatusCode::eStatusFileError, path, "truncated or unreadable: " + failure);
}

void ReadWhole(const std::string& path, size_t hint, TDocument& document) {
  gzFile file = Open(path);
  std::string failure;
  try {
    // One byte more than expected, so that a read that stops short of the
    // room shows the end without a further call.
    document.Reserve(std::min<size_t>(hint, size_t(1) << 32) + 1);
    for (;;) {
      if (document.capacity == document.size)
        document.Reserve(document.capacity * 2);
      const size_t room = document.capacity - document.size;
      document.size += ReadInto(file, document.bytes.get() + document.size, room, failure);
      if (!failure.empty() || document.size < document.capacity)
        break;
    }
  } catch (const std::bad_alloc&) {
    gzclose(file);
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
  Finish(file, path, failure);
}

// What a text holds that decides how it is read: a NUL byte, "&#".
struct TFindings {
  bool nul = false;
  bool reference = false;
};

// Looks at text[from, to) of a text of `size` bytes (the byte after an '&'
// may lie beyond `to`).
void Scan(const char* text, size_t from, size_t to, size_t size, TFindings& found) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i kNul = _mm_setzero_si128(), kAmpersand = _mm_set1_epi8('&');
  for (; to - i >= 16 && !found.nul; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, kNul), _mm_cmpeq_epi8(x, kAmpersand))));
    for (; mask; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (text[at] == '\0')
        found.nul = true;
      else if (at + 1 < size && text[at + 1] == '#')
        found.reference = true;
    }
  }
#endif
  for (; i < to && !found.nul; ++i) {
    if (text[i] == '\0')
      found.nul = true;
    else if (text[i] == '&' && i + 1 < size && text[i + 1] == '#')
      found.reference = true;
  }
}

// The reader takes the text whole; a NUL byte is never part of an XML
// document (the writer stores one as &#x0;).
void CheckText(const TFindings& found, const std::string& path, TCIMSaxReader& reader) {
  if (found.nul)
    Refuse(TTAVIXStatusCode::eStatusParseError, path, "holds a NUL byte: not a CIM-XML document");
  // Without any character reference, reading bytes from references changes
  // nothing, and the plain mode spares a pass over the whole text.
  if (!found.reference)
    reader.SetByteCharRefs(false);
}

// Up to this size the document is read straight into the parser's buffer,
// which is allocated whole before the first byte comes. A larger guess (a
// gzip trailer may claim anything up to 4 GiB) is read into a buffer that
// grows with what the file really holds.
const size_t kDirectRoom = size_t(256) << 20;

// Thrown by the reading into the parser's buffer when the file holds more
// than the guess: it is read again the other way.
struct TLongerThanExpected {};

// The file is read in pieces of this size, each looked at right after.
const size_t kPiece = size_t(1) << 20;

// From this size on, a plain (uncompressed) document is read in pieces of
// kPiece into one buffer used again and again: read whole, it would be tens
// of megabytes of new memory, every page of it cleared by the kernel and
// then copied into. It is read twice: once to look at its text, once to
// parse it; a compressed document, whose second read would cost a second
// decompression, is read whole.
const size_t kStreamFrom = size_t(8) << 20;

// Closes a file the reading left open when an exception ends it.
struct TOpenFile {
  gzFile file;
  explicit TOpenFile(gzFile f) : file(f) {}
  ~TOpenFile() {
    if (file)
      gzclose(file);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
};

// The first reading of a plain document: each piece looked at as it comes.
TFindings ScanPieces(const std::string& path) {
  TOpenFile open(Open(path));
  std::unique_ptr<char[]> buffer(new char[kPiece + 1]);
  std::string failure;
  TFindings found;
  // The last byte of a piece waits for the next, as it may be an '&'.
  size_t carried = 0;
  for (;;) {
    const size_t got = ReadInto(open.file, buffer.get() + carried, kPiece, failure);
    const size_t size = carried + got;
    if (got < kPiece || !failure.empty()) {
      Scan(buffer.get(), 0, size, size, found);
      break;
    }
    Scan(buffer.get(), 0, size - 1, size, found);
    buffer[0] = buffer[size - 1];
    carried = 1;
    if (found.nul)
      break;
  }
  gzFile file = open.file;
  open.file = nullptr;
  Finish(file, path, failure);
  return found;
}

// The second reading of a plain document without byte character
// references, piece by piece into the parser.
bool StreamFile(TCIMSaxReader& reader, const std::string& path) {
  TOpenFile open(Open(path));
  return reader.ParseStream(kPiece, [&](char* buffer, size_t room) {
    if (!open.file)
      return size_t(0);
    std::string failure;
    const size_t got = ReadInto(open.file, buffer, room, failure);
    if (got < room || !failure.empty()) {
      // The end, or a fault: said before the parser sees a cut text.
      gzFile file = open.file;
      open.file = nullptr;
      Finish(file, path, failure);
    }
    return got;
  });
}

// Reads the document at `path` through `reader`; false when the reader
// took it as incomplete.
bool ParseFile(TCIMSaxReader& reader, const std::string& path, size_t hint, bool gzip) {
  bool complete = false;
  try {
    if (hint >= kStreamFrom && hint < kDirectRoom && !gzip) {
      CheckText(ScanPieces(path), path, reader);
      // References to bytes are marked in the whole text: such a document
      // is read whole below.
      if (!reader.GetByteCharRefs())
        return StreamFile(reader, path);
    }
    bool direct = hint < kDirectRoom;
    if (direct) {
      try {
        // One byte more than expected: a text that fills the room is longer
        // than the guess.
        complete = reader.Parse(hint + 1, [&](char* buffer, size_t room) {
          gzFile file = Open(path);
          std::string failure;
          TFindings found;
          // Each piece is looked at while it is still in the cache.
          size_t size = 0, scanned = 0;
          while (size < room && failure.empty()) {
            const size_t piece = std::min(room - size, kPiece);
            const size_t got = ReadInto(file, buffer + size, piece, failure);
            size += got;
            // The last byte waits for the next piece: it may be an '&'.
            if (size > scanned + 1) {
              Scan(buffer, scanned, size - 1, size, found);
              scanned = size - 1;
            }
            if (got < piece)
              break;
          }
          if (size == room && failure.empty()) {
            gzclose(file);
            throw TLongerThanExpected();
          }
          Finish(file, path, failure);
          Scan(buffer, scanned, size, size, found);
          CheckText(found, path, reader);
          return size;
        });
      } catch (const TLongerThanExpected&) {
        direct = false;
      }
    }
    if (!direct) {
      TDocument document;
      ReadWhole(path, hint, document);
      document.Reserve(document.size + 1);
      document.bytes[document.size] = '\0';
      TFindings found;
      Scan(document.bytes.get(), 0, document.size, document.size, found);
      CheckText(found, path, reader);
      complete = reader.Parse(document.bytes.get());
    }
  } catch (const std::bad_alloc&) {
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
  return complete;
}

} // namespace

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   std::string path) {
  std::string reason;
  return PopulateFromXMLFile(ns, path, reason);
}

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   const std::string& path,
                                                                                   std::string& reason) {
  reason.clear();
  size_t hint = 0;
  bool gzip = false;
  try {
    hint = SizeHint(path, gzip);
  } catch (const TFileRefusal& e) {
    reason = e.why;
    throw;
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFileNotFound) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path + "' not found");
      reason = "not found";
    }
    throw;
  }

  TCIMSaxReader reader(ns);
  reader.SetDocumentName(path);
  try {
    if (!ParseFile(reader, path, hint, gzip))
      Refuse(TTAVIXStatusCode::eStatusParseError, path, "not a complete document");
  } catch (const TFileRefusal& e) {
    reason = e.why;
    throw;
  } catch (const TTAVIXException&) {
    reason = reader.GetErrorText();
    throw;
  }
  return reader.GetClassesCollected();
}

std::vector<boost::shared_ptr<ICIMClass>>
TNamespacePopulator::PopulateFromDirectory(boost::shared_ptr<ICIMNamespace> ns, std::string directory) {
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
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && name[0] != '.')
      names.push_back(name);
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
