// Any header value for each RTSP header type (the first input byte picks the
// type): a value the parse takes builds back to one line of printable text
// that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/rtsp/rtsp_headers.h"

namespace {

void CheckLine(const std::string& built) {
  for (const char c : built) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
}

template <typename Header>
void RoundTrip(std::string_view value) {
  const auto parsed = Header::Parse(value);
  if (!parsed) return;
  const std::string built = parsed->Build();
  CheckLine(built);
  const auto again = Header::Parse(built);
  if (!again || !(*again == *parsed)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      RoundTrip<velo::TransportHeader>(value);
      break;
    case 1:
      RoundTrip<velo::SessionHeader>(value);
      break;
    case 2:
      RoundTrip<velo::ContentBaseHeader>(value);
      break;
    default:
      RoundTrip<velo::RtpInfoHeader>(value);
      break;
  }
  return 0;
}
