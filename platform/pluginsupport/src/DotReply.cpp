/*
 * Reads items out of a byte reply and turns their data into text. An item is two id bytes, a
 * length byte L and L data bytes; in a string item the first data byte is a maximum M and the text
 * follows. TDotItemReply takes the position of the first id byte, TDotItemReply8 that of the
 * length byte, so a position of one must not be passed to the other. Callers step with Next, which
 * has no end test of its own.
 */
#include <pluginsupport/DotReply.h>

#include <pluginsupport/ByteOrder.h>

#include <cstdio>
#include <cstring>

namespace NQORVTAVIX20 {
namespace pluginsupport {

namespace {

std::string FlagText(const std::vector<unsigned char>& data) {
  return !data.empty() && data[0] != 0 ? "Enabled" : "Disabled";
}

std::string AddressText(const std::vector<unsigned char>& data) {
  char text[20];
  unsigned b[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < data.size(); ++i)
    b[i] = data[i];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// The bytes up to the first zero byte.
std::string UpToZero(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0)
      break;
    text += static_cast<char>(c);
  }
  return text;
}

} // namespace

std::string DotItemText(const std::vector<unsigned char>& data, EDotItemForm form) {
  switch (form) {
  case EDotItemForm::eFlag:
    return FlagText(data);
  case EDotItemForm::eAddress:
    return AddressText(data);
  case EDotItemForm::eString:
    break;
  }
  // One byte is M without any text. M is skipped here and does not cut the text, unlike in
  // TDotItemReply8.
  if (data.size() <= 1)
    return std::string();
  return UpToZero(std::vector<unsigned char>(data.begin() + 1, data.end()));
}

// With L = 0 there is no M, and maxLength then holds the next item's first id byte.
TDotItemHeader TDotItemReply::Header(long long p) const {
  TDotItemHeader h;
  h.vectorId1 = ReadU8(fReply, fSize, p);
  h.vectorId2 = ReadU8(fReply, fSize, p + 1);
  h.dataLength = ReadU8(fReply, fSize, p + 2);
  h.maxLength = ReadU8(fReply, fSize, p + 3);
  return h;
}

long long TDotItemReply::Next(long long p) const { return p + 3 + ReadU8(fReply, fSize, p + 2); }

std::vector<unsigned char> TDotItemReply::Data(long long p) const {
  const unsigned length = ReadU8(fReply, fSize, p + 2);
  std::vector<unsigned char> data(length);
  for (unsigned i = 0; i < length; ++i)
    data[i] = ReadU8(fReply, fSize, p + 3 + i);
  return data;
}

std::string TDotItemReply::Text(long long p, EDotItemForm form) const { return DotItemText(Data(p), form); }

TDotItemHeader TDotItemReply8::Header(long long p) const {
  TDotItemHeader h;
  h.vectorId1 = ReadU8(fReply, fSize, p - 2);
  h.vectorId2 = ReadU8(fReply, fSize, p - 1);
  h.dataLength = ReadU8(fReply, fSize, p);
  h.maxLength = ReadU8(fReply, fSize, p + 1);
  return h;
}

// Skips L data bytes, the two ids of the next item and this length byte: from 6 with L = 6 to 15.
long long TDotItemReply8::Next(long long p) const { return p + ReadU8(fReply, fSize, p) + 3; }

std::vector<unsigned char> TDotItemReply8::Data(long long p) const {
  const unsigned length = ReadU8(fReply, fSize, p);
  std::vector<unsigned char> data(length);
  for (unsigned i = 0; i < length; ++i)
    data[i] = ReadU8(fReply, fSize, p + 1 + i);
  return data;
}

namespace {

// min(M, L-1) text bytes, none when L is 0 or 1.
unsigned TextLength(const TDotItemHeader& h) {
  if (h.dataLength <= 1)
    return 0;
  // L counts the M byte too, hence the 1 less: L = 6 with M = 3 gives 3 text bytes, with M = 10 it
  // gives 5.
  const unsigned n = h.dataLength - 1u;
  return n > h.maxLength ? h.maxLength : n;
}

} // namespace

std::vector<unsigned char> TDotItemReply8::TextBytes(long long p) const {
  const unsigned n = TextLength(Header(p));
  std::vector<unsigned char> bytes(n);
  for (unsigned i = 0; i < n; ++i)
    bytes[i] = ReadU8(fReply, fSize, p + 2 + i);
  return bytes;
}

size_t TDotItemReply8::CopyData(long long p, unsigned char* out, size_t outSize) const {
  if (!out)
    return 0;
  std::memset(out, 0, outSize);
  size_t n = ReadU8(fReply, fSize, p);
  if (n > outSize)
    n = outSize;
  for (size_t i = 0; i < n; ++i)
    out[i] = ReadU8(fReply, fSize, p + 1 + static_cast<long long>(i));
  return n;
}

// No closing zero is left when the text fills the buffer, so callers need the returned count.
size_t TDotItemReply8::CopyText(long long p, unsigned char* out, size_t outSize) const {
  if (!out)
    return 0;
  std::memset(out, 0, outSize);
  size_t n = TextLength(Header(p));
  if (n > outSize)
    n = outSize;
  for (size_t i = 0; i < n; ++i)
    out[i] = ReadU8(fReply, fSize, p + 2 + static_cast<long long>(i));
  return n;
}

std::string TDotItemReply8::Text(long long p) const { return UpToZero(TextBytes(p)); }

} // namespace pluginsupport
} // namespace NQORVTAVIX20
