// Our audio decoders beside libavcodec's decoder for the same codec, on the
// same coded input: 10 s of a 1 kHz tone with noise at 8 kHz mono, encoded
// once by our encoders and fed to both decoders in the player's 160 ms
// chunks. The figure of interest is "rtf": seconds of audio decoded per
// second (real-time factor).
//
// Cases: decode/<codec>/{ours,peer} for pcm_alaw, pcm_mulaw, g726 at 2-5
// bits per code, and L16 (big-endian PCM).

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "media/g711.h"
#include "media/g726.h"
#include "media/l16.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 10;
// 1280 samples at 8000 Hz last 1280 / 8000 = 0.16 s.
constexpr size_t kChunkSamples = 1280;  // 160 ms, one wave buffer

enum class Codec { kAlaw, kUlaw, kG726_16, kG726_24, kG726_32, kG726_40, kL16 };

// Bits per code: G.726 at 16–40 kbit/s uses 2–5 bits at 8000 Hz (for example 32000 / 8000 = 4),
// L16 uses 16, and the G.711 codecs use 8. The value also goes to libavcodec as
// bits_per_coded_sample.
int Bits(Codec c) {
  switch (c) {
    case Codec::kG726_16:
      return 2;
    case Codec::kG726_24:
      return 3;
    case Codec::kG726_32:
      return 4;
    case Codec::kG726_40:
      return 5;
    case Codec::kL16:
      return 16;
    default:
      return 8;
  }
}

// Gives the same 80000 samples on every call: a 1 kHz sine of amplitude 10000 plus noise from a
// fixed-seed linear congruential generator.
std::vector<int16_t> Input() {
  std::vector<int16_t> pcm(static_cast<size_t>(kRate) * kSeconds);
  uint32_t lcg = 777;
  for (size_t i = 0; i < pcm.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits of the generator, scaled to [0, 1), centred and multiplied by 2000, give
    // noise in [-1000, 1000), so the sum stays within ±11000 and fits int16.
    const double noise = (static_cast<double>(lcg >> 8) / (1 << 24) - 0.5) * 2000;
    pcm[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate) + noise));
  }
  return pcm;
}

// The coded stream, cut into 160 ms chunks.
std::vector<std::vector<uint8_t>> Chunks(Codec c) {
  const auto pcm = Input();
  std::vector<std::vector<uint8_t>> chunks;
  const int bits = Bits(c);
  std::unique_ptr<velo::G726Encoder> g726;
  // One encoder serves all chunks, so its state carries across chunk boundaries as in a continuous
  // stream; the rate enum is cast from the bit count.
  if (bits >= 2 && bits <= 5) g726 = std::make_unique<velo::G726Encoder>(static_cast<velo::G726Rate>(bits));
  for (size_t at = 0; at + kChunkSamples <= pcm.size(); at += kChunkSamples) {
    const std::span<const int16_t> block(pcm.data() + at, kChunkSamples);
    // 2560 bytes, room for L16's two bytes per sample, the largest output here.
    std::vector<uint8_t> coded(kChunkSamples * 2);
    size_t n = 0;
    if (c == Codec::kAlaw) n = velo::g711::EncodeAlaw(block, coded);
    if (c == Codec::kUlaw) n = velo::g711::EncodeUlaw(block, coded);
    // The count ToNetwork returns is doubled into bytes.
    if (c == Codec::kL16) n = velo::l16::ToNetwork(block, coded) * 2;
    if (g726) n = g726->Encode(block, coded);
    coded.resize(n);
    chunks.push_back(std::move(coded));
  }
  return chunks;
}

// 62 chunks * 1280 / 8000 = 9.92 s of audio per pass.
double AudioSeconds(const std::vector<std::vector<uint8_t>>& chunks) {
  return static_cast<double>(chunks.size() * kChunkSamples) / kRate;
}

void DecodeOurs(benchmark::State& state, Codec c) {
  const auto chunks = Chunks(c);
  std::array<int16_t, kChunkSamples> pcm{};
  const int bits = Bits(c);
  std::unique_ptr<velo::G726Decoder> g726;
  // One decoder serves the whole run, so its state carries over between chunks and from one pass
  // to the next.
  if (bits >= 2 && bits <= 5) g726 = std::make_unique<velo::G726Decoder>(static_cast<velo::G726Rate>(bits));
  for (auto _ : state) {
    for (const auto& chunk : chunks) {
      size_t n = 0;
      if (c == Codec::kAlaw) n = velo::g711::DecodeAlaw(chunk, pcm);
      if (c == Codec::kUlaw) n = velo::g711::DecodeUlaw(chunk, pcm);
      if (c == Codec::kL16) n = velo::l16::ToHost(chunk, pcm);
      if (g726) n = g726->Decode(chunk, pcm);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(pcm.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["rtf"] = benchmark::Counter(AudioSeconds(chunks) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// All four G.726 rates share one libavcodec decoder; bits_per_coded_sample picks the code size.
AVCodecID PeerCodec(Codec c) {
  switch (c) {
    case Codec::kAlaw:
      return AV_CODEC_ID_PCM_ALAW;
    case Codec::kUlaw:
      return AV_CODEC_ID_PCM_MULAW;
    case Codec::kL16:
      return AV_CODEC_ID_PCM_S16BE;
    default:
      return AV_CODEC_ID_ADPCM_G726LE;
  }
}

void DecodePeer(benchmark::State& state, Codec c) {
  const auto chunks = Chunks(c);
  const AVCodec* codec = avcodec_find_decoder(PeerCodec(c));
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) {
    state.SkipWithError("libavcodec has no such decoder");
    return;
  }
  // The coded chunks carry no header, so the rate and a mono channel layout are set before
  // opening.
  context->sample_rate = kRate;
  av_channel_layout_default(&context->ch_layout, 1);
  context->bits_per_coded_sample = Bits(c);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(context, codec, nullptr) < 0 || !packet || !frame) {
    state.SkipWithError("cannot open the libavcodec decoder");
  } else {
    // Packets need zero padding behind the data.
    std::vector<std::vector<uint8_t>> padded;
    // Copies are made before timing, each grown by AV_INPUT_BUFFER_PADDING_SIZE bytes that resize
    // fills with zeros.
    for (const auto& chunk : chunks) {
      padded.emplace_back(chunk);
      padded.back().resize(chunk.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    }
    for (auto _ : state) {
      for (size_t i = 0; i < chunks.size(); ++i) {
        // The packet borrows the padded vector's memory, and its size excludes the padding.
        packet->data = padded[i].data();
        packet->size = static_cast<int>(chunks[i].size());
        // A send failure ends the current pass.
        if (avcodec_send_packet(context, packet) < 0) break;
        while (avcodec_receive_frame(context, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
      }
      benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(AudioSeconds(chunks) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
  }
  // Detaches the borrowed vector memory before the packet is freed.
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

void Register(const char* name, Codec c) {
  // The name g726_32 gives decode/g726_32/ours and decode/g726_32/peer.
  benchmark::RegisterBenchmark((std::string("decode/") + name + "/ours").c_str(), DecodeOurs, c);
  benchmark::RegisterBenchmark((std::string("decode/") + name + "/peer").c_str(), DecodePeer, c);
}

// Runs during static initialization, so all fourteen cases are registered before main.
[[maybe_unused]] const bool kRegistered = [] {
  Register("pcm_alaw", Codec::kAlaw);
  Register("pcm_mulaw", Codec::kUlaw);
  Register("g726_16", Codec::kG726_16);
  Register("g726_24", Codec::kG726_24);
  Register("g726_32", Codec::kG726_32);
  Register("g726_40", Codec::kG726_40);
  Register("l16", Codec::kL16);
  return true;
}();

}  // namespace
