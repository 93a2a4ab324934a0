// Any bytes on the tunnel's GET connection, checked whole and as they grow:
// the check gives a head length only inside the bytes and the bound, accepts
// only a 2xx status line of HTTP/1.0 or 1.1, and refuses an endless head once
// it passes the limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/rtsp/rtsp_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  size_t scan = 0;  // a caller's resumed search, as the tunnel worker does it
  bool decided = false;
  for (size_t end = 0; end <= size; end += 1 + end / 4) {
    const auto prefix = bytes.first(end);
    size_t headLength = 0;
    const velo::TunnelReply reply = velo::CheckTunnelGetReply(prefix, &headLength);
    if (!decided) {
      size_t resumedLength = 0;
      if (velo::CheckTunnelGetReply(prefix, &resumedLength, &scan) != reply || resumedLength != headLength) {
        __builtin_trap();
      }
      decided = reply != velo::TunnelReply::kIncomplete;
    }
    if (reply == velo::TunnelReply::kIncomplete) {
      if (end > velo::kTunnelMaxReplyHead) __builtin_trap();
      continue;
    }
    if (headLength > end || headLength > velo::kTunnelMaxReplyHead) __builtin_trap();
    if (reply == velo::TunnelReply::kAccepted) {
      const std::string_view text(reinterpret_cast<const char*>(prefix.data()), prefix.size());
      if (text.substr(0, 10) != "HTTP/1.0 2" && text.substr(0, 10) != "HTTP/1.1 2") __builtin_trap();
      if (text.substr(0, headLength).find('\n') < 12) __builtin_trap();
    }
  }
  return 0;
}
