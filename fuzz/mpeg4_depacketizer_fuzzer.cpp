// RTP packets into the MPEG-4 packet logic, and the frames through the
// decode thread's preparation. Input layout: a byte n, n bytes of "config"
// hex text, then packets, each behind a 16-bit big-endian length. A frame
// handed over stays within the limit and starts with an intra VOP's stream;
// a prepared frame is at most the configuration plus the frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "media/picture_headers.h"
#include "net/rtp/mpeg4_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t textLength = std::min<size_t>(data[0], size - 1);
  const auto config = velo::mpeg4::ConfigFromHex(std::string_view(reinterpret_cast<const char*>(data + 1), textLength));
  if (config.size() > velo::mpeg4::kMaxConfigBytes) __builtin_trap();
  const auto vol = velo::media::ParseMpeg4VideoObjectLayer(config);
  if (vol && vol->rectangular && (vol->width >= 8192 || vol->height >= 8192)) __builtin_trap();
  velo::Mpeg4Assembler assembler;
  velo::ByteBuffer prepared;
  bool hadPicture = false;
  std::span<const uint8_t> rest(data + 1 + textLength, size - 1 - textLength);
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    const auto packet = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    if (assembler.OnPacket(packet, 0) != velo::RtpAssembly::kFrameComplete) continue;
    const auto frame = assembler.Completed().bytes;
    if (frame.empty() || frame.size() > static_cast<size_t>(velo::Mpeg4Assembler::kMaxFrameBytes)) __builtin_trap();
    if (velo::PrepareMpeg4Frame(frame, hadPicture, config, prepared)) {
      if (static_cast<size_t>(prepared.Length()) > frame.size() + config.size()) __builtin_trap();
      hadPicture = true;
    }
  }
  return 0;
}
