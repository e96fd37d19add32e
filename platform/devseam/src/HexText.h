#pragma once
// Device-set text formats: ASCII hex byte files and device.conf lines.
#include <cstdint>
#include <string>
#include <vector>

namespace devseam {
namespace detail {

// Bytes of an ASCII hex text: one or two hex digits a byte, separated by
// whitespace or commas, "#" to the end of the line a comment. At most
// maxBytes bytes. On failure returns false with the 1-based line and a reason.
bool ParseHexText(const std::string& text, size_t maxBytes, std::vector<uint8_t>& bytes, int& line,
                  std::string& reason);

// A run of hex digit pairs ("4d0040") as bytes; false when odd, empty, not
// hex or longer than maxBytes.
bool ParseHexRun(const std::string& token, size_t maxBytes, std::vector<uint8_t>& bytes);

} // namespace detail
} // namespace devseam
