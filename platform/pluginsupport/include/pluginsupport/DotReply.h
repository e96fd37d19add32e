#pragma once
/*
 * Walkers over item replies of the management card.
 *
 * An item reply is a run of items from byte 0, no header, no count:
 *   vector id byte 1, vector id byte 2, data length L, L data bytes.
 * A string item's first data byte is the max length M of its text field.
 * Callers know how many items to expect and take them by position alone.
 *
 * Two walks are in use and both are here, as pure functions over the
 * caller's reply buffer (`size` bytes, usually cleared before the send):
 *  - TDotItemReply: positions are plain ints at an item's first byte;
 *    they never wrap. A string's text is not shortened by M.
 *  - TDotItemReply8: positions are at an item's data-length byte (the
 *    first item's is 2). A string's text is at most M bytes. Positions are
 *    wide ints and never wrap: a one-byte position would wrap past 255 and
 *    re-read the reply's first bytes as later items (replies with long
 *    strings reach that far).
 * Neither reads outside [0, size): bytes outside read as zero. So an item
 * past the buffer's end reads as vector id 0 0, length 0 (the empty text,
 * "Disabled", 0.0.0.0) just like an item past the reply's received length.
 */

#include <cstddef>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {
namespace pluginsupport {

struct TDotItemHeader {
  unsigned char vectorId1 = 0;
  unsigned char vectorId2 = 0;
  unsigned char dataLength = 0;
  // The first data byte: a string item's max length (also read, and
  // meaningless, for other items or when the length is 0).
  unsigned char maxLength = 0;
};

enum class EDotItemForm {
  eFlag,    // "Enabled" when data byte 0 is not 0, "Disabled" when it is 0 or L is 0
  eAddress, // data bytes 0-3 as dotted decimal; bytes past L read as 0
  eString   // data bytes 1..L-1 up to the first zero byte
};

// The text of an item's data bytes in `form` (for eString the data's first
// byte is M and is skipped; the text is not cut by M).
std::string DotItemText(const std::vector<unsigned char>& data, EDotItemForm form);

class TDotItemReply {
public:
  TDotItemReply(const unsigned char* reply, size_t size) : fReply(reply), fSize(size) {}

  // The item starting at byte p (the first item: p = 0).
  TDotItemHeader Header(long long p) const;
  // p + 3 + L.
  long long Next(long long p) const;
  // The item's L data bytes (zeros where they lie outside the buffer).
  std::vector<unsigned char> Data(long long p) const;
  // The item's text in `form`; a string is at most L - 1 (so 254) bytes.
  std::string Text(long long p, EDotItemForm form) const;

private:
  const unsigned char* fReply;
  size_t fSize;
};

class TDotItemReply8 {
public:
  static const long long kFirst = 2;

  TDotItemReply8(const unsigned char* reply, size_t size) : fReply(reply), fSize(size) {}

  // The item whose data-length byte is at p: vector id at p-2 and p-1, L at
  // p, M at p+1.
  TDotItemHeader Header(long long p) const;
  // p + L + 3, growing past 255.
  long long Next(long long p) const;
  // The L data bytes from p+1 (zeros where they lie outside the buffer).
  std::vector<unsigned char> Data(long long p) const;
  // A text item: the bytes from p+2, at most M and at most L-1 of them (none
  // when L is 0 or 1), up to the first zero byte.
  std::string Text(long long p) const;
  // The same text's bytes as a string item copies them into the caller's
  // item buffer: at most min(M, L-1) bytes from p+2, zeros outside.
  std::vector<unsigned char> TextBytes(long long p) const;
  // The data bytes (CopyData) or the text bytes of TextBytes (CopyText)
  // written into the caller's buffer of `outSize` bytes, cleared first and
  // never written past its end. No copy is made anywhere else, so a caller
  // holding a secret can wipe the one buffer after use. Returns the number
  // of bytes written.
  size_t CopyData(long long p, unsigned char* out, size_t outSize) const;
  size_t CopyText(long long p, unsigned char* out, size_t outSize) const;

private:
  const unsigned char* fReply;
  size_t fSize;
};

} // namespace pluginsupport
} // namespace NQORVTAVIX20
