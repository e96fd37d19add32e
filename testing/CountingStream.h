#pragma once
// A stream that discards what it is given and counts it: for a test (or a
// harness) that writes a whole document only to weigh what writing it
// costs against what it wrote.
#include <cstddef>
#include <ostream>
#include <streambuf>

namespace tavixtest {

class TCountingBuffer : public std::streambuf {
public:
  size_t fCount = 0;

protected:
  int overflow(int c) override {
    if (c != traits_type::eof())
      ++fCount;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    fCount += static_cast<size_t>(n);
    return n;
  }
};

} // namespace tavixtest
