// RTP packets into the H.265 packet logic. Input layout: a byte n, n bytes
// of fmtp text (sprop-vps/sps/pps, sprop-max-don-diff), then packets, each
// behind a 16-bit big-endian length. An access unit handed over must stay
// within the limit and be in Annex B form; the decode-thread checks must
// accept any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/packet_run.h"
#include "net/rtp/h265_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t textLength = std::min<size_t>(data[0], size - 1);
  velo::H265Assembler assembler;
  assembler.Configure("", std::string_view(reinterpret_cast<const char*>(data + 1), textLength));
  velo::ParameterWatch watch;
  const std::span<const uint8_t> rest(data + 1 + textLength, size - 1 - textLength);
  uint32_t now = 0;
  velo::fuzz::ForEachPacket(rest, [&](std::span<const uint8_t> packet) {
    now += 7;
    if (assembler.OnPacket(packet, now) != velo::RtpAssembly::kFrameComplete) return;
    const auto unit = assembler.Completed().bytes;
    if (unit.size() < 6 || unit.size() > static_cast<size_t>(velo::H265Assembler::kMaxAccessUnitBytes)) __builtin_trap();
    if (unit[0] != 0 || unit[1] != 0 || unit[2] != 0 || unit[3] != 1) __builtin_trap();
    (void)assembler.IsDecodable(unit);
    (void)watch.BeforeDecode(assembler.StreamHeader(unit));
  });
  return 0;
}
