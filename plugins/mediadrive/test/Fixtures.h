#pragma once
// Synthetic device bytes for the tests, as hex text for device sets.
#include <cstdint>
#include <string>
#include <vector>
#include "testing/DeviceSet.h"

namespace mediadrivetest {

// `text` in a field of `width` bytes, filled with `fill`.
inline std::string Field(const std::string& text, size_t width, char fill = ' ') {
  std::string f = text.substr(0, width);
  f.resize(width, fill);
  return f;
}

// Standard INQUIRY data, 36 bytes; vendor 8, product 16, revision 4 bytes as given.
inline std::string Inquiry(uint8_t byte0, const std::string& vendor, const std::string& product,
                           const std::string& revision) {
  std::vector<uint8_t> b(36, 0);
  b[0] = byte0;
  b[1] = byte0 == 1 ? 0x80 : 0;
  b[2] = 0x05;
  b[3] = 0x02;
  b[4] = 31;
  const std::string v = Field(vendor, 8, '\0'), p = Field(product, 16, '\0'), r = Field(revision, 4, '\0');
  std::copy(v.begin(), v.end(), b.begin() + 8);
  std::copy(p.begin(), p.end(), b.begin() + 16);
  std::copy(r.begin(), r.end(), b.begin() + 32);
  return tavixtest::HexText(b);
}

// IDENTIFY DEVICE data: serial (20 bytes) and model (40 bytes) stored with
// the two bytes of each word exchanged, as drives do.
inline std::vector<uint8_t> IdentifyBytes(const std::string& serial, const std::string& model) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0x40;
  const std::string s = Field(serial, 20, '\0'), m = Field(model, 40, '\0');
  for (size_t i = 0; i < s.size(); ++i)
    b[20 + (i ^ 1)] = static_cast<uint8_t>(s[i]);
  for (size_t i = 0; i < m.size(); ++i)
    b[54 + (i ^ 1)] = static_cast<uint8_t>(m[i]);
  return b;
}

inline std::string Identify(const std::string& serial, const std::string& model) {
  return tavixtest::HexText(IdentifyBytes(serial, model));
}

} // namespace mediadrivetest
