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

// One log parameter: code, control byte, value bytes.
struct Param {
  uint16_t code;
  uint8_t control;
  std::vector<uint8_t> value;
};

// A log page: first byte, subpage 0, the length of the parameters, then
// the parameters back to back.
inline std::vector<uint8_t> LogPage(uint8_t firstByte, const std::vector<Param>& params) {
  std::vector<uint8_t> body;
  for (const Param& p : params) {
    body.push_back(static_cast<uint8_t>(p.code >> 8));
    body.push_back(static_cast<uint8_t>(p.code));
    body.push_back(p.control);
    body.push_back(static_cast<uint8_t>(p.value.size()));
    body.insert(body.end(), p.value.begin(), p.value.end());
  }
  std::vector<uint8_t> page(4 + body.size());
  page[0] = firstByte;
  page[2] = static_cast<uint8_t>(body.size() >> 8);
  page[3] = static_cast<uint8_t>(body.size());
  for (size_t i = 0; i < body.size(); ++i)
    page[4 + i] = body[i];
  return page;
}

// The supported-pages page listing `codes`.
inline std::vector<uint8_t> Supported(const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> page(4 + codes.size());
  page[2] = static_cast<uint8_t>(codes.size() >> 8);
  page[3] = static_cast<uint8_t>(codes.size());
  for (size_t i = 0; i < codes.size(); ++i)
    page[4 + i] = codes[i];
  return page;
}

// A value as `width` big-endian bytes.
inline std::vector<uint8_t> Big(uint64_t value, size_t width) {
  std::vector<uint8_t> b(width);
  for (size_t i = 0; i < width; ++i)
    b[width - 1 - i] = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
  return b;
}

// One SMART attribute slot and its threshold.
struct Attribute {
  int slot;
  uint8_t id;
  uint16_t flags;
  uint8_t current, worst;
  std::vector<uint8_t> raw; // six bytes, least significant first
  uint8_t threshold;
};

// SMART READ DATA and READ ATTRIBUTE THRESHOLDS sectors holding `attributes`.
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>>
SmartSectors(const std::vector<Attribute>& attributes, uint8_t offline = 0x82, uint8_t selftest = 0x00) {
  std::vector<uint8_t> data(512, 0), thresholds(512, 0);
  data[0] = thresholds[0] = 16;
  for (const Attribute& a : attributes) {
    const size_t at = 2 + 12 * static_cast<size_t>(a.slot);
    data[at] = a.id;
    data[at + 1] = static_cast<uint8_t>(a.flags);
    data[at + 2] = static_cast<uint8_t>(a.flags >> 8);
    data[at + 3] = a.current;
    data[at + 4] = a.worst;
    for (size_t k = 0; k < 6 && k < a.raw.size(); ++k)
      data[at + 5 + k] = a.raw[k];
    thresholds[at] = a.id;
    thresholds[at + 1] = a.threshold;
  }
  data[362] = offline;
  data[363] = selftest;
  return {data, thresholds};
}

// The summary SMART error log: index, device error count, and the error
// register (0 leaves a structure empty) of each of the five structures.
// Every other byte follows from the structure and command numbers, so a
// test can name what it expects: structure s, command c has features
// 10h*s+c, LBA low/mid/high s, c, 10h+s, command register C8h+c and time
// stamp 1000*(10*s+c)+7 ms; the error data has sector count 20h+s, LBA
// 30h+s/40h+s/50h+s, status 51h, state 60h+s and life time 100*s+25 hours.
inline std::vector<uint8_t> ErrorLogSector(uint8_t index, uint16_t count, const std::vector<uint8_t>& errorRegs) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 1;
  b[1] = index;
  for (size_t s = 0; s < 5 && s < errorRegs.size(); ++s) {
    if (errorRegs[s] == 0)
      continue;
    const size_t e = 2 + 90 * s;
    for (size_t c = 0; c < 5; ++c) {
      const size_t at = e + 12 * c;
      b[at + 0] = static_cast<uint8_t>(c);
      b[at + 1] = static_cast<uint8_t>(0x10 * s + c);
      b[at + 2] = 1;
      b[at + 3] = static_cast<uint8_t>(s);
      b[at + 4] = static_cast<uint8_t>(c);
      b[at + 5] = static_cast<uint8_t>(0x10 + s);
      b[at + 6] = 0xe0;
      b[at + 7] = static_cast<uint8_t>(0xc8 + c);
      const uint32_t ms = static_cast<uint32_t>(1000 * (10 * s + c) + 7);
      for (size_t k = 0; k < 4; ++k)
        b[at + 8 + k] = static_cast<uint8_t>(ms >> (8 * k));
    }
    b[e + 61] = errorRegs[s];
    b[e + 62] = static_cast<uint8_t>(0x20 + s);
    b[e + 63] = static_cast<uint8_t>(0x30 + s);
    b[e + 64] = static_cast<uint8_t>(0x40 + s);
    b[e + 65] = static_cast<uint8_t>(0x50 + s);
    b[e + 67] = 0x51;
    b[e + 87] = static_cast<uint8_t>(0x60 + s);
    const uint16_t hours = static_cast<uint16_t>(100 * s + 25);
    b[e + 88] = static_cast<uint8_t>(hours);
    b[e + 89] = static_cast<uint8_t>(hours >> 8);
  }
  b[452] = static_cast<uint8_t>(count);
  b[453] = static_cast<uint8_t>(count >> 8);
  return b;
}

} // namespace mediadrivetest
