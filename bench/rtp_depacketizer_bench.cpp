// Packets per second through the video depacketizers' packet logic, on a
// synthetic stream shaped like a camera's: 30 pictures a second in packets
// of at most 1400 bytes, a key picture of 60 kB every 30 pictures and
// 8 kB pictures between. Figures only: there is no reference to compare
// with in the same run (the decode thread and the decoder are not timed).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/rtp/h264_assembler.h"
#include "net/rtp/mpeg4_assembler.h"
#include "session/jpeg_depacketizer.h"

namespace velo {
namespace {

using Packet = std::vector<uint8_t>;
constexpr size_t kMtu = 1400;
constexpr int kPictures = 60;

Packet Rtp(uint16_t sequence, uint32_t timestamp, bool marker, uint8_t pt, const std::vector<uint8_t>& payload) {
  Packet p(12 + payload.size());
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | pt);
  p[2] = static_cast<uint8_t>(sequence >> 8);
  p[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
  p[8] = 0x11;
  p[9] = 0x22;
  p[10] = 0x33;
  p[11] = 0x44;
  std::copy(payload.begin(), payload.end(), p.begin() + 12);
  return p;
}

size_t PictureBytes(int picture) { return picture % 30 == 0 ? 60000 : 8000; }

// H.264: an SPS and PPS, then each picture as FU-A fragments.
std::vector<Packet> H264Stream() {
  std::vector<Packet> packets;
  uint16_t sequence = 0;
  packets.push_back(Rtp(sequence++, 0, false, 96, {0x67, 0x42, 0x00, 0x1f, 0xe9, 0x02, 0xc1}));
  packets.push_back(Rtp(sequence++, 0, false, 96, {0x68, 0xce, 0x3c, 0x80}));
  for (int picture = 0; picture < kPictures; ++picture) {
    const uint8_t header = picture % 30 == 0 ? 0x65 : 0x41;
    const size_t total = PictureBytes(picture);
    for (size_t at = 0; at < total; at += kMtu - 2) {
      const size_t n = std::min(kMtu - 2, total - at);
      std::vector<uint8_t> payload = {static_cast<uint8_t>((header & 0x60) | 28),
                                      static_cast<uint8_t>((at == 0 ? 0x80 : 0) | (at + n == total ? 0x40 : 0) |
                                                           (header & 0x1F))};
      payload.resize(2 + n, 0x5A);
      if (at == 0) payload[2] = 0x88;  // first_mb_in_slice 0
      packets.push_back(Rtp(sequence++, static_cast<uint32_t>(picture) * 3000, at + n == total, 96, payload));
    }
  }
  return packets;
}

// MPEG-4: each picture a VOP cut at the packet size.
std::vector<Packet> Mpeg4Stream() {
  std::vector<Packet> packets;
  uint16_t sequence = 0;
  for (int picture = 0; picture < kPictures; ++picture) {
    const size_t total = PictureBytes(picture);
    for (size_t at = 0; at < total; at += kMtu) {
      const size_t n = std::min(kMtu, total - at);
      std::vector<uint8_t> payload(n, 0x5A);
      if (at == 0) {
        payload[0] = 0;
        payload[1] = 0;
        payload[2] = 1;
        payload[3] = 0xB6;
        payload[4] = picture % 30 == 0 ? 0x10 : 0x50;
      }
      packets.push_back(Rtp(sequence++, static_cast<uint32_t>(picture) * 3000, at + n == total, 96, payload));
    }
  }
  return packets;
}

// JPEG (RFC 2435) at Q 50, 640x480, every picture the size of a key picture.
std::vector<Packet> JpegStream() {
  std::vector<Packet> packets;
  uint16_t sequence = 0;
  for (int picture = 0; picture < kPictures; ++picture) {
    const size_t total = 40000;
    for (size_t at = 0; at < total; at += kMtu - 8) {
      const size_t n = std::min(kMtu - 8, total - at);
      std::vector<uint8_t> payload = {0, static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 8),
                                      static_cast<uint8_t>(at), 1, 50, 80, 60};
      payload.resize(8 + n, 0x5A);
      packets.push_back(Rtp(sequence++, static_cast<uint32_t>(picture) * 6000, at + n == total, 26, payload));
    }
  }
  return packets;
}

// Replays the stream with sequence numbers continued from round to round, so
// that no replay looks like a loss.
template <typename Assembler>
void Replay(benchmark::State& state, const std::vector<Packet>& stream) {
  Assembler assembler;
  std::vector<Packet> packets = stream;
  uint16_t sequence = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    for (auto& p : packets) {
      p[2] = static_cast<uint8_t>(sequence >> 8);
      p[3] = static_cast<uint8_t>(sequence);
      ++sequence;
      frames += assembler.OnPacket(p, 0) == RtpAssembly::kFrameComplete;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void H264Packets(benchmark::State& state) { Replay<H264Assembler>(state, H264Stream()); }
void Mpeg4Packets(benchmark::State& state) { Replay<Mpeg4Assembler>(state, Mpeg4Stream()); }
void JpegPackets(benchmark::State& state) { Replay<JpegAssembler>(state, JpegStream()); }

// The JPEG path as the client runs it: depacketize, queue, release each
// frame to the window at the playout step.
void JpegDepacketizeAndPresent(benchmark::State& state) {
  JpegDepacketizer depacketizer(nullptr, nullptr);
  std::vector<Packet> packets = JpegStream();
  uint16_t sequence = 0;
  for (auto _ : state) {
    for (auto& p : packets) {
      p[2] = static_cast<uint8_t>(sequence >> 8);
      p[3] = static_cast<uint8_t>(sequence);
      ++sequence;
      depacketizer.OnPacket(p);
      depacketizer.PresentAt(0);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets.size()));
}

BENCHMARK(H264Packets)->Name("rtp_depacketizer/h264_fu_a");
BENCHMARK(Mpeg4Packets)->Name("rtp_depacketizer/mpeg4");
BENCHMARK(JpegPackets)->Name("rtp_depacketizer/jpeg_q50");
BENCHMARK(JpegDepacketizeAndPresent)->Name("rtp_depacketizer/jpeg_q50_present");

}  // namespace
}  // namespace velo
