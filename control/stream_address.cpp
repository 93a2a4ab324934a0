#include "control/stream_address.h"

#include <cctype>

namespace velo {

namespace {

// Leading digits after optional blanks and sign, 0 when there are none: the
// standard string-to-integer reading. Saturates instead of overflowing.
int32_t LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// %XX sequences decoded; a '%' without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int value =
        text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0
            ? hex(text[i + 1]) * 16 + hex(text[i + 2])
            : -1;
    // Control characters have no place in a credential; they stay encoded.
    if (value >= 0x20 && value != 0x7F) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

StreamAddress ParseStreamAddress(std::string_view url) {
  StreamAddress result;
  std::string_view text = url;
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) text = text.substr(scheme + 3);
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    result.path = std::string(text.substr(slash));
    text = text.substr(0, slash);
  }
  // The user information ends at the last '@' (a password may hold one);
  // what follows is the host.
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = text.substr(0, at);
    const size_t colon = userInfo.find(':');
    result.hasUserInfo = true;
    result.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) result.password = PercentDecoded(userInfo.substr(colon + 1));
    text = text.substr(at + 1);
  }
  const size_t bracket = text.find(']');
  const size_t colon = text.find(':', bracket == std::string_view::npos ? 0 : bracket);
  if (colon != std::string_view::npos) {
    result.port = LeadingInteger(text.substr(colon + 1));
    text = text.substr(0, colon);
  }
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (!text.empty() && text.back() == ']') text.remove_suffix(1);
  if (!text.empty() && text.front() == '[') text.remove_prefix(1);
  result.host = std::string(text);
  return result;
}

}  // namespace velo
