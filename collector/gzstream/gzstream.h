#pragma once
// Standard streams over zlib's gzip file functions: the result file is
// written as ordinary stream output and lands gzip-compressed on disk.
//
// Nothing here throws or prints; every failure is a return value or a stream
// state. A write that zlib refuses sets the stream's bad flag, and a close
// whose pending output or gzip trailer cannot be written returns null from
// gzfilebuf::close() and sets the fail flag of the stream, so a full disk is
// always visible to the caller that looks after close().

#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <zlib.h>

class gzfilebuf : public std::streambuf {
public:
  gzfilebuf();
  virtual ~gzfilebuf();

  // This buffer, or null when already open, when the flags have no gzip mode
  // or when zlib gives no handle.
  gzfilebuf* open(const char* path, std::ios_base::openmode mode);
  // Works on a duplicate of `fd`: the caller's descriptor stays the caller's
  // to close, also after close() and after destruction of this buffer.
  gzfilebuf* attach(int fd, std::ios_base::openmode mode);
  // Writes the pending bytes and finishes the gzip file. Null when not open,
  // or when anything could not be written; the buffer is closed either way.
  gzfilebuf* close();

  int setcompression(int level, int strategy);
  bool is_open() const { return fFile != nullptr; }
  // The errno of the first write of the file that the system refused (a
  // full disk: ENOSPC, EDQUOT, EFBIG), kept past close(); 0 when none did.
  int write_error() const { return fWriteError; }

protected:
  virtual std::streambuf* setbuf(char* buffer, std::streamsize size) override;
  virtual int sync() override;
  virtual std::streamsize showmanyc() override;
  virtual int_type underflow() override;
  virtual int_type overflow(int_type c = traits_type::eof()) override;

private:
  gzfilebuf(const gzfilebuf&) = delete;
  gzfilebuf& operator=(const gzfilebuf&) = delete;

  bool open_mode(std::ios_base::openmode mode, char modeString[6]) const;
  void enable_buffer();
  void disable_buffer();
  void reset_areas();
  bool is_open_for(std::ios_base::openmode which) const { return fFile != nullptr && (fIoMode & which) != 0; }
  // Keeps errno when zlib says the system refused its write.
  void note_write_error(int err);

  gzFile fFile;
  std::ios_base::openmode fIoMode;
  bool fOwnsFile;
  char* fBuffer;
  int fBufferSize;
  bool fOwnsBuffer;
  int fWriteError;
};

class gzofstream : public std::ostream {
public:
  gzofstream();
  gzofstream(const char* path, std::ios_base::openmode mode = std::ios_base::out);
  gzofstream(int fd, std::ios_base::openmode mode = std::ios_base::out);

  gzfilebuf* rdbuf() const { return const_cast<gzfilebuf*>(&fFileBuffer); }
  bool is_open() const { return fFileBuffer.is_open(); }

  void open(const char* path, std::ios_base::openmode mode = std::ios_base::out);
  void attach(int fd, std::ios_base::openmode mode = std::ios_base::out);
  void close();

private:
  gzfilebuf fFileBuffer;
};

class gzifstream : public std::istream {
public:
  gzifstream();
  gzifstream(const char* path, std::ios_base::openmode mode = std::ios_base::in);
  gzifstream(int fd, std::ios_base::openmode mode = std::ios_base::in);

  gzfilebuf* rdbuf() const { return const_cast<gzfilebuf*>(&fFileBuffer); }
  bool is_open() const { return fFileBuffer.is_open(); }

  void open(const char* path, std::ios_base::openmode mode = std::ios_base::in);
  void attach(int fd, std::ios_base::openmode mode = std::ios_base::in);
  void close();

private:
  gzfilebuf fFileBuffer;
};
