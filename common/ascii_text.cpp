/*
 * Implements the ASCII header helpers declared in the header. Matching rests on EqualsNoCase,
 * which StartsWithNoCase, FindNoCase and ListParameter all call, and ListParameter also trims each
 * item's name and value with Trim.
 */
#include "common/ascii_text.h"

#include <algorithm>

namespace velo::ascii {
namespace {

// Trim drops CR and LF as well as blanks, so a value taken from a raw header line keeps no line
// end.
bool IsTrimmed(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return std::string_view::npos;
  // Plain scan comparing the word at each offset; an empty word matches at offset 0, even in empty
  // text.
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

int64_t ParseDecimal(std::string_view text, size_t maxDigits) {
  // The 18-digit cap keeps the value below 10^18, under INT64_MAX, so value * 10 + digit cannot
  // overflow.
  if (text.empty() || text.size() > std::min<size_t>(maxDigits, 18)) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::string_view> ListParameter(std::string_view list, std::string_view name, char separator) {
  while (true) {
    const size_t end = list.find(separator);
    const std::string_view item = list.substr(0, end);
    // The split is at the first '=', so "a=b=c" gives "b=c". For
    // "RTP/AVP;unicast;client_port=4588-4589" and name "Client_Port", the first two items have no
    // '=' and the third returns "4588-4589".
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos && EqualsNoCase(Trim(item.substr(0, equals)), name)) {
      return Trim(item.substr(equals + 1));
    }
    // The last item, with no separator after it, is checked before this return.
    if (end == std::string_view::npos) return std::nullopt;
    list.remove_prefix(end + 1);
  }
}

}  // namespace velo::ascii
