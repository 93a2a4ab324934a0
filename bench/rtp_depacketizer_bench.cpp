// Packets per second through the video depacketizers' packet logic, on a
// synthetic stream shaped like a camera's: 30 pictures a second in packets
// of at most 1400 bytes, a key picture of 60 kB every 30 pictures and
// 8 kB pictures between. The decode thread and the decoder are not timed.
// H.265 has its peer in the same run: GStreamer's rtph265depay reading the
// same packets from a file (RFC 4571 framing), its CPU time less that of the
// same pipeline without the depayloader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_measure.h"
#include "net/rtp/h264_assembler.h"
#include "net/rtp/h265_assembler.h"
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

// H.265: VPS, SPS and PPS, then each picture (IDR or trailing) as FU
// fragments.
std::vector<Packet> H265Stream() {
  std::vector<Packet> packets;
  uint16_t sequence = 0;
  packets.push_back(Rtp(sequence++, 0, false, 96, {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff}));
  packets.push_back(Rtp(sequence++, 0, false, 96, {0x42, 0x01, 0x01, 0x01, 0x60, 0x99}));
  packets.push_back(Rtp(sequence++, 0, false, 96, {0x44, 0x01, 0xc1, 0x72}));
  for (int picture = 0; picture < kPictures; ++picture) {
    const uint8_t type = picture % 30 == 0 ? h265::kIdrWRadl : 1;
    const size_t total = PictureBytes(picture);
    for (size_t at = 0; at < total; at += kMtu - 3) {
      const size_t n = std::min(kMtu - 3, total - at);
      std::vector<uint8_t> payload = {static_cast<uint8_t>(h265::kFu << 1), 0x01,
                                      static_cast<uint8_t>((at == 0 ? 0x80 : 0) | (at + n == total ? 0x40 : 0) | type)};
      payload.resize(3 + n, 0x5A);
      if (at == 0) payload[3] = 0xAF;  // first_slice_segment_in_pic_flag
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
void H265Packets(benchmark::State& state) { Replay<H265Assembler>(state, H265Stream()); }

// GStreamer's rtph265depay on the same stream, repeated with sequence numbers
// and timestamps continued: packets per second of the depayloader's own CPU
// time (the pipeline's less the same pipeline's without it, which reads and
// frames the file).
void H265PacketsRtph265depay(benchmark::State& state) {
  constexpr int kRounds = 400;
  const std::vector<Packet> stream = H265Stream();
  const auto folder = std::filesystem::temp_directory_path() / "velo-h265-bench";
  std::filesystem::create_directories(folder);
  const auto file = folder / "stream.rtp";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    uint16_t sequence = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (Packet p : stream) {
        p[2] = static_cast<uint8_t>(sequence >> 8);
        p[3] = static_cast<uint8_t>(sequence);
        ++sequence;
        const uint32_t timestamp = (uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7]) +
                                   static_cast<uint32_t>(round) * kPictures * 3000;
        for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        const char length[2] = {static_cast<char>(p.size() >> 8), static_cast<char>(p.size())};
        out.write(length, 2);
        out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
      }
    }
  }
  const auto pipeline = [&](bool depay) {
    std::vector<std::string> argv = {"gst-launch-1.0", "-q", "filesrc", "location=" + file.string(), "!",
                                     "application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H265,"
                                     "payload=96",
                                     "!", "rtpstreamdepay", "!"};
    if (depay) argv.insert(argv.end(), {"rtph265depay", "!"});
    argv.insert(argv.end(), {"fakesink", "sync=false"});
    return argv;
  };
  double depayCpu = 0;
  double baseCpu = 0;
  for (auto _ : state) {
    const auto with = velo::bench::RunMeasured(pipeline(true), folder / "depay.log", 120);
    const auto without = velo::bench::RunMeasured(pipeline(false), folder / "base.log", 120);
    if (!with.ok || !without.ok) {
      state.SkipWithError("gst-launch-1.0 with rtpstreamdepay and rtph265depay did not run");
      break;
    }
    depayCpu += with.cpuSeconds;
    baseCpu += without.cpuSeconds;
  }
  const double packets = static_cast<double>(state.iterations()) * kRounds * static_cast<double>(stream.size());
  if (depayCpu > baseCpu) state.counters["packets/s (peer CPU)"] = packets / (depayCpu - baseCpu);
  std::filesystem::remove_all(folder);
}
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
BENCHMARK(H265Packets)->Name("rtp_depacketizer/h265_fu");
BENCHMARK(H265PacketsRtph265depay)->Name("rtp_depacketizer/h265_fu_rtph265depay")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Mpeg4Packets)->Name("rtp_depacketizer/mpeg4");
BENCHMARK(JpegPackets)->Name("rtp_depacketizer/jpeg_q50");
BENCHMARK(JpegDepacketizeAndPresent)->Name("rtp_depacketizer/jpeg_q50_present");

}  // namespace
}  // namespace velo
