#pragma once
// The render pipeline's source: takes the newest picture of the camera link's
// session, converted by the decoder in use to the size it will be drawn at
// (or to its own size when a stage or a snapshot needs every pixel), and
// writes snapshots at the picture's own size.
//
// Threads: the render thread only (the link's own locks guard what it reads
// there).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "media/picture_header.h"
#include "platform/ui/geometry.h"

namespace velo {

class IPCameraLink;

class PictureSource {
 public:
  // The largest converted picture (the decode buffer's size).
  static constexpr size_t kDecodeBufferBytes = 60466176;
  // JPEG frames outside this range are not decoded; the previous picture stays.
  static constexpr int32_t kMinJpegBytes = 1001;
  static constexpr int32_t kMaxJpegBytes = 599999;


  explicit PictureSource(IPCameraLink* link) : link_(link) {}

  // The identity of the picture last taken (-1 before one, or after Reset).
  int32_t LastPictureId() const { return lastPictureId_; }
  // Converts the newest picture: at its own size when `target` is empty,
  // else to the size `target` gives for it. True when a picture was stored.
  // `counted` is set when the identity is new (a frame to count).
  bool Take(int32_t pictureId, const std::function<platform::ui::Size(int, int)>* target, bool& counted);
  bool HasPicture() const { return havePicture_; }
  bool Native() const { return native_; }
  // The stored picture (24-bit BGR, bottom-up) and its header.
  std::span<uint8_t> Bits();
  const media::BitmapInfoHeader& Header() const { return header_; }
  // The stream's own picture size of the stored picture.
  int NativeWidth() const { return nativeWidth_; }
  int NativeHeight() const { return nativeHeight_; }
  // Forgets the picture (after a stop); the next one is taken afresh.
  void Reset();
  // Converts the current picture at its own size and writes it as a
  // snapshot. False when the request must wait for the next tick (an H.264
  // or MPEG-4 conversion failed); a JPEG request is served either way.
  bool WriteSnapshot(const std::string& folder, const std::string& fileName);

 private:
  enum class DecoderKind { kNone = 0, kMpeg4 = 1, kJpeg = 2, kH264 = 3 };

  IPCameraLink* link_;
  int32_t lastPictureId_ = -1;
  media::BitmapInfoHeader header_;
  std::vector<uint8_t> buffer_;
  bool havePicture_ = false;
  bool native_ = false;
  int nativeWidth_ = 0;
  int nativeHeight_ = 0;
  DecoderKind decoderKind_ = DecoderKind::kNone;
  ByteBuffer jpegFrame_;
};

}  // namespace velo
