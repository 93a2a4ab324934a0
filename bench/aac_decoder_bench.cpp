// AAC decoding in real-time factor (seconds of audio per second): our
// AacDecoder, which runs FFmpeg's decoder through the run-time binding
// (packet copy with padding, frame checks, conversion to 16-bit), against
// the same decoder called directly by a program linked against libavcodec
// that converts to 16-bit the plain way. Both run FFmpeg's decoder, so the
// ratio is the cost of our layer. The ADTS streams (10 s of a 1 kHz tone)
// are made by the ffmpeg tool at start-up.
//
// Cases: decode/aac_<rate>_<channels>/{ours,peer}.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/codec_library.h"
#include "tests/media/audio_fixtures.h"
#include "tests/support/process.h"

namespace {

// Length of the generated tone in seconds, passed to ffmpeg's sine source as its duration.
constexpr int kSeconds = 10;

// ADTS frames split from one generated file, plus the seconds of audio they cover for the rtf
// counter.
struct Stream {
  std::vector<std::vector<uint8_t>> frames;
  double seconds = 0;
};

// Builds each rate and channel pair once and caches it in a static map, so ours and peer decode
// the same frames. A failed ffmpeg run leaves an empty entry, so later calls for that pair return
// null without running ffmpeg again.
const Stream* Frames(int rate, int channels) {
  static velo::test::TempDir folder("velo-aac-bench");
  static std::map<std::pair<int, int>, Stream> made;
  auto [it, fresh] = made.try_emplace({rate, channels});
  if (fresh) {
    const auto file = folder.path() / ("tone" + std::to_string(rate) + "_" + std::to_string(channels) + ".aac");
    const std::string sine = "sine=frequency=1000:sample_rate=" + std::to_string(rate) +
                             ":duration=" + std::to_string(kSeconds);
    if (velo::test::RunFfmpeg({"-f", "lavfi", "-i", sine, "-ac", std::to_string(channels), "-c:a", "aac", "-b:a",
                               "128k", "-f", "adts", file.string()},
                              folder.path() / "ffmpeg.log")) {
      it->second.frames = velo::test::SplitAdts(velo::test::ReadBytes(file));
      // Each ADTS frame counts as 1024 samples: 469 frames at 48000 Hz give 469 * 1024 / 48000 ≈
      // 10.0 s.
      it->second.seconds = static_cast<double>(it->second.frames.size()) * 1024 / rate;
    }
  }
  return it->second.frames.empty() ? nullptr : &it->second;
}

void DecodeOurs(benchmark::State& state, int rate, int channels) {
  const Stream* stream = Frames(rate, channels);
  // Static, so every ours case shares one library and its AAC decoder; Open runs again at the
  // start of each case.
  static velo::media::CodecLibrary codecs;
  velo::media::AacDecoder* decoder = codecs.aac();
  if (stream == nullptr || decoder == nullptr || !decoder->Open()) {
    state.SkipWithError("no AAC stream or decoder");
    return;
  }
  std::vector<int16_t> pcm(8192);
  for (auto _ : state) {
    for (const auto& frame : stream->frames) {
      velo::AudioShape shape;
      // Keeping the result and the buffer visible stops the compiler from dropping the decode.
      benchmark::DoNotOptimize(decoder->Decode(frame, pcm, &shape));
      benchmark::DoNotOptimize(pcm.data());
    }
    benchmark::ClobberMemory();
  }
  // Audio seconds over all passes, reported as a rate: seconds of audio decoded per second of
  // measured time.
  state.counters["rtf"] =
      benchmark::Counter(stream->seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Clamps to [-1, 1] and truncates toward zero: 0.5 becomes 16383, and -1 becomes -32767, never
// -32768.
int16_t ToS16(float value) { return static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f); }

void DecodePeer(benchmark::State& state, int rate, int channels) {
  const Stream* stream = Frames(rate, channels);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Any of these missing skips the case.
  if (stream == nullptr || context == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no AAC stream or decoder");
  } else {
    std::vector<int16_t> pcm(8192);
    for (auto _ : state) {
      for (const auto& data : stream->frames) {
        // av_new_packet adds zeroed padding behind the data for the decoder's reads past the end;
        // a failure ends the current pass early.
        if (av_new_packet(packet, static_cast<int>(data.size())) < 0) break;
        std::memcpy(packet->data, data.data(), data.size());
        const int sent = avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (sent < 0) break;
        while (avcodec_receive_frame(context, frame) == 0) {
          // Capped at 4096 so the interleaved stereo writes, two per sample, stay inside the
          // 8192-entry buffer.
          const int n = std::min(frame->nb_samples, 4096);
          const auto* left = reinterpret_cast<const float*>(frame->data[0]);
          // Planes are read as float samples, one plane per channel; for mono both pointers name
          // the first plane.
          const auto* right = reinterpret_cast<const float*>(frame->data[channels > 1 ? 1 : 0]);
          for (int i = 0; i < n; ++i) {
            if (channels > 1) {
              pcm[2 * static_cast<size_t>(i)] = ToS16(left[i]);
              pcm[2 * static_cast<size_t>(i) + 1] = ToS16(right[i]);
            } else {
              pcm[static_cast<size_t>(i)] = ToS16(left[i]);
            }
          }
          av_frame_unref(frame);
        }
        benchmark::DoNotOptimize(pcm.data());
      }
      benchmark::ClobberMemory();
    }
    state.counters["rtf"] =
        benchmark::Counter(stream->seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  // Runs on the skip path too, so these frees cover every allocation above.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

void Register(int rate, int channels) {
  // 48000 Hz with 2 channels gives decode/aac_48k_stereo; any channel count other than 1 is named
  // stereo.
  const std::string name = "decode/aac_" + std::to_string(rate / 1000) + "k_" + (channels == 1 ? "mono" : "stereo");
  benchmark::RegisterBenchmark((name + "/ours").c_str(), DecodeOurs, rate, channels)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/peer").c_str(), DecodePeer, rate, channels)->Unit(benchmark::kMillisecond);
}

// Runs during static initialization, before main, so the cases are registered before the
// benchmarks are parsed and run.
[[maybe_unused]] const bool kRegistered = [] {
  Register(16000, 1);
  Register(48000, 1);
  Register(48000, 2);
  return true;
}();

}  // namespace
