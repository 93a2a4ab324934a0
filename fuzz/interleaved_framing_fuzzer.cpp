// A TCP stream of '$' frames and garbage arriving in pieces whose size the
// first input byte chooses, erased as the RTSP client erases it: frames lie
// inside the buffer, channels are 0-3, progress never stalls on four bytes,
// and the frames found are those of the whole stream parsed at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/rtsp/interleaved_framing.h"

namespace {

struct Frame {
  uint8_t channel;
  std::vector<uint8_t> payload;
  bool operator==(const Frame&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 4 + 1;
  const std::span<const uint8_t> stream(data + 1, size - 1);

  std::vector<Frame> whole;
  const size_t used = velo::ParseInterleaved(stream, [&](uint8_t channel, std::span<const uint8_t> payload) {
    if (channel >= velo::kInterleavedChannels) __builtin_trap();
    if (payload.data() < stream.data() || payload.data() + payload.size() > stream.data() + stream.size()) {
      __builtin_trap();
    }
    whole.push_back({channel, {payload.begin(), payload.end()}});
  });
  if (used > stream.size()) __builtin_trap();

  std::vector<uint8_t> pending;
  std::vector<Frame> pieces;
  for (size_t at = 0; at < stream.size(); at += step) {
    const auto piece = stream.subspan(at, std::min(step, stream.size() - at));
    pending.insert(pending.end(), piece.begin(), piece.end());
    const size_t n = velo::ParseInterleaved(pending, [&](uint8_t channel, std::span<const uint8_t> payload) {
      pieces.push_back({channel, {payload.begin(), payload.end()}});
    });
    if (n > pending.size()) __builtin_trap();
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    // Whatever is left is either too short to decide or one incomplete frame.
    if (pending.size() >= velo::kInterleavedHeaderSize &&
        (pending[0] != 0x24 || pending[1] >= velo::kInterleavedChannels ||
         pending.size() >= velo::kInterleavedHeaderSize + (size_t{pending[2]} << 8 | pending[3]))) {
      __builtin_trap();
    }
  }
  if (pieces != whole) __builtin_trap();
  return 0;
}
