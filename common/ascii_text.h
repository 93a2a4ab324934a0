#pragma once
// ASCII text helpers for protocol headers (HTTP, RTSP, SDP, multipart):
// case-insensitive comparison as those protocols define it for names, and
// trimming of the blanks and line ends around values. Pure; locale-free, so
// a header compares the same whatever the process's locale is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velo::ascii {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The value of a hexadecimal digit of either case; -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Without the blanks, CRs and LFs at either end.
std::string_view Trim(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Offset of the first occurrence of `word` ignoring case; npos when none
// (an empty word is found at 0).
size_t FindNoCase(std::string_view text, std::string_view word);
inline bool ContainsNoCase(std::string_view text, std::string_view word) {
  return FindNoCase(text, word) != std::string_view::npos;
}

// A plain decimal number of at most `maxDigits` digits (no sign, no blanks,
// nothing else), else -1. maxDigits above 18 is taken as 18, so the value
// always fits.
int64_t ParseDecimal(std::string_view text, size_t maxDigits);

// The value of `name` in a list of "name=value" items split by `separator`
// ("RTP/AVP;unicast;client_port=4588-4589", "profile-level-id=42; config=..."),
// the name matched ignoring case, item and value trimmed. nullopt when no
// item has that name; an item "name" without '=' does not count.
std::optional<std::string_view> ListParameter(std::string_view list, std::string_view name, char separator = ';');

}  // namespace velo::ascii
