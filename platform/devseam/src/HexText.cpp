/*
 * Turns hex text into bytes, in a loose form for whole files and a strict one for single tokens.
 * Both parsers clear the output first and append as they go, so after a failure bytes may still
 * hold the part read before the bad digit. They share HexDigit, whose -1 marks a character that is
 * no hex digit.
 */
#include "HexText.h"
#include <cctype>

namespace devseam {
namespace detail {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

bool ParseHexText(const std::string& text, size_t maxBytes, std::vector<uint8_t>& bytes, int& line,
                  std::string& reason) {
  bytes.clear();
  line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n')
        ++i;
    } else if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      size_t start = i;
      while (i < text.size() && text[i] != ',' && text[i] != '#' && !std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
      std::string token = text.substr(start, i - start);
      int high = HexDigit(token[0]);
      // A lone digit leaves low at 0, passes the check below and stands for itself: "7" gives 7,
      // "4d" gives 4 * 16 + 13 = 77.
      int low = token.size() == 2 ? HexDigit(token[1]) : 0;
      if (token.size() > 2 || high < 0 || low < 0) {
        reason = "not a hex byte: \"" + token.substr(0, 16) + "\"";
        return false;
      }
      if (bytes.size() >= maxBytes) {
        reason = "more than " + std::to_string(maxBytes) + " bytes";
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(token.size() == 2 ? high * 16 + low : high));
    }
  }
  return true;
}

bool ParseHexRun(const std::string& token, size_t maxBytes, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Refusing odd lengths here keeps token[i + 1] in range below.
  if (token.empty() || token.size() % 2 != 0 || token.size() / 2 > maxBytes)
    return false;
  for (size_t i = 0; i < token.size(); i += 2) {
    int high = HexDigit(token[i]);
    int low = HexDigit(token[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

} // namespace detail
} // namespace devseam
