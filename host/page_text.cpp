/*
 * Turns raw bytes into UTF-8 strings for the script engine. PageText keeps input that passes the
 * strict UTF-8 check. Any other input is re-read with each byte as one Latin-1 character, so every
 * result is valid UTF-8.
 */
#include "host/page_text.h"

#include <cstddef>
#include <cstdint>

namespace velo::host {

namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    uint32_t low = 0;  // the smallest code point the length may carry
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, low = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, low = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut short by the end of the input fails before its continuation bytes are read.
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Example: C0 80 decodes to 0, below low 0x80 (an overlong NUL), so it fails.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      // Example: 0xE9 becomes C3 A9; the lead byte is always 0xC2 or 0xC3, never a symbol marker.
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

std::string PageText(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

}  // namespace velo::host
