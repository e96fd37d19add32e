#include <tavixcore/NamespacePopulator.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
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

// `why` may begin with the path, for the user's line; the log names it once.
[[noreturn]] void Refuse(int status, const std::string& path, const std::string& why) {
  const std::string named = path + ": ";
  const bool withPath = why.compare(0, named.size(), named) == 0;
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: file '" + path +
                                                              "': " + (withPath ? why.substr(named.size()) : why));
  throw TFileRefusal(status, why);
}

// The cap in the words of a refusal.
const char kMaxDocumentText[] = "256 MiB";

// Whether the file is gzip data (zlib reads any other as it is).
bool IsGzip(const TReadableFile& file) {
  unsigned char head[2] = {0, 0};
  return ::pread(file.Fd(), head, 2, 0) == 2 && head[0] == 0x1f && head[1] == 0x8b;
}

// Opens the document the checked way. Refuses what is not a readable
// regular file within the cap.
// `path` names the document to the user; with a directory descriptor the
// document is `name` in that directory, never reached through the path.
void OpenDocument(TReadableFile& file, const std::string& path, int dirFd, const std::string& name) {
  TFileReadError error;
  if (dirFd >= 0 ? file.OpenAt(dirFd, name, TNamespacePopulator::kMaxDocumentBytes, &error)
                 : file.Open(path, TNamespacePopulator::kMaxDocumentBytes, &error))
    return;
  error.fPath = path;
  switch (error.fKind) {
  case TFileReadError::eNotFound:
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
  case TFileReadError::eAccessDenied:
    Refuse(TTAVIXStatusCode::eStatusFileError, path, std::strerror(EACCES));
  case TFileReadError::eTooLarge:
    Refuse(TTAVIXStatusCode::eStatusFileError, path,
           path + ": larger than " + kMaxDocumentText + ", the most a document may hold");
  default:
    Refuse(TTAVIXStatusCode::eStatusFileError, path, error.Text());
  }
}

// zlib's message of a failed stream, which names the descriptor it was
// given; the user is told the path.
std::string ZlibMessage(gzFile file, const std::string& path) {
  int code = Z_OK;
  const char* message = gzerror(file, &code);
  std::string text = message && *message ? message : "read error";
  if (text.compare(0, 4, "<fd:") == 0) {
    const size_t end = text.find(">: ");
    if (end != std::string::npos)
      text = path + ": " + text.substr(end + 3);
  }
  return text;
}

// The document, plain or decompressed, read once from its start through
// the checked descriptor, and refused once it holds more than the cap.
class TDocumentStream {
public:
  TDocumentStream(const TReadableFile& file, const std::string& path) : fPath(path) {
    // A descriptor of its own for zlib, which closes it; the file itself,
    // never its name, read from its start.
    const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
      const int err = errno;
      if (fd >= 0)
        ::close(fd);
      Refuse(TTAVIXStatusCode::eStatusFileError, path, std::strerror(err));
    }
    // zlib reads the plain form as it is and decompresses the gzip form.
    fFile = gzdopen(fd, "rb");
    if (!fFile) {
      ::close(fd);
      Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
    }
    gzbuffer(fFile, 128 * 1024);
  }
  ~TDocumentStream() {
    if (fFile)
      gzclose(fFile);
  }
  TDocumentStream(const TDocumentStream&) = delete;
  TDocumentStream& operator=(const TDocumentStream&) = delete;

  // Reads until `room` is full or the data ends; at the end, or on a fault,
  // closes the stream and refuses a document cut short or unreadable.
  size_t Read(char* to, size_t room) {
    if (!fFile)
      return 0;
    size_t size = 0;
    std::string failure;
    while (size < room) {
      // One byte past the cap is enough to show the document is too large.
      const size_t left = TNamespacePopulator::kMaxDocumentBytes + 1 - fTotal;
      const size_t piece = std::min<size_t>({room - size, left, size_t(1) << 30});
      const int got = gzread(fFile, to + size, static_cast<unsigned>(piece));
      if (got < 0) {
        failure = ZlibMessage(fFile, fPath);
        break;
      }
      size += static_cast<size_t>(got);
      fTotal += static_cast<size_t>(got);
      if (fTotal > TNamespacePopulator::kMaxDocumentBytes)
        Refuse(TTAVIXStatusCode::eStatusFileError, fPath,
               fPath + ": expands to more than " + kMaxDocumentText + ", the most a document may hold");
      if (static_cast<size_t>(got) < piece)
        break; // the end of the data
    }
    if (size < room || !failure.empty())
      Finish(failure);
    return size;
  }

private:
  // A gzip stream cut short ends the reading without an error from gzread;
  // the error shows in gzerror and in gzclose.
  void Finish(std::string failure) {
    gzFile file = fFile;
    fFile = nullptr;
    if (failure.empty()) {
      int code = Z_OK;
      gzerror(file, &code);
      if (code != Z_OK && code != Z_STREAM_END)
        failure = ZlibMessage(file, fPath);
    }
    const int closed = gzclose(file);
    if (failure.empty() && closed != Z_OK)
      failure = closed == Z_BUF_ERROR ? fPath + ": unexpected end of file" : "read error";
    if (!failure.empty())
      Refuse(TTAVIXStatusCode::eStatusFileError, fPath, "truncated or unreadable: " + failure);
  }

public:
  // What was read so far, plain or decompressed.
  size_t Total() const { return fTotal; }

private:
  std::string fPath;
  gzFile fFile = nullptr;
  size_t fTotal = 0;
};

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

// A NUL byte is never part of an XML document of one byte a character
// (the writer stores one as &#x0;).
[[noreturn]] void RefuseNul(const std::string& path) {
  Refuse(TTAVIXStatusCode::eStatusParseError, path, "holds a NUL byte: not a CIM-XML document");
}

void CheckText(const TFindings& found, const std::string& path, TCIMSaxReader& reader) {
  if (found.nul)
    RefuseNul(path);
  // Without any character reference, reading bytes from references changes
  // nothing, and the plain mode spares the marking.
  if (!found.reference)
    reader.SetByteCharRefs(false);
}

// The document is read in pieces of at most this size, each looked at
// right after: a document of any size takes no more memory than a few
// pieces and the model it makes.
const size_t kPiece = size_t(1) << 20;

// The piece for a file of `size` bytes: the whole of a small one (the
// schema's files are a few kilobytes each, and a run reads dozens), so
// that its buffers take what it needs and not a megabyte each. A gzip file
// expands to more than its size: that costs a few more reads, nothing else.
size_t PieceFor(size_t size) {
  const size_t kMinPiece = size_t(64) << 10;
  return std::min(std::max(size + 1, kMinPiece), kPiece);
}

// The first reading, of a document that is read twice: each piece looked
// at as it comes.
TFindings ScanPieces(const TReadableFile& file, const std::string& path, size_t piece) {
  TDocumentStream stream(file, path);
  std::unique_ptr<char[]> buffer(new char[piece + 1]);
  TFindings found;
  // The last byte of a piece waits for the next, as it may be an '&'.
  size_t carried = 0;
  for (;;) {
    const size_t got = stream.Read(buffer.get() + carried, piece);
    const size_t size = carried + got;
    if (got < piece) {
      Scan(buffer.get(), 0, size, size, found);
      break;
    }
    Scan(buffer.get(), 0, size - 1, size, found);
    buffer[0] = buffer[size - 1];
    carried = 1;
    if (found.nul)
      break;
  }
  return found;
}

// The reading into the parser, piece by piece; `checkNul` when no first
// reading has looked at the text.
bool StreamFile(TCIMSaxReader& reader, const TReadableFile& file, const std::string& path, size_t piece, bool checkNul,
                size_t& bytes) {
  TDocumentStream stream(file, path);
  const bool parsed = reader.ParseStream(piece, [&](char* buffer, size_t room) {
    const size_t got = stream.Read(buffer, room);
    // Said before the parser sees the byte, as a reading ahead would.
    if (checkNul && std::memchr(buffer, '\0', got))
      RefuseNul(path);
    return got;
  });
  bytes = stream.Total();
  return parsed;
}

// The first bytes of the document, plain or decompressed: enough to tell
// whether it is written two bytes a character.
std::string Head(const TReadableFile& file, const std::string& path, bool gzip) {
  const size_t kHead = 2;
  std::string head(kHead, '\0');
  if (!gzip) {
    const ssize_t got = ::pread(file.Fd(), &head[0], kHead, 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return head;
  }
  TDocumentStream stream(file, path);
  head.resize(stream.Read(&head[0], kHead));
  return head;
}

// Reads the document through `reader`; false when the reader took it as
// incomplete. A gzip document is read once, its byte character references
// marked piece by piece. A plain one is read twice, once to learn whether
// it holds references at all (without any, the marking is spared): a
// plain file is cheap to read again. A document of two bytes a character
// has NUL bytes in most of them and spells no reference byte by byte: it
// is read once, marked, and the reader refuses a NUL character.
bool ParseFile(TCIMSaxReader& reader, const TReadableFile& file, const std::string& path, size_t& bytes) {
  const size_t piece = PieceFor(file.Size());
  try {
    const bool gzip = IsGzip(file);
    const std::string head = Head(file, path, gzip);
    if (TSaxReader::IsTwoByteText(head.data(), head.size()))
      return StreamFile(reader, file, path, piece, false, bytes);
    if (gzip)
      return StreamFile(reader, file, path, piece, true, bytes);
    CheckText(ScanPieces(file, path, piece), path, reader);
    return StreamFile(reader, file, path, piece, false, bytes);
  } catch (const std::bad_alloc&) {
    Refuse(TTAVIXStatusCode::eStatusOutOfMemory, path, "does not fit in memory");
  }
}

std::vector<boost::shared_ptr<ICIMClass>> ReadDocument(boost::shared_ptr<ICIMNamespace> ns, const std::string& path,
                                                       std::string& reason, int dirFd, const std::string& name,
                                                       TDocumentCost* cost) {
  reason.clear();
  TReadableFile file;
  try {
    OpenDocument(file, path, dirFd, name);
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
  size_t bytes = 0;
  try {
    if (!ParseFile(reader, file, path, bytes))
      Refuse(TTAVIXStatusCode::eStatusParseError, path, "not a complete document");
  } catch (const TFileRefusal& e) {
    reason = e.why;
    throw;
  } catch (const TTAVIXException&) {
    reason = reader.GetErrorText();
    throw;
  }
  if (cost) {
    cost->bytes = bytes;
    cost->charged = reader.GetModelCharged();
    cost->documents = 1;
  }
  return reader.GetClassesCollected();
}

} // namespace

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   std::string path) {
  std::string reason;
  return PopulateFromXMLFile(ns, path, reason);
}

std::vector<boost::shared_ptr<ICIMClass>> TNamespacePopulator::PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                                   const std::string& path,
                                                                                   std::string& reason,
                                                                                   TDocumentCost* cost) {
  return ReadDocument(ns, path, reason, -1, std::string(), cost);
}

std::vector<boost::shared_ptr<ICIMClass>>
TNamespacePopulator::PopulateFromDirectory(boost::shared_ptr<ICIMNamespace> ns, std::string directory) {
  // The schema is the program's own directory, never one a link at its
  // name points at; it is listed from the descriptor opened here.
  const TFileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> listed;
  if (dir.get() < 0 || ListDirectoryAt(dir.get(), listed) != 0) {
    const int error = errno;
    struct stat st;
    if (::lstat(directory.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      ConsoleWarning("schema directory " + directory + " is a symbolic link: it is not read");
      Refuse(TTAVIXStatusCode::eStatusFileError, directory, "a symbolic link, not a directory");
    }
    errno = error;
    if (errno == ENOENT || errno == ENOTDIR) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "CIM-XML: directory '" + directory + "' not found");
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    }
    Refuse(TTAVIXStatusCode::eStatusFileError, directory, std::strerror(errno));
  }
  // Its files are opened from the same descriptor, so the directory read
  // is the one listed whatever its name comes to point at meanwhile.
  std::vector<std::string> names;
  for (const std::string& name : listed)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && name[0] != '.')
      names.push_back(name);

  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const std::string& name : names) {
    std::string reason;
    std::vector<boost::shared_ptr<ICIMClass>> read =
        ReadDocument(ns, directory + "/" + name, reason, dir.get(), name, nullptr);
    classes.insert(classes.end(), read.begin(), read.end());
  }
  return classes;
}

} // namespace NQORVTAVIX20
