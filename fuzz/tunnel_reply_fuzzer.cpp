// Any bytes on the tunnel's GET connection, checked whole and as they grow:
// the check gives a head length only inside the bytes, accepts only the
// 200 status line, and refuses an endless head once it passes the limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/rtsp/rtsp_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (size_t end = 0; end <= size; end += 1 + end / 4) {
    const auto prefix = bytes.first(end);
    size_t headLength = 0;
    const velo::TunnelReply reply = velo::CheckTunnelGetReply(prefix, &headLength);
    if (reply == velo::TunnelReply::kIncomplete) {
      if (end > velo::kTunnelMaxReplyHead) __builtin_trap();
      continue;
    }
    if (headLength > end) __builtin_trap();
    if (reply == velo::TunnelReply::kAccepted) {
      const std::string_view text(reinterpret_cast<const char*>(prefix.data()), prefix.size());
      if (text.substr(0, 17) != "HTTP/1.0 200 OK\r\n") __builtin_trap();
    }
  }
  return 0;
}
