#pragma once
// The values a camera reports on its motion and face event streams.
//
// HTTP event streams send one multipart part per event; its text (part head
// included, cameras differ in whether they write one) holds "key=value;"
// pairs:
//
//   Enabled=1;Sensitivity=80;Level=45;                  <- motion
//   Enabled=1;_Face=2,0.1_0.2_0.3_0.4,0.5_0.5_0.6_0.7;  <- face: a count, then x_y_w_h per face
//
// A key's value is the text between the "=" behind the key's first
// occurrence and the next ";"; a missing key, "=" or ";" gives an empty
// value, which reads as 0.
//
// Older firmware sends motion as a plain TCP stream of tokens instead, two
// hexadecimal digits ended by "$" each: 0-100 a level, 101-200 the
// sensitivity plus 100, above 200 "motion detection off".
//
// Pure functions over text: no socket, clock or log. Every value that leaves
// here is bounded: levels and sensitivities to 0-100, face boxes to finite
// fractions of the picture (0-1), at most kMaxFaces of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velo {

inline constexpr int32_t kMaxMotionValue = 100;
inline constexpr size_t kMaxFaces = 64;

// The value of `key` in an event part's text (see above).
std::string_view EventValue(std::string_view text, std::string_view key);
// A value read as a decimal integer the way C's atoi reads it (leading blanks,
// a sign, the digits up to the first other byte); 0 when there are none.
// Saturates instead of overflowing.
int64_t EventInteger(std::string_view value);

struct MotionPart {
  bool enabled = false;
  // Meaningful only when enabled, 0-100 each.
  int32_t sensitivity = 0;
  int32_t level = 0;
};
MotionPart ParseMotionPart(std::string_view text);

// One detected face as fractions of the picture: left, top, width, height.
struct FaceBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const FaceBox&) const = default;
};
struct FacePart {
  bool enabled = false;
  std::vector<FaceBox> faces;  // empty unless enabled with a positive count
};
FacePart ParseFacePart(std::string_view text);

struct MotionToken {
  enum class Kind { kLevel, kSensitivity, kDisabled };
  Kind kind = Kind::kLevel;
  int32_t value = 0;  // the level or the sensitivity, 0-100; 0 for kDisabled
  bool operator==(const MotionToken&) const = default;
};
struct MotionTokenScan {
  std::vector<MotionToken> tokens;
  // Bytes of the text that are done with. What follows them is a short run of
  // hexadecimal digits that an arriving "$" may still end; it is at most two
  // digits long, so text without any "$" cannot pile up.
  size_t consumed = 0;
};
// Scans received token-stream text (what was kept from the previous scan
// first). A "$" ends a token when the two bytes before it are hexadecimal
// digits; every other byte is passed over.
MotionTokenScan ScanMotionTokens(std::string_view text);

// Where the page says an event stream is: "[scheme://]host[:port][/path]".
// The path keeps its "/" (empty: none given, the token stream for motion);
// a port is taken only when it is a number 1-65535 (0: the camera's HTTP
// port).
struct EventStreamAddress {
  std::string host;
  std::string path;
  uint16_t port = 0;
  bool operator==(const EventStreamAddress&) const = default;
};
EventStreamAddress ParseEventStreamAddress(std::string_view url);

}  // namespace velo
