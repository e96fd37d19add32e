/*
 * Lets callers write a file through a std::ostream and commit it as a whole at the end. The stream
 * owns a streambuf that gathers small pieces in a fixed-size buffer and hands them to a
 * TAtomicFile. OpenAt comes first: a flush without an open file fails, and Commit without one
 * throws. A TTAVIXException from a write is held in the buffer as a status, since ostream code
 * expects a failed return value, and Commit throws it later, so a file with a failed write is not
 * committed.
 */
#include <tavixcore/AtomicFile.h>

#include <streambuf>
#include <vector>

#include <tavixcore/TAVIXException.h>

#include "FileIOImpl.h"

namespace NQORVTAVIX20 {

class TAtomicOutputStream::TBuffer : public std::streambuf {
public:
  TBuffer() : fSpace(detail::kAtomicStreamBufferSize) { setp(fSpace.data(), fSpace.data() + fSpace.size()); }

  void OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode, int stagingFd) {
    // The old file and the failure state go before the new TAtomicFile is made, so if its
    // constructor throws, the buffer is left closed rather than tied to the previous file.
    fFile.reset();
    fFailed = false;
    fFailure = TTAVIXStatusCode::eStatusFileError;
    setp(fSpace.data(), fSpace.data() + fSpace.size());
    fFile.reset(new TAtomicFile(dirFd, dirPath, name, mode, stagingFd));
  }
  bool IsOpen() const { return fFile != nullptr; }
  std::string FinalPath() const { return fFile ? fFile->FinalPath() : std::string(); }
  int WriteFailure() const { return fFailed ? fFailure : 0; }
  void Abandon() {
    fFile.reset();
    setp(fSpace.data(), fSpace.data() + fSpace.size());
  }
  void Commit(bool replace, TAtomicFile::ESync sync) {
    if (!fFile)
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
    // Drain needs fFile, because Put writes through it. Ownership moves to a local after that, so
    // the stream ends up closed whether the commit succeeds or throws.
    const bool flushed = Drain();
    std::unique_ptr<TAtomicFile> file(std::move(fFile));
    if (!flushed || fFailed)
      throw TTAVIXException(fFailure);
    file->Commit(replace ? TAtomicFile::EReplace::eOurFile : TAtomicFile::EReplace::eNever, sync);
  }

protected:
  int_type overflow(int_type c) override {
    // Drain hands back the whole buffer, which makes room for c. An eof argument asks for the
    // flush alone, and not_eof turns it into a success value.
    if (!Drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    // Most pieces are a few bytes of markup: copied straight in while they
    // fit, which the base class does a good deal more slowly.
    if (size >= 0 && size <= epptr() - pptr()) {
      traits_type::copy(pptr(), data, static_cast<std::size_t>(size));
      pbump(static_cast<int>(size));
      return size;
    }
    // A long piece goes out in one call rather than through the buffer.
    if (size > static_cast<std::streamsize>(fSpace.size())) {
      // The buffered bytes must go out first, or the long piece would overtake them.
      if (!Drain() || !Put(data, static_cast<std::size_t>(size)))
        return 0;
      return size;
    }
    return std::streambuf::xsputn(data, size);
  }

private:
  bool Put(const char* data, std::size_t size) {
    // After one failed write the later ones are refused, so no bytes land behind a gap.
    if (!fFile || fFailed)
      return false;
    try {
      fFile->Write(data, size);
    } catch (const TTAVIXException& e) {
      fFailed = true;
      fFailure = e.GetCode();
      return false;
    }
    return true;
  }
  bool Drain() {
    // The count must be read before setp moves pptr back to the start. The bytes themselves stay
    // in fSpace for Put. The buffer is emptied even if Put fails, so failed bytes are not tried
    // again.
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(fSpace.data(), fSpace.data() + fSpace.size());
    return pending == 0 ? fFile && !fFailed : Put(fSpace.data(), pending);
  }

  std::vector<char> fSpace;
  std::unique_ptr<TAtomicFile> fFile;
  bool fFailed = false;
  // The status of the write that failed, which Commit throws.
  int fFailure = TTAVIXStatusCode::eStatusFileError;
};

// The base starts with a null buffer because fBuffer is not built yet. Attaching it with rdbuf
// also clears the badbit that the null buffer caused.
TAtomicOutputStream::TAtomicOutputStream() : std::ostream(nullptr), fBuffer(new TBuffer) { rdbuf(fBuffer.get()); }

TAtomicOutputStream::~TAtomicOutputStream() {
  // Nothing of an uncommitted file is flushed on the way out.
  fBuffer->Abandon();
}

void TAtomicOutputStream::OpenAt(int dirFd, const std::string& dirPath, const std::string& name, unsigned mode,
                                 int stagingFd) {
  clear();
  fBuffer->OpenAt(dirFd, dirPath, name, mode, stagingFd);
}

bool TAtomicOutputStream::IsOpen() const { return fBuffer->IsOpen(); }

std::string TAtomicOutputStream::FinalPath() const { return fBuffer->FinalPath(); }

void TAtomicOutputStream::Commit(bool replace, TAtomicFile::ESync sync) {
  const bool failedBefore = fail();
  try {
    fBuffer->Commit(replace, sync);
  } catch (const TTAVIXException&) {
    setstate(std::ios_base::failbit);
    throw;
  }
  if (failedBefore)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

int TAtomicOutputStream::WriteFailure() const { return fBuffer->WriteFailure(); }

} // namespace NQORVTAVIX20
