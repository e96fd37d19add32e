#pragma once
// A synthetic sp.profile of a chosen number of lines, for the tests and the
// benchmark that measure how loading grows: mostly distinct dot and ipmi
// sequences (so every line is a new key), some long sequences (so lines
// also join keys already seen), every statement kind the replay keys.
// Header-only, so a benchmark uses it without the test support library.
#include <cstddef>
#include <cstdio>
#include <string>

namespace tavixtest {

inline std::string GeneratedMachineProfile(std::size_t lines) {
  std::string text = "tavix-machine-profile 1\n# synthetic\nprobe dotcommand true\ninstances 4\n";
  std::size_t written = 4;
  char line[160];
  for (std::size_t i = 0; written < lines; ++i, ++written) {
    const unsigned a = static_cast<unsigned>(i >> 16) & 0xFF, b = static_cast<unsigned>(i >> 8) & 0xFF,
                   c = static_cast<unsigned>(i) & 0xFF;
    switch (i % 5) {
    case 0:
      std::snprintf(line, sizeof line, "dot %u 2 %u.%u.%u -> pass %02X %02X %02X 00 11 22 33\n", c % 4, a, b, c, a, b,
                    c);
      break;
    case 1:
      std::snprintf(line, sizeof line, "dot * 3 %u.%u.%u.1 data %02X %02X -> pass %02X\n", a, b, c, b, c, c);
      break;
    case 2:
      std::snprintf(line, sizeof line, "ipmi 0x0A 0x23 data %02X %02X %02X -> cc 0x00 %02X %02X\n", a, b, c, b, c);
      break;
    case 3:
      std::snprintf(line, sizeof line, "dot %u 3 3.2 -> pass %02X %02X %02X\n", c % 4, a, b, c);
      break;
    default:
      std::snprintf(line, sizeof line, "skarn 0x%02X -> pass 90 00 %02X %02X\n", c, b, c);
      break;
    }
    text += line;
  }
  return text;
}

} // namespace tavixtest
