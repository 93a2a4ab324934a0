// RTP packets into the JPEG packet logic (RFC 2435 headers, in-band tables,
// fragment offsets). Input layout: packets, each behind a 16-bit big-endian
// length. A frame handed over is a JPEG file (SOI ... EOI) within the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/rtp/jpeg_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velo::JpegAssembler assembler;
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    const auto packet = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    if (assembler.OnPacket(packet, 0) != velo::RtpAssembly::kFrameComplete) continue;
    const auto frame = assembler.Completed().bytes;
    if (frame.size() < 4 || frame.size() > static_cast<size_t>(velo::JpegAssembler::kMaxFrameBytes)) __builtin_trap();
    if (frame[0] != 0xFF || frame[1] != 0xD8 || frame[frame.size() - 2] != 0xFF || frame.back() != 0xD9) {
      __builtin_trap();
    }
  }
  return 0;
}
