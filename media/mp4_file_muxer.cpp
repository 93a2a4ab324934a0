#include "media/mp4_file_muxer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/audio_format.h"
#include "common/debug_log.h"
#include "common/video_codec.h"
#include "media/codec_library.h"
#include "media/g711.h"
#include "media/picture_headers.h"

namespace velo::media {

namespace {

// The codec libavformat stores a track of `codec` as, found by the
// recording's four-character code in the codec's row: each recordable codec
// has one, and the MP4 file names the same codec.
AVCodecID MuxedCodecId(VideoCodec codec) {
  const VideoCodecDescriptor* row = FindVideoCodec(codec);
  if (row == nullptr) return AV_CODEC_ID_NONE;
  struct Pair {
    std::string_view fourCc;
    AVCodecID id;
  };
  static constexpr Pair kIds[] = {{"H264", AV_CODEC_ID_H264}, {"HEVC", AV_CODEC_ID_HEVC}, {"MJPG", AV_CODEC_ID_MJPEG}};
  for (const Pair& pair : kIds) {
    if (pair.fourCc == row->aviFourCc) return pair.id;
  }
  return AV_CODEC_ID_NONE;
}

// The picture size in the stream's own headers: the SPS (among the
// parameter sets, or in the first frame) for H.264 and H.265, the first
// JPEG's frame header for MJPEG.
std::optional<PictureSize> HeaderPictureSize(const Mp4StreamSettings& settings) {
  switch (settings.codec) {
    case VideoCodec::kH264:
      if (auto size = H264FramePictureSize(settings.parameterSets)) return size;
      return H264FramePictureSize(settings.firstFrame);
    case VideoCodec::kH265:
      if (auto size = H265FramePictureSize(settings.parameterSets)) return size;
      return H265FramePictureSize(settings.firstFrame);
    case VideoCodec::kJpeg:
      return JpegPictureSize(settings.firstFrame);
    default:
      return std::nullopt;
  }
}

}  // namespace

int64_t ToStreamUnits(int64_t time, int64_t unitsPerSecond, AVRational timeBase) {
  if (time <= 0 || unitsPerSecond <= 0 || timeBase.num <= 0 || timeBase.den <= 0) return 0;
  // time / unitsPerSecond seconds in units of num/den seconds, rounded down.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (unitsPerSecond > kMax / timeBase.num) return 0;
  if (time > kMax / timeBase.den) return kMax;  // past any real recording's length
  return time * timeBase.den / (unitsPerSecond * timeBase.num);
}

std::vector<AdtsFrame> SplitAdtsFrames(std::span<const uint8_t> bytes) {
  std::vector<AdtsFrame> frames;
  size_t at = 0;
  while (bytes.size() - at >= 7) {
    const uint8_t* h = bytes.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;  // sync word, layer 0
    const size_t header = (h[1] & 1) != 0 ? 7 : 9;  // without or with a CRC
    const size_t length = (size_t{h[3] & 3u} << 11) | (size_t{h[4]} << 3) | (h[5] >> 5);
    if (length < header || length > bytes.size() - at) break;
    if ((h[6] & 3) == 0) {
      frames.push_back({bytes.subspan(at + header, length - header), (h[2] >> 6) + 1, (h[2] >> 2) & 0x0F,
                        ((h[2] & 1) << 2) | (h[3] >> 6)});
    }
    at += length;
  }
  return frames;
}

Mp4FileMuxer::Mp4FileMuxer(const CodecApi& api, FFmpegLock lock) : api_(api), lock_(lock), aac_(api, lock) {}

Mp4FileMuxer::~Mp4FileMuxer() { Close(); }

int Mp4FileMuxer::WriteToFile(void* opaque, const uint8_t* bytes, int size) {
  auto* self = static_cast<Mp4FileMuxer*>(opaque);
  if (size < 0 || self->failed_) return AVERROR(EIO);
  if (!self->output_({bytes, static_cast<size_t>(size)})) {
    self->failed_ = true;
    return AVERROR(EIO);
  }
  return size;
}

bool Mp4FileMuxer::Open(const Mp4StreamSettings& settings, Output output) {
  Close();
  if (!api_.CanMux() || !output) return false;
  output_ = std::move(output);
  failed_ = false;
  if (api_.avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr) < 0 || format_ == nullptr) {
    format_ = nullptr;
    return false;
  }
  auto* buffer = static_cast<unsigned char*>(api_.av_malloc(kIoBufferBytes));
  if (buffer != nullptr) {
#if LIBAVFORMAT_VERSION_MAJOR < 61
    io_ = api_.avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &WriteToFileMutable, nullptr);
#else
    io_ = api_.avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &WriteToFile, nullptr);
#endif
    if (io_ == nullptr) api_.av_free(buffer);
  }
  packet_ = api_.av_packet_alloc();
  heldVideo_ = api_.av_packet_alloc();
  videoHeld_ = false;
  lastVideoDuration_ = 0;
  if (io_ == nullptr || packet_ == nullptr || heldVideo_ == nullptr) {
    Close();
    return false;
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (!AddVideoStream(settings) || (settings.hasAudio && !AddAudioStream(settings))) {
    Close();
    return false;
  }
  // An empty movie header, then a fragment per key frame or second: every
  // fragment written leaves a file that plays up to its end.
  AVDictionary* options = nullptr;
  api_.av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  api_.av_dict_set(&options, "frag_duration", std::to_string(kFragmentMicroseconds).c_str(), 0);
  const int header = api_.avformat_write_header(format_, &options);
  api_.av_dict_free(&options);
  headerWritten_ = header >= 0;
  if (header < 0 || !FlushOutput()) {
    DebugLog("mp4 muxer: the header was refused (%d)", header);
    Close();
    return false;
  }
  return true;
}

bool Mp4FileMuxer::AddVideoStream(const Mp4StreamSettings& settings) {
  const AVCodecID id = MuxedCodecId(settings.codec);
  if (id == AV_CODEC_ID_NONE) return false;
  int64_t width = settings.width;
  int64_t height = settings.height;
  if (width <= 0 || height <= 0) {
    // The window has not told the size yet: the stream's headers have it.
    if (const auto size = HeaderPictureSize(settings)) {
      width = size->width;
      height = size->height;
    }
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  video_ = api_.avformat_new_stream(format_, nullptr);
  if (video_ == nullptr) return false;
  video_->time_base = {1, 1000};
  AVCodecParameters* p = video_->codecpar;
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  p->codec_id = id;
  p->width = static_cast<int>(width);
  p->height = static_cast<int>(height);
  // Annex B parameter sets: libavformat writes the avcC or hvcC box from
  // them and stores each frame's units with length prefixes.
  return settings.parameterSets.empty() || SetExtradata(p, settings.parameterSets);
}

bool Mp4FileMuxer::AddAudioStream(const Mp4StreamSettings& settings) {
  audioFormat_ = settings.audioFormat;
  audioRate_ = settings.audioRate;
  audioStartSamples_ = -1;
  audioSamples_ = 0;
  if (!aac_.Open(audioRate_) || aac_.Rate() != audioRate_) {
    DebugLog("mp4 muxer: no AAC encoder for %d Hz", audioRate_);
    return false;
  }
  audio_ = api_.avformat_new_stream(format_, nullptr);
  if (audio_ == nullptr) return false;
  audio_->time_base = {1, audioRate_};
  AVCodecParameters* p = audio_->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_AAC;
  p->sample_rate = audioRate_;
  p->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  p->frame_size = aac_.FrameSamples();
  const std::array<uint8_t, 2> config = AacLcMonoAudioSpecificConfig(aac_.FrequencyIndex());
  return SetExtradata(p, config);
}

bool Mp4FileMuxer::SetExtradata(AVCodecParameters* parameters, std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  auto* data = static_cast<uint8_t*>(api_.av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (data == nullptr) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  parameters->extradata = data;  // freed with the format context
  parameters->extradata_size = static_cast<int>(bytes.size());
  return true;
}

Mp4FileMuxer::Fill Mp4FileMuxer::FillPacket(AVPacket* packet, AVStream* stream, std::span<const uint8_t> bytes,
                                            bool key, int64_t time, int64_t duration, int64_t unitsPerSecond) {
  if (format_ == nullptr || stream == nullptr || failed_) return Fill::kFailed;
  if (bytes.empty()) return Fill::kNothing;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return Fill::kNothing;
  }
  if (api_.av_new_packet(packet, static_cast<int>(bytes.size())) < 0) return Fill::kFailed;
  std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->stream_index = stream->index;
  packet->pts = packet->dts = ToStreamUnits(time, unitsPerSecond, stream->time_base);
  packet->duration = ToStreamUnits(duration, unitsPerSecond, stream->time_base);
  if (key) packet->flags |= AV_PKT_FLAG_KEY;
  return Fill::kFilled;
}

bool Mp4FileMuxer::WritePacket(AVStream* stream, std::span<const uint8_t> bytes, bool key, int64_t time,
                               int64_t duration, int64_t unitsPerSecond) {
  const Fill fill = FillPacket(packet_, stream, bytes, key, time, duration, unitsPerSecond);
  return fill == Fill::kFilled ? SendPacket(packet_) : fill == Fill::kNothing;
}

bool Mp4FileMuxer::SendPacket(AVPacket* packet) {
  const int written = api_.av_write_frame(format_, packet);
  api_.av_packet_unref(packet);
  if (written < 0) {
    // A time libavformat refuses (not after the last) loses this frame only;
    // the file stays good. A failed output ends the file.
    if (failed_) return false;
    DebugLog("mp4 muxer: a packet was refused (%d)", written);
    return true;
  }
  return FlushOutput();
}

bool Mp4FileMuxer::WriteVideo(std::span<const uint8_t> frame, bool key, int64_t ms) {
  const Fill fill = FillPacket(packet_, video_, frame, key, ms, 0, 1000);
  if (fill != Fill::kFilled) return fill == Fill::kNothing;
  // A frame lasts until the next one: it is held until then and written with
  // that length. Written without it, a frame that ends a fragment (which the
  // audio ends as often as the video) would get a guessed length, and every
  // time in the fragments after it would move by the guess.
  if (videoHeld_ && !WriteHeldVideo(packet_->dts - heldVideo_->dts)) {
    api_.av_packet_unref(packet_);
    return false;
  }
  std::swap(packet_, heldVideo_);
  videoHeld_ = true;
  return true;
}

bool Mp4FileMuxer::WriteHeldVideo(int64_t duration) {
  videoHeld_ = false;
  heldVideo_->duration = std::max<int64_t>(duration, 1);
  lastVideoDuration_ = heldVideo_->duration;
  return SendPacket(heldVideo_);
}

bool Mp4FileMuxer::WriteAudio(std::span<const uint8_t> chunk, int64_t ms) {
  if (format_ == nullptr || failed_) return false;
  if (audio_ == nullptr) return true;
  std::span<const int16_t> pcm;
  if (IsG711AudioFormat(audioFormat_)) {
    pcm_.resize(chunk.size());
    const size_t n = audioFormat_ == 0 ? g711::DecodeAlaw(chunk, pcm_) : g711::DecodeUlaw(chunk, pcm_);
    pcm = {pcm_.data(), n};
  } else {
    pcm_.resize(chunk.size() / 2);
    std::memcpy(pcm_.data(), chunk.data(), pcm_.size() * 2);
    pcm = pcm_;
  }
  StartAudioAt(ms);
  encodedAudio_ = true;
  bool ok = true;
  aac_.EncodePackets(pcm, [&](std::span<const uint8_t> packet) { ok = ok && WriteEncodedAudio(packet); });
  return ok;
}

bool Mp4FileMuxer::WriteEncodedAudio(std::span<const uint8_t> packet) {
  const bool ok = WritePacket(audio_, packet, true, audioStartSamples_ + audioSamples_, aac_.FrameSamples(), audioRate_);
  audioSamples_ += aac_.FrameSamples();
  return ok;
}

bool Mp4FileMuxer::WriteAac(std::span<const uint8_t> adts, int64_t ms) {
  if (format_ == nullptr || failed_) return false;
  if (audio_ == nullptr) return true;
  StartAudioAt(ms);
  constexpr int kObjectTypeLc = 2;
  constexpr int64_t kSamplesPerFrame = 1024;
  for (const AdtsFrame& frame : SplitAdtsFrames(adts)) {
    // The track was described as AAC-LC mono at the recording's rate.
    if (frame.objectType != kObjectTypeLc || frame.frequencyIndex != aac_.FrequencyIndex() ||
        frame.channelConfiguration != 1) {
      continue;
    }
    if (!WritePacket(audio_, frame.payload, true, audioStartSamples_ + audioSamples_, kSamplesPerFrame, audioRate_)) {
      return false;
    }
    audioSamples_ += kSamplesPerFrame;
  }
  return true;
}

void Mp4FileMuxer::StartAudioAt(int64_t ms) {
  // The first chunk places the audio on the recording's time line; from then
  // on the samples count time, which the playout's pacing keeps in step.
  if (audioStartSamples_ < 0) audioStartSamples_ = std::max<int64_t>(ms, 0) * audioRate_ / 1000;
}

bool Mp4FileMuxer::FlushOutput() {
  api_.avio_flush(io_);
  return !failed_;
}

void Mp4FileMuxer::Close() {
  if (format_ != nullptr) {
    // The trailer ends the last fragment (and writes the fragment index);
    // only a file whose header went out has one.
    if (headerWritten_ && !failed_) {
      // The encoder holds back its look-ahead and the input short of a
      // frame: without draining it the file would lose the last audio.
      // A packet that fails ends the file (failed_).
      // The last frame lasts as long as the one before it.
      if (videoHeld_) {
        const int64_t lone = ToStreamUnits(kLoneFrameMs, 1000, video_->time_base);
        WriteHeldVideo(lastVideoDuration_ > 0 ? lastVideoDuration_ : lone);
      }
      if (encodedAudio_ && !failed_) aac_.Flush([this](std::span<const uint8_t> packet) { WriteEncodedAudio(packet); });
      if (!failed_ && api_.av_write_trailer(format_) >= 0) FlushOutput();
    }
    api_.avformat_free_context(format_);
    format_ = nullptr;
  }
  if (io_ != nullptr) {
    api_.av_freep(&io_->buffer);
    api_.avio_context_free(&io_);
  }
  if (packet_ != nullptr) api_.av_packet_free(&packet_);
  if (heldVideo_ != nullptr) api_.av_packet_free(&heldVideo_);
  videoHeld_ = false;
  aac_.Release();
  video_ = nullptr;
  audio_ = nullptr;
  output_ = nullptr;
  headerWritten_ = false;
  encodedAudio_ = false;
}

std::unique_ptr<Mp4Muxer> MakeMp4Muxer(const CodecLibrary* codecs) {
  if (codecs == nullptr || !codecs->CanMux()) return nullptr;
  return std::make_unique<Mp4FileMuxer>(codecs->api(), codecs->ffmpegLock());
}

}  // namespace velo::media
