/*
 * Converts a Guid between its 128-bit fields and the braced text form, and defines the interface
 * and category identifiers from that text. Parse strips the braces of a 38-character text, then
 * reads the hex fields and dashes left to right through ReadHex; ToString prints the same layout
 * in upper case.
 */
#include "platform/com.h"

#include <cstdio>

namespace velo::platform {

namespace {

// A digit's value is 0-15 in either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`, advancing it.
bool ReadHex(std::string_view text, size_t& pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= text.size()) return false;
    const int v = HexValue(text[pos]);
    if (v < 0) return false;
    // Each digit shifts in four bits: "1F" gives 0x1, then 0x1F = 31.
    value = value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

std::string Guid::ToString() const {
  // Thirty-eight characters plus the terminator fit in 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  Guid guid;
  size_t pos = 0;
  uint64_t v = 0;
  // Takes one character even when it is not a dash; the parse fails then anyway.
  auto dash = [&] { return pos < text.size() && text[pos++] == '-'; };
  if (!ReadHex(text, pos, 8, v) || !dash()) return std::nullopt;
  guid.data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, pos, 4, v) || !dash()) return std::nullopt;
  guid.data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, pos, 4, v) || !dash()) return std::nullopt;
  guid.data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    // data4 is written as two bytes, a dash, then six bytes.
    if (i == 2 && !dash()) return std::nullopt;
    if (!ReadHex(text, pos, 2, v)) return std::nullopt;
    guid.data4[i] = static_cast<uint8_t>(v);
  }
  return guid;
}

// The interface identifiers are those of the corresponding well-known
// interfaces, so that a registry written here reads naturally to anyone who
// knows them.
const Guid kIidUnknown = *Guid::Parse("{00000000-0000-0000-C000-000000000046}");
const Guid kIidClassFactory = *Guid::Parse("{00000001-0000-0000-C000-000000000046}");
const Guid kIidDispatch = *Guid::Parse("{00020400-0000-0000-C000-000000000046}");
const Guid kIidInPlaceObject = *Guid::Parse("{00000113-0000-0000-C000-000000000046}");
const Guid kIidPendingWork = *Guid::Parse("{6D1C8E02-5A7B-4F21-9C3E-1B7A0D4E5F60}");
const Guid kCatidSafeForInitializing = *Guid::Parse("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");
const Guid kCatidSafeForScripting = *Guid::Parse("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");

}  // namespace velo::platform
