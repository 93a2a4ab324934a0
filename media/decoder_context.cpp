#include "media/decoder_context.h"

#include <cstring>

#include "common/debug_log.h"
#include "media/picture_header.h"

namespace velo::media {

DecoderContext::~DecoderContext() {
  Close();
  if (packet_ != nullptr) api_.av_packet_free(&packet_);
  if (received_ != nullptr) api_.av_frame_free(&received_);
}

bool DecoderContext::Open(AVDictionary** options) {
  FFmpegLockGuard guard(lock_);
  if (codec_ == nullptr) codec_ = api_.avcodec_find_decoder(id_);
  if (packet_ == nullptr) packet_ = api_.av_packet_alloc();
  if (received_ == nullptr) received_ = api_.av_frame_alloc();
  CloseLocked();
  return OpenLocked(options);
}

bool DecoderContext::Reopen(AVDictionary** options) {
  FFmpegLockGuard guard(lock_);
  if (context_ == nullptr) return false;
  CloseLocked();
  return OpenLocked(options);
}

void DecoderContext::Close() {
  FFmpegLockGuard guard(lock_);
  CloseLocked();
}

void DecoderContext::CloseLocked() {
  if (context_ != nullptr) api_.avcodec_free_context(&context_);
  context_ = nullptr;
}

bool DecoderContext::OpenLocked(AVDictionary** options) {
  if (codec_ == nullptr || packet_ == nullptr || received_ == nullptr) {
    DebugLog("decoder %d: not available in the codec library", static_cast<int>(id_));
    return false;
  }
  context_ = api_.avcodec_alloc_context3(codec_);
  if (context_ == nullptr) return false;
  // Fast decoding, and input that may be cut at packet boundaries: a camera
  // frame is complete when it arrives, and this keeps the decoder from holding
  // pictures back for frame threads (it decodes one in, one out).
  context_->flags2 |= AV_CODEC_FLAG2_FAST | AV_CODEC_FLAG2_CHUNKS;
  // A stream that claims an absurd size is refused by the library before it
  // allocates for it.
  context_->max_pixels = static_cast<int64_t>(kMaxPictureDimension) * kMaxPictureDimension;
  // Set before opening: the decoders size their pictures by it when a frame
  // header arrives, so it cannot change on an open context.
  context_->lowres = lowres_;
  if (api_.avcodec_open2(context_, codec_, options) < 0) {
    DebugLog("decoder %d: cannot open", static_cast<int>(id_));
    api_.avcodec_free_context(&context_);
    context_ = nullptr;
    return false;
  }
  return true;
}

bool DecoderContext::Send(std::span<const uint8_t> frame) {
  if (context_ == nullptr || frame.empty() || frame.size() > kMaxEncodedFrameBytes) return false;
  // av_new_packet zeroes AV_INPUT_BUFFER_PADDING_SIZE bytes behind the data.
  if (api_.av_new_packet(packet_, static_cast<int>(frame.size())) < 0) return false;
  std::memcpy(packet_->data, frame.data(), frame.size());
  const int result = api_.avcodec_send_packet(context_, packet_);
  api_.av_packet_unref(packet_);
  return result >= 0;
}

AVFrame* DecoderContext::Receive() {
  if (context_ == nullptr) return nullptr;
  const bool audio = context_->codec_type == AVMEDIA_TYPE_AUDIO;
  while (api_.avcodec_receive_frame(context_, received_) >= 0) {
    if (audio ? IsUsableSound(*received_) : IsUsablePicture(*received_)) return received_;
    api_.av_frame_unref(received_);
  }
  return nullptr;
}

bool IsUsableSound(const AVFrame& frame) {
  return frame.nb_samples > 0 && frame.sample_rate > 0 && frame.ch_layout.nb_channels > 0 && frame.format >= 0 &&
         frame.data[0] != nullptr;
}

bool IsUsablePicture(const AVFrame& frame) {
  return frame.width > 0 && frame.height > 0 && frame.width <= kMaxPictureDimension &&
         frame.height <= kMaxPictureDimension && frame.format >= 0 && frame.data[0] != nullptr;
}

}  // namespace velo::media
