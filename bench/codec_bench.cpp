// Per-frame cost of decoding and converting to BGR: our decoders over the
// run-time FFmpeg binding (slots, padded packet copy, bottom-up copy) against
// the same FFmpeg calls made directly. The peer is set up as our decoders set
// up FFmpeg (fast flag, cut-input flag, automatic threads for H.264 and H.265), so the
// ratio is the cost of our layer. The frames are made by ffmpeg at start-up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>

#include "media/codec_library.h"
#include "tests/codecs/encoded_frames.h"
#include "tests/support/process.h"

namespace {

using velo::test::Codec;
using velo::test::EncodedClip;

// Makes each codec's clip once per process in a static slot. The size and frame count of the first
// call decide it, and an empty slot is tried again on the next call.
const EncodedClip* Clip(Codec codec, int width, int height, int frames) {
  static velo::test::TempDir folder("velo-codec-bench");
  static std::optional<EncodedClip> h264;
  static std::optional<EncodedClip> h265;
  static std::optional<EncodedClip> jpeg;
  auto& slot = codec == Codec::kH264 ? h264 : codec == Codec::kH265 ? h265 : jpeg;
  if (!slot) slot = velo::test::MakeClip(folder.path(), codec, width, height, frames);
  return slot ? &*slot : nullptr;
}

// FFmpeg driven directly, the way a program linked against it would.
class LinkedDecoder {
 public:
  // Sets up FFmpeg with the fast and cut-input flags on every codec, and an automatic thread count
  // for H.264 and HEVC only.
  explicit LinkedDecoder(AVCodecID id) {
    const AVCodec* codec = avcodec_find_decoder(id);
    context_ = avcodec_alloc_context3(codec);
    context_->flags2 |= AV_CODEC_FLAG2_FAST | AV_CODEC_FLAG2_CHUNKS;
    AVDictionary* options = nullptr;
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) av_dict_set(&options, "threads", "auto", 0);
    avcodec_open2(context_, codec, &options);
    // avcodec_open2 takes the options it used out of the dictionary; this frees what is left.
    av_dict_free(&options);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~LinkedDecoder() {
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  // Decodes and converts into `bgr` (top-down, rows `stride` apart); false when
  // no picture came out.
  bool DecodeAndConvert(const std::vector<uint8_t>& data, std::vector<uint8_t>& bgr) {
    // av_new_packet allocates the data plus zeroed padding, and the bytes are copied in, as a
    // padded packet copy.
    if (av_new_packet(packet_, static_cast<int>(data.size())) < 0) return false;
    std::memcpy(packet_->data, data.data(), data.size());
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    // Only one frame is taken per packet; a packet that yields no frame yet counts as a failure.
    if (sent < 0 || avcodec_receive_frame(context_, frame_) < 0) return false;
    const int width = frame_->width;
    const int height = frame_->height;
    // The scaler is made from the first picture only, so later pictures must keep its size and
    // format.
    if (scaler_ == nullptr) {
      auto format = static_cast<AVPixelFormat>(frame_->format);
      // Full-range input is recognised either by the JPEG pixel format or by the frame's range
      // field.
      const bool full = format == AV_PIX_FMT_YUVJ420P || frame_->color_range == AVCOL_RANGE_JPEG;
      // The JPEG format is replaced by plain YUV420P, and its range is carried by the colorspace
      // details instead.
      if (format == AV_PIX_FMT_YUVJ420P) format = AV_PIX_FMT_YUV420P;
      scaler_ = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
      int *inv = nullptr, *table = nullptr, srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
      sws_getColorspaceDetails(scaler_, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
      // Keeps the current matrices and picture adjustments and changes only the ranges: the source
      // full or limited as found, the output full range.
      sws_setColorspaceDetails(scaler_, inv, full ? 1 : 0, table, 1, brightness, contrast, saturation);
    }
    const int stride = static_cast<int>(velo::media::BgrStride(width));
    bgr.resize(static_cast<size_t>(stride) * height);
    uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // Written top-down, with the first row at the start of bgr and rows stride bytes apart.
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, strides);
    av_frame_unref(frame_);
    return true;
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  // Created lazily on the first decoded picture and freed in the destructor with the other three.
  SwsContext* scaler_ = nullptr;
};

struct Case {
  Codec codec;
  int width, height, frames;
};
constexpr Case kH264_720p{Codec::kH264, 1280, 720, 50};
constexpr Case kH265_720p{Codec::kH265, 1280, 720, 50};
// One frame, so every JPEG iteration decodes the same picture.
constexpr Case kJpeg_480p{Codec::kJpeg, 640, 480, 1};

void Ours(benchmark::State& state, Case c) {
  const EncodedClip* clip = Clip(c.codec, c.width, c.height, c.frames);
  if (clip == nullptr) return state.SkipWithError("ffmpeg could not make the frames");
  velo::media::CodecLibrary codecs;
  velo::media::BaseDecoder* decoder = codecs.Video(c.codec);
  if (decoder == nullptr) return state.SkipWithError("FFmpeg did not bind");
  std::vector<uint8_t> buffer(velo::media::BgrImageSize(c.width, c.height));
  velo::media::BitmapInfoHeader header;
  size_t next = 0;
  for (auto _ : state) {
    const auto& frame = clip->frames[next];
    // Cycles through the clip: with 50 frames, the 51st iteration decodes frame 0 again.
    next = (next + 1) % clip->frames.size();
    if (decoder->Decode(frame, &header) < 0) return state.SkipWithError("decode failed");
    // The converted row count is kept visible so the conversion is not optimized away.
    const int rows = decoder->GetPicture(buffer, &header);
    benchmark::DoNotOptimize(rows);
  }
  // One picture per iteration, so the report shows pictures per second.
  state.SetItemsProcessed(state.iterations());
}

void Peer(benchmark::State& state, Case c) {
  const EncodedClip* clip = Clip(c.codec, c.width, c.height, c.frames);
  if (clip == nullptr) return state.SkipWithError("ffmpeg could not make the frames");
  // Any codec other than H.264 and H.265 decodes as MJPEG.
  LinkedDecoder decoder(c.codec == Codec::kH264   ? AV_CODEC_ID_H264
                        : c.codec == Codec::kH265 ? AV_CODEC_ID_HEVC
                                                  : AV_CODEC_ID_MJPEG);
  // Starts empty, is resized on the first picture, and is then reused.
  std::vector<uint8_t> bgr;
  size_t next = 0;
  for (auto _ : state) {
    const auto& frame = clip->frames[next];
    next = (next + 1) % clip->frames.size();
    if (!decoder.DecodeAndConvert(frame, bgr)) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bgr.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Named …/ours and …/peer so each pair lines up. Wall-clock time is used so that work on FFmpeg's
// decoder threads is counted.
BENCHMARK_CAPTURE(Ours, h264_1280x720_decode_to_bgr, kH264_720p)->Name("h264_1280x720_decode_to_bgr/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Peer, h264_1280x720_decode_to_bgr, kH264_720p)->Name("h264_1280x720_decode_to_bgr/peer")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, h265_1280x720_decode_to_bgr, kH265_720p)->Name("h265_1280x720_decode_to_bgr/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Peer, h265_1280x720_decode_to_bgr, kH265_720p)->Name("h265_1280x720_decode_to_bgr/peer")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, jpeg_640x480_decode_to_bgr, kJpeg_480p)->Name("jpeg_640x480_decode_to_bgr/ours")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Peer, jpeg_640x480_decode_to_bgr, kJpeg_480p)->Name("jpeg_640x480_decode_to_bgr/peer")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
