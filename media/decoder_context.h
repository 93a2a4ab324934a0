#pragma once
// One FFmpeg decoder session: the codec, its context, and the packet and frame
// used to talk to it through the send/receive calls. The video decoders and
// the AAC decoder build on it; it knows nothing of slots, pictures or windows.
//
// Threads: Open, Reopen and Close take the FFmpegLock; every call on one
// context comes from one thread at a time (the decoder that owns it ensures
// that).

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/limits.h"
#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"

namespace velo::media {

// The largest encoded frame handed to a decoder. A camera frame is far
// smaller; anything larger is refused as corrupt rather than copied.
inline constexpr size_t kMaxEncodedFrameBytes = limits::kMaxEncodedFrameBytes;

class DecoderContext {
 public:
  // The table must outlive the context.
  DecoderContext(const CodecApi& api, FFmpegLock lock, AVCodecID codecId) : api_(api), lock_(lock), id_(codecId) {}
  ~DecoderContext();
  DecoderContext(const DecoderContext&) = delete;
  DecoderContext& operator=(const DecoderContext&) = delete;

  // Finds the decoder and opens a context for it with `options` (may be null;
  // the library consumes the entries it knows). False when the codec could not
  // be opened; the session then has no context and every decode fails.
  bool Open(AVDictionary** options);
  // Replaces an existing context by a fresh one (the decoder forgets its
  // reference pictures). Does nothing when there is no context.
  bool Reopen(AVDictionary** options);
  // Closes and frees the context; the session can be opened again.
  void Close();
  // The reduced-resolution decoding (FFmpeg's lowres: pictures come out at
  // 1/2^shift of their size each way, 0..3) that the next Open or Reopen
  // applies; it stays for later ones. A decoder that cannot reduce clamps it.
  void SetLowres(int shift) { lowres_ = shift < 0 ? 0 : shift > 3 ? 3 : shift; }
  int Lowres() const { return lowres_; }
  bool IsOpen() const { return context_ != nullptr; }
  // The threads the library decodes on (it settles "auto" when opening); 0
  // without a context.
  int ThreadCount() const { return context_ != nullptr ? context_->thread_count : 0; }

  // Hands one encoded frame to the decoder. The bytes are copied into a packet
  // of the library's own with the zero padding its bitstream readers need, so
  // the caller's buffer needs nothing past the frame. False on a decoder error
  // or an empty or oversized frame.
  bool Send(std::span<const uint8_t> frame);
  // The next picture (or, for an audio codec, block of samples) the decoder
  // has ready, or null when it has none (it needs more input, or its output
  // was unusable). The frame is owned here and
  // valid until the next Receive, Send or Close; the caller may move its
  // reference out with av_frame_move_ref.
  AVFrame* Receive();

 private:
  bool OpenLocked(AVDictionary** options) VELO_REQUIRES(lock_);
  void CloseLocked() VELO_REQUIRES(lock_);

  const CodecApi& api_;
  FFmpegLock lock_;
  const AVCodecID id_;
  const AVCodec* codec_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* received_ = nullptr;
  int lowres_ = 0;
};

// True when a decoded audio frame has samples, a rate, channels and a format.
bool IsUsableSound(const AVFrame& frame);

// True when a decoded frame has a size and format the converters can take:
// both sides within 1..kMaxPictureDimension, a known format, pixels present.
bool IsUsablePicture(const AVFrame& frame);

}  // namespace velo::media
