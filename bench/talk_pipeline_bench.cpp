// Talk-back's per-buffer pipeline (microphone level, decimation from 48 kHz,
// the camera's encoder) beside libavcodec's encoder for the same codec,
// measured in the same run. Input: 10 s of a 1 kHz tone with noise captured
// at 48 kHz, in the capture's 1024-sample buffers; the level is 70, so every
// sample is scaled. The peer encodes the same stream already decimated to
// the camera's rate (it does not level or decimate), in the same block sizes
// the pipeline codes. The figure of interest is "rtf": seconds of captured
// audio handled per second (real-time factor).
//
// Cases: talk/<codec>/{ours,peer} for pcm_alaw, pcm_mulaw, g726 at 2-5 bits
// per code, l16 at 8 and 48 kHz and aac at 8 and 48 kHz (ours through the
// run-time codec binding); talk/level_decimate/ours alone.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "media/codec_library.h"
#include "media/mic_level.h"
#include "media/talk_pipeline.h"

namespace {

using velo::media::TalkPipeline;

constexpr int kSeconds = 10;
// The same level drives our pipeline, the decimator case and the peer's MicGain, so every case
// encodes identically scaled samples.
constexpr int32_t kLevel = 70;

// A 1 kHz sine of amplitude 8000 plus noise from a fixed-seed generator, so every case and run
// gets identical input.
std::vector<int16_t> Capture() {
  std::vector<int16_t> pcm(static_cast<size_t>(TalkPipeline::kCaptureRate) * kSeconds);
  uint32_t lcg = 4242;
  for (size_t i = 0; i < pcm.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give [0, 1), so the noise lies in [-1000, 1000) and a sample never
    // exceeds 9000 in magnitude, well inside int16.
    const double noise = (static_cast<double>(lcg >> 8) / (1 << 24) - 0.5) * 2000;
    pcm[i] = static_cast<int16_t>(
        std::lround(8000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / TalkPipeline::kCaptureRate) +
                    noise));
  }
  // Whole capture buffers only.
  pcm.resize(pcm.size() / TalkPipeline::kCaptureSamples * TalkPipeline::kCaptureSamples);
  return pcm;
}

// With a 48 kHz rate and 1024-sample buffers, 480000 samples trim to 468 buffers, 479232 samples,
// 9.984 s.
double CaptureSeconds(const std::vector<int16_t>& capture) {
  return static_cast<double>(capture.size()) / TalkPipeline::kCaptureRate;
}

// kIsRate makes the library divide seconds times iterations by the run's time, giving audio
// seconds handled per second.
void SetRtf(benchmark::State& state, double seconds) {
  state.counters["rtf"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// A fresh pipeline per pass keeps one pass's buffered state out of the next; the sink only counts
// bytes, so the figure is the pipeline's own cost.
void Ours(benchmark::State& state, int32_t format) {
  const auto capture = Capture();
  velo::media::CodecLibrary codecs;
  // Only AAC formats need the binding's encoder; the others run even when it is null.
  if (velo::media::IsAacTalkFormat(format) && codecs.aacEncoder() == nullptr) {
    state.SkipWithError("no AAC encoder in the codec binding");
    return;
  }
  size_t bytes = 0;
  const TalkPipeline::PacketSink sink = [&bytes](std::span<const uint8_t> packet) { bytes += packet.size(); };
  for (auto _ : state) {
    TalkPipeline pipeline(codecs.aacEncoder());
    for (size_t at = 0; at < capture.size(); at += TalkPipeline::kCaptureSamples) {
      pipeline.Process(std::span<const int16_t>(capture).subspan(at, TalkPipeline::kCaptureSamples), format, kLevel,
                       sink);
    }
    benchmark::DoNotOptimize(bytes);
  }
  SetRtf(state, CaptureSeconds(capture));
}

// out is reserved to kCollectSamples and cleared per buffer, so the timed loop does not allocate.
void LevelAndDecimate(benchmark::State& state) {
  const auto capture = Capture();
  std::vector<int16_t> out;
  out.reserve(TalkPipeline::kCollectSamples);
  for (auto _ : state) {
    velo::media::MicDecimator decimator(6);
    for (size_t at = 0; at < capture.size(); at += TalkPipeline::kCaptureSamples) {
      out.clear();
      decimator.Append(std::span<const int16_t>(capture).subspan(at, TalkPipeline::kCaptureSamples), kLevel, out,
                       TalkPipeline::kCollectSamples);
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetRtf(state, CaptureSeconds(capture));
}

struct PeerCodec {
  AVCodecID id;
  int bits;      // bits per coded sample (G.726), 0 otherwise
  size_t block;  // samples per encode call
};

// The block sizes match those the pipeline codes; for AAC the 1024 is replaced by the opened
// encoder's frame_size. The default covers formats 6 and 11.
PeerCodec PeerOf(int32_t format) {
  switch (format) {
    case 0: return {AV_CODEC_ID_PCM_ALAW, 0, 512};
    case 1: return {AV_CODEC_ID_PCM_MULAW, 0, 512};
    // The format number is the bits per code, so format 4 at 8000 Hz asks for 4 * 8000 = 32000
    // bit/s.
    case 2: case 3: case 4: case 5: return {AV_CODEC_ID_ADPCM_G726LE, format, 512};
    case 7: case 10: return {AV_CODEC_ID_PCM_S16BE, 0, 718};
    default: return {AV_CODEC_ID_AAC, 0, 1024};
  }
}

// Decimation and levelling happen before timing, by taking every (capture rate / rate)th scaled
// sample: at 8000 Hz, every 6th.
void Peer(benchmark::State& state, int32_t format) {
  const auto capture = Capture();
  const int32_t rate = velo::media::TalkRate(format);
  std::vector<int16_t> decimated;
  for (size_t i = 0; i < capture.size(); i += static_cast<size_t>(TalkPipeline::kCaptureRate / rate)) {
    decimated.push_back(velo::media::ScaleMicSample(capture[i], velo::media::MicGain(kLevel)));
  }
  const PeerCodec peer = PeerOf(format);
  const AVCodec* codec = avcodec_find_encoder(peer.id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) {
    state.SkipWithError("libavcodec has no such encoder");
    return;
  }
  const bool aac = peer.id == AV_CODEC_ID_AAC;
  context->sample_rate = rate;
  av_channel_layout_default(&context->ch_layout, 1);
  // The AAC encoder takes planar float; the other encoders take interleaved 16-bit samples.
  context->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  if (peer.bits > 0) context->bit_rate = static_cast<int64_t>(peer.bits) * rate;
  if (aac) context->bit_rate = rate == 8000 ? 12000 : 128000;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // packet and frame are freed below whichever way this goes.
  if (avcodec_open2(context, codec, nullptr) < 0 || !packet || !frame) {
    state.SkipWithError("cannot open the libavcodec encoder");
  } else {
    // The loop takes whole blocks only; a remainder shorter than a block is never encoded.
    const size_t block = aac ? static_cast<size_t>(context->frame_size) : peer.block;
    std::vector<float> planar(block);
    for (auto _ : state) {
      for (size_t at = 0; at + block <= decimated.size(); at += block) {
        frame->nb_samples = static_cast<int>(block);
        frame->format = context->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_default(&frame->ch_layout, 1);
        // avcodec_fill_audio_frame points the frame's plane at this buffer, either the decimated
        // samples or the float copy.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(decimated.data() + at);
        int bytes = static_cast<int>(block * 2);
        if (aac) {
          // Dividing by 32767 maps the int16 range to roughly [-1, 1].
          for (size_t i = 0; i < block; ++i) planar[i] = static_cast<float>(decimated[at + i]) / 32767.0f;
          data = reinterpret_cast<const uint8_t*>(planar.data());
          bytes = static_cast<int>(block * sizeof(float));
        }
        avcodec_fill_audio_frame(frame, 1, context->sample_fmt, data, bytes, 1);
        // A failed send ends this pass with the library's error text as the skip reason.
        if (const int sent = avcodec_send_frame(context, frame); sent < 0) {
          char text[128];
          av_strerror(sent, text, sizeof text);
          state.SkipWithError(text);
          break;
        }
        // Every packet ready after each frame is drained; the encoder is never flushed, so delayed
        // packets surface in a later pass or not at all.
        while (avcodec_receive_packet(context, packet) == 0) {
          benchmark::DoNotOptimize(packet->data);
          av_packet_unref(packet);
        }
        // Unreferencing clears the frame's plane pointers and layout before the next block refills
        // them.
        av_frame_unref(frame);
      }
      benchmark::ClobberMemory();
    }
    SetRtf(state, CaptureSeconds(capture));
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

void Register(const char* name, int32_t format) {
  benchmark::RegisterBenchmark((std::string("talk/") + name + "/ours").c_str(), Ours, format);
  benchmark::RegisterBenchmark((std::string("talk/") + name + "/peer").c_str(), Peer, format);
}

// Registration runs during static initialization, before the benchmark main lists cases; format
// numbers match PeerOf's cases, with 6 and 11 both AAC.
[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark("talk/level_decimate/ours", LevelAndDecimate);
  Register("pcm_alaw", 0);
  Register("pcm_mulaw", 1);
  Register("g726_16", 2);
  Register("g726_24", 3);
  Register("g726_32", 4);
  Register("g726_40", 5);
  Register("l16_8k", 7);
  Register("l16_48k", 10);
  Register("aac_8k", 11);
  Register("aac_48k", 6);
  return true;
}();

}  // namespace
