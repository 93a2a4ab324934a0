#pragma once
// Bytes on their way into the page's script engine as strings. The engine
// keeps strings as UTF-8 and takes a string whose first byte is 0x80-0x82 or
// 0xFF for a symbol: raw bytes from a camera (a reply body, a file) must be
// turned into characters first, or a page would see a symbol where it expects
// text.

#include <string>
#include <string_view>

namespace velo::host {

// Each byte as one character (ISO 8859-1): for bytes that are data, whatever
// they hold.
std::string Latin1ToUtf8(std::string_view bytes);

// Text as the control gives it: kept as it is when it is valid UTF-8, else
// each byte as one character.
std::string PageText(std::string_view bytes);

}  // namespace velo::host
