// The camera's side of an RTSP conversation, in pieces whose size the first
// input byte chooses and starting in the state and transport the second one
// chooses: replies are handled without reading past the buffer, the buffer
// never grows past its bounds, and every request built stays one request
// (no line break inside a line, ending in an empty line).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/rtsp/rtsp_conversation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 8 + 1;
  const auto transport = static_cast<velo::RtspTransport>(data[1] & 3);
  const auto state = static_cast<velo::RtspState>((data[1] >> 2) % 8);
  const std::span<const uint8_t> bytes(data + 2, size - 2);

  velo::RtspTarget target;
  target.urlHost = "cam";
  target.streamPath = "/live";
  target.user = (data[1] & 0x80) != 0 ? "admin" : "";
  target.password = "pw";
  velo::RtspConversation rtsp(transport, target, [] { return 7u; });
  rtsp.Begin(state);
  rtsp.SetClientPorts(6300, 6302);
  velo::ByteBuffer buffer;
  for (size_t at = 0; at < bytes.size(); at += step) {
    const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
    if (!buffer.Append(piece.data(), static_cast<int32_t>(piece.size()))) return 0;
    for (int guard = 0; guard < 64 && !buffer.Empty(); ++guard) {
      const auto outcome = rtsp.HandleReply(buffer);
      if (outcome == velo::RtspConversation::Outcome::kFailed) return 0;
      if (outcome == velo::RtspConversation::Outcome::kIncomplete) break;
      const std::string request = rtsp.Request();
      if (request.empty()) continue;
      if (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) __builtin_trap();
      for (size_t i = 0; i + 1 < request.size(); ++i) {
        // A bare CR or LF would let the camera's text start a header of its own.
        if ((request[i] == '\r') != (request[i + 1] == '\n')) __builtin_trap();
      }
    }
    if (buffer.Length() > velo::RtspConversation::kMaxDescriptionBytes + 64 * 1024) __builtin_trap();
  }
  return 0;
}
