/*
 * Reads values out of a camera's event text: key=value; pairs for the motion and face parts, hex
 * bytes ended by '$' from a motion stream, and the host, port and path of an event-stream URL.
 * Numbers are read leniently and clamped, so malformed input gives zeros, empty views or dropped
 * boxes rather than errors.
 */
#include "net/http/event_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/ascii_text.h"

namespace velo {

namespace {

int32_t Bounded(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kMaxMotionValue)); }

double Fraction(double value) { return std::clamp(value, 0.0, 1.0); }

// "x_y_w_h", four numbers and nothing else; non-finite numbers are refused.
bool ParseFaceBox(std::string_view token, FaceBox& box) {
  double values[4];
  const char* at = token.data();
  const char* const end = token.data() + token.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != '_') return false;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, values[i]);
    if (error != std::errc() || !std::isfinite(values[i])) return false;
    at = next;
  }
  if (at != end) return false;
  // Each coordinate is clamped into 0-1, so "1.5_-0.2_0.3_0.4" is kept as 1, 0, 0.3, 0.4.
  box = {Fraction(values[0]), Fraction(values[1]), Fraction(values[2]), Fraction(values[3])};
  return true;
}

}  // namespace

std::string_view EventValue(std::string_view text, std::string_view key) {
  if (key.empty()) return {};
  // The first occurrence of key counts, even inside a longer name, and the value needs a closing
  // ';': "Level=40;" gives "40", while "Level=40" gives empty.
  const size_t keyAt = text.find(key);
  if (keyAt == std::string_view::npos) return {};
  const size_t equals = text.find('=', keyAt + key.size());
  if (equals == std::string_view::npos) return {};
  const size_t semicolon = text.find(';', equals + 1);
  if (semicolon == std::string_view::npos) return {};
  return text.substr(equals + 1, semicolon - equals - 1);
}

int64_t EventInteger(std::string_view value) {
  size_t at = 0;
  while (at < value.size() && (ascii::IsBlank(value[at]) || value[at] == '\r' || value[at] == '\n')) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
  // Saturating well above anything an event carries, well below overflow.
  constexpr int64_t kLimit = int64_t{1} << 40;
  int64_t result = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    // Clamping at 2^40 on each step keeps result * 10 far from overflow, and reading stops at the
    // first non-digit, so " -12x" gives -12 and an empty value gives 0.
    result = std::min(result * 10 + (value[at] - '0'), kLimit);
  }
  return negative ? -result : result;
}

MotionPart ParseMotionPart(std::string_view text) {
  MotionPart part;
  part.enabled = EventInteger(EventValue(text, "Enabled")) != 0;
  if (part.enabled) {
    // Sensitivity and level are read only while enabled; otherwise they keep MotionPart's
    // defaults.
    part.sensitivity = Bounded(EventInteger(EventValue(text, "Sensitivity")));
    part.level = Bounded(EventInteger(EventValue(text, "Level")));
  }
  return part;
}

FacePart ParseFacePart(std::string_view text) {
  FacePart part;
  part.enabled = EventInteger(EventValue(text, "Enabled")) != 0;
  if (!part.enabled) return part;
  const std::string_view list = EventValue(text, "_Face");
  // The list begins with the face count, and a count that is zero, negative or missing leaves
  // faces empty.
  if (EventInteger(list) <= 0) return part;
  bool countSkipped = false;
  size_t at = 0;
  while (at < list.size() && part.faces.size() < kMaxFaces) {
    const size_t end = std::min(list.find_first_of(" ,", at), list.size());
    const std::string_view token = list.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;  // separators in a row
    // The first non-empty token is that count and is skipped; boxes that fail to parse are
    // dropped, and at most kMaxFaces are kept.
    if (!countSkipped) {
      countSkipped = true;
      continue;
    }
    FaceBox box;
    if (ParseFaceBox(token, box)) part.faces.push_back(box);
  }
  return part;
}

MotionTokenScan ScanMotionTokens(std::string_view text) {
  MotionTokenScan scan;
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] != '$') continue;
    const int high = ascii::HexDigitValue(text[i - 2]);
    const int low = ascii::HexDigitValue(text[i - 1]);
    if (high < 0 || low < 0) continue;
    const int32_t value = high * 16 + low;
    // 0-100 is a level, 101-200 a sensitivity less 100 ("96$" is 150, sensitivity 50), and above
    // 200 a disable.
    if (value <= 100) {
      scan.tokens.push_back({MotionToken::Kind::kLevel, value});
    } else if (value <= 200) {
      scan.tokens.push_back({MotionToken::Kind::kSensitivity, value - 100});
    } else {
      scan.tokens.push_back({MotionToken::Kind::kDisabled, 0});
    }
  }
  // Keep the trailing digits a "$" still to come may end (two at most).
  size_t keep = 0;
  while (keep < 2 && keep < text.size() && ascii::HexDigitValue(text[text.size() - 1 - keep]) >= 0) ++keep;
  // Up to two trailing hex digits stay unconsumed for the next call: for "0A$3" consumed is 3,
  // leaving "3".
  scan.consumed = text.size() - keep;
  return scan;
}

EventStreamAddress ParseEventStreamAddress(std::string_view url) {
  EventStreamAddress address;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash);
  if (slash != std::string_view::npos) address.path = std::string(url.substr(slash));
  // "host:port", but not an IPv6 address's colons.
  const size_t colon = host.rfind(':');
  // Only a single colon marks a port, and a host with more is kept whole as IPv6. A port outside
  // 1-65535 is ignored but still cut from the host.
  if (colon != std::string_view::npos && host.find(':') == colon) {
    const int64_t port = ascii::ParseDecimal(host.substr(colon + 1), 5);
    if (port > 0 && port <= 65535) address.port = static_cast<uint16_t>(port);
    host = host.substr(0, colon);
  }
  address.host = std::string(host);
  return address;
}

}  // namespace velo
