/*
 * Implements a stream buffer over a zlib gzFile and the output and input streams that own one.
 * Opening or attaching translates the flags to a zlib mode, then enable_buffer provides the memory
 * and reset_areas lays the get and put areas over it. Both areas share that memory, which works
 * because a file is open in one direction at a time. Pending output reaches zlib through overflow,
 * which sync also uses, and close must flush it before gzclose writes the trailer.
 */
#include "gzstream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <unistd.h>

namespace {
const int kDefaultBufferSize = 8192;
}

// No memory is allocated yet: a null buffer marked as owned tells enable_buffer to allocate one of
// fBufferSize bytes at the first open.
gzfilebuf::gzfilebuf()
    : fFile(nullptr), fIoMode(std::ios_base::openmode()), fOwnsFile(false), fBuffer(nullptr),
      fBufferSize(kDefaultBufferSize), fOwnsBuffer(true), fWriteError(0) {}

gzfilebuf::~gzfilebuf() {
  sync();
  // An attached buffer works on its own duplicate of the descriptor, so
  // finishing the gzip data here never closes the caller's descriptor; left
  // open, the file would stay unfinished and zlib's state would be lost.
  if (fFile)
    close();
  disable_buffer();
}

// Accepts exact combinations of in, out, trunc and app; other flags such as ate are ignored. For
// example, out|app|binary gives "ab" and out|trunc gives "w", while out|trunc|app is refused. At
// most two characters are set, so the cleared array stays terminated.
bool gzfilebuf::open_mode(std::ios_base::openmode mode, char modeString[6]) const {
  std::memset(modeString, 0, 6);
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & std::ios_base::out) != 0;
  const bool trunc = (mode & std::ios_base::trunc) != 0;
  const bool app = (mode & std::ios_base::app) != 0;

  if (!in && out && !trunc && !app)
    modeString[0] = 'w';
  else if (!in && out && !trunc && app)
    modeString[0] = 'a';
  else if (!in && out && trunc && !app)
    modeString[0] = 'w';
  else if (in && !out && !trunc && !app)
    modeString[0] = 'r';
  else
    return false;

  if (mode & std::ios_base::binary)
    modeString[1] = 'b';
  return true;
}

gzfilebuf* gzfilebuf::open(const char* path, std::ios_base::openmode mode) {
  if (fFile || !path)
    return nullptr;
  if ((mode & std::ios_base::in) && (mode & std::ios_base::out))
    return nullptr;
  char modeString[6];
  if (!open_mode(mode, modeString))
    return nullptr;

  gzFile file = gzopen(path, modeString);
  if (!file)
    return nullptr;
  fFile = file;
  // Reset on a new open rather than in close(), so write_error() can still be asked after closing.
  fWriteError = 0;
  enable_buffer();
  if (!fBuffer) {
    gzclose(fFile);
    fFile = nullptr;
    return nullptr;
  }
  fIoMode = mode;
  fOwnsFile = true;
  return this;
}

gzfilebuf* gzfilebuf::attach(int fd, std::ios_base::openmode mode) {
  if (fFile)
    return nullptr;
  if ((mode & std::ios_base::in) && (mode & std::ios_base::out))
    return nullptr;
  char modeString[6];
  if (!open_mode(mode, modeString))
    return nullptr;

  // The duplicate is what gzclose will close later. It is also closed on exec, so a child program
  // does not inherit it.
  const int ownFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (ownFd < 0)
    return nullptr;
  gzFile file = gzdopen(ownFd, modeString);
  // When gzdopen fails, no handle has taken over the duplicate, so it must be closed here or it
  // would leak.
  if (!file) {
    ::close(ownFd);
    return nullptr;
  }
  fFile = file;
  fWriteError = 0;
  enable_buffer();
  if (!fBuffer) {
    gzclose(fFile);
    fFile = nullptr;
    return nullptr;
  }
  fIoMode = mode;
  fOwnsFile = false;
  return this;
}

gzfilebuf* gzfilebuf::close() {
  if (!fFile)
    return nullptr;

  bool failed = sync() == -1;
  if (fIoMode & std::ios_base::out) {
    // zlib keeps an earlier write error to itself and would still write a
    // trailer over the hole it left; such a file is not a success.
    int error = Z_OK;
    gzerror(fFile, &error);
    if (error != Z_OK)
      failed = true;
  }
  // For input, zlib also returns a negative code when the last read ended in the middle of a gzip
  // stream, so a truncated file makes close() fail too.
  const int closed = gzclose(fFile);
  if (closed < 0) {
    failed = true;
    // The last block and the trailer are written only now.
    if (closed == Z_ERRNO && fWriteError == 0)
      fWriteError = errno != 0 ? errno : EIO;
  }

  fFile = nullptr;
  fOwnsFile = false;
  disable_buffer();
  return failed ? nullptr : this;
}

// Bytes still in the put area have not reached zlib yet and will be compressed with the new
// settings.
int gzfilebuf::setcompression(int level, int strategy) { return gzsetparams(fFile, level, strategy); }

// Pending bytes are written first; if that fails, the old buffer stays in place. A null buffer or
// a size of zero asks for unbuffered work: the size 0 set here becomes a one-byte buffer in
// enable_buffer, which has no put area.
std::streambuf* gzfilebuf::setbuf(char* buffer, std::streamsize size) {
  if (sync() == -1)
    return nullptr;
  disable_buffer();
  if (!buffer || size <= 0) {
    fBuffer = nullptr;
    fBufferSize = 0;
    fOwnsBuffer = true;
  } else {
    fBuffer = buffer;
    fBufferSize = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    fOwnsBuffer = false;
  }
  enable_buffer();
  return fBuffer ? this : nullptr;
}

int gzfilebuf::sync() { return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0; }

std::streamsize gzfilebuf::showmanyc() {
  if (!is_open_for(std::ios_base::in))
    return -1;
  if (gptr() && gptr() < egptr())
    return egptr() - gptr();
  return 0;
}

gzfilebuf::int_type gzfilebuf::underflow() {
  if (gptr() && gptr() < egptr())
    return traits_type::to_int_type(*gptr());
  if (!is_open_for(std::ios_base::in) || !fBuffer)
    return traits_type::eof();

  const int n = gzread(fFile, fBuffer, static_cast<unsigned>(fBufferSize));
  if (n <= 0) {
    // An empty get area makes the next call try gzread again. End of data and a read error look
    // the same here; close() tells them apart.
    setg(fBuffer, fBuffer, fBuffer);
    return traits_type::eof();
  }
  setg(fBuffer, fBuffer, fBuffer + n);
  return traits_type::to_int_type(*gptr());
}

// With 8192 bytes of memory the put area holds 8191, so the 8192nd character arrives here, is
// stored in the spare byte and leaves with the others in a single gzwrite. With eof as argument
// only the pending bytes are written, and none pending means no call to zlib.
gzfilebuf::int_type gzfilebuf::overflow(int_type c) {
  const bool atEof = traits_type::eq_int_type(c, traits_type::eof());

  if (pbase()) {
    if (pptr() < pbase() || pptr() > epptr())
      return traits_type::eof();
    bool stored = false;
    if (!atEof) {
      // The put area ends one byte short of the buffer, so this byte exists.
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      stored = true;
    }
    const int n = static_cast<int>(pptr() - pbase());
    if (n > 0) {
      if (!is_open_for(std::ios_base::out) || gzwrite(fFile, pbase(), static_cast<unsigned>(n)) != n) {
        note_write_error(errno);
        // The character was not taken; keeping the put pointer inside the
        // area keeps later block writes of the base class in bounds.
        if (stored)
          pbump(-1);
        return traits_type::eof();
      }
      pbump(-n);
    }
  } else if (!atEof) {
    if (!is_open_for(std::ios_base::out))
      return traits_type::eof();
    const char ch = traits_type::to_char_type(c);
    if (gzwrite(fFile, &ch, 1) != 1) {
      note_write_error(errno);
      return traits_type::eof();
    }
  }
  // A flush has no character to return, so it returns 0, which differs from eof and which sync
  // takes as success.
  return atEof ? 0 : c;
}

void gzfilebuf::note_write_error(int err) {
  if (fWriteError != 0 || !fFile)
    return;
  int state = Z_OK;
  gzerror(fFile, &state);
  // Only a write the system refused leaves Z_ERRNO, with errno its reason.
  if (state == Z_ERRNO)
    fWriteError = err != 0 ? err : EIO;
}

void gzfilebuf::reset_areas() {
  if (!fBuffer) {
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return;
  }
  setg(fBuffer, fBuffer, fBuffer);
  // One byte leaves no room for a put area. The null pbase() that results is how overflow and
  // disable_buffer recognise the unbuffered state.
  if (fBufferSize > 1)
    setp(fBuffer, fBuffer + fBufferSize - 1);
  else
    setp(nullptr, nullptr);
}

void gzfilebuf::enable_buffer() {
  if (fOwnsBuffer && !fBuffer) {
    if (fBufferSize <= 0)
      fBufferSize = 1;
    fBuffer = new (std::nothrow) char[static_cast<size_t>(fBufferSize)];
  }
  reset_areas();
}

void gzfilebuf::disable_buffer() {
  // A buffer of our own is freed but its size is kept, so the next open allocates the same again.
  // The caller's buffer stays set and just has its areas emptied.
  if (fOwnsBuffer && fBuffer) {
    // Remember the unbuffered state for the next enable.
    if (!pbase())
      fBufferSize = 0;
    delete[] fBuffer;
    fBuffer = nullptr;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
  } else {
    reset_areas();
  }
}

// --- gzofstream ------------------------------------------------------------

gzofstream::gzofstream() : std::ostream(nullptr) { std::ostream::rdbuf(&fFileBuffer); }

gzofstream::gzofstream(const char* path, std::ios_base::openmode mode) : std::ostream(nullptr) {
  // The member buffer is constructed after the ostream base, so the base starts with null, which
  // sets the bad flag. Installing the buffer here clears that flag. The call is qualified because
  // the class's own rdbuf() hides it.
  std::ostream::rdbuf(&fFileBuffer);
  open(path, mode);
}

gzofstream::gzofstream(int fd, std::ios_base::openmode mode) : std::ostream(nullptr) {
  std::ostream::rdbuf(&fFileBuffer);
  attach(fd, mode);
}

// The out flag is added, so a caller may pass binary alone and get "wb". Success clears flags left
// by an earlier file.
void gzofstream::open(const char* path, std::ios_base::openmode mode) {
  if (fFileBuffer.open(path, mode | std::ios_base::out))
    clear();
  else
    setstate(std::ios_base::failbit);
}

void gzofstream::attach(int fd, std::ios_base::openmode mode) {
  if (fFileBuffer.attach(fd, mode | std::ios_base::out))
    clear();
  else
    setstate(std::ios_base::failbit);
}

void gzofstream::close() {
  if (!fFileBuffer.close())
    setstate(std::ios_base::failbit);
}

// --- gzifstream ------------------------------------------------------------

gzifstream::gzifstream() : std::istream(nullptr) { std::istream::rdbuf(&fFileBuffer); }

gzifstream::gzifstream(const char* path, std::ios_base::openmode mode) : std::istream(nullptr) {
  std::istream::rdbuf(&fFileBuffer);
  open(path, mode);
}

gzifstream::gzifstream(int fd, std::ios_base::openmode mode) : std::istream(nullptr) {
  std::istream::rdbuf(&fFileBuffer);
  attach(fd, mode);
}

// The in flag is added to the caller's flags, so passing out, trunc or app ends in a combination
// that open_mode or open refuses.
void gzifstream::open(const char* path, std::ios_base::openmode mode) {
  if (fFileBuffer.open(path, mode | std::ios_base::in))
    clear();
  else
    setstate(std::ios_base::failbit);
}

void gzifstream::attach(int fd, std::ios_base::openmode mode) {
  if (fFileBuffer.attach(fd, mode | std::ios_base::in))
    clear();
  else
    setstate(std::ios_base::failbit);
}

void gzifstream::close() {
  if (!fFileBuffer.close())
    setstate(std::ios_base::failbit);
}
