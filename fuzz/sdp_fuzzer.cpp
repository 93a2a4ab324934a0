// Any DESCRIBE body: the parse ends, copies nothing past its limits, and
// every number it hands out is within the range the client relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/rtsp/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const velo::SessionDescription sdp = velo::ParseSdp(body);
  const auto& v = sdp.video;
  const auto& a = sdp.audio;
  if (v.control.size() > velo::kSdpMaxControlLength || a.control.size() > velo::kSdpMaxControlLength) __builtin_trap();
  if (v.config.size() > velo::kSdpMaxConfigLength) __builtin_trap();
  if (sdp.multicast.size() > velo::kSdpMaxAddressLength || v.multicast.size() > velo::kSdpMaxAddressLength ||
      a.multicast.size() > velo::kSdpMaxAddressLength) {
    __builtin_trap();
  }
  if (v.port < 0 || v.port > 65535 || a.port < 0 || a.port > 65535) __builtin_trap();
  if (v.payloadType < -1 || v.payloadType > 127 || a.payloadType < -1 || a.payloadType > 127) __builtin_trap();
  if (v.present == (v.codec == velo::VideoCodec::kNone)) __builtin_trap();
  if (v.frameRate <= 0 || v.width < 0 || v.height < 0 || (v.width == 0) != (v.height == 0)) __builtin_trap();
  if (a.format < -1 || a.format > 14) __builtin_trap();
  if (!a.present && a.format != -1) __builtin_trap();
  return 0;
}
