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

}  // namespace

StreamAddress ParseStreamAddress(std::string_view url) {
  StreamAddress result;
  std::string_view text = url;
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) text = text.substr(scheme + 3);
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    result.path = std::string(text.substr(slash));
    text = text.substr(0, slash);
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
