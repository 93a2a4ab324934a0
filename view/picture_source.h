#pragma once
// The render pipeline's source: takes the newest picture of the camera link's
// session and has the decoder in use convert it, either straight into the
// window's pixels at the size it is drawn at (WriteInto, when the present
// step draws), or at its own size into a buffer of its own when a stage or an
// overlay needs every pixel; and writes snapshots at the picture's own size.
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
#include "common/video_codec.h"
#include "media/picture_converter.h"
#include "media/picture_header.h"
#include "platform/ui/geometry.h"
#include "record/snapshot_writer.h"
#include "view/present_step.h"

namespace velo {

class IPCameraLink;

class PictureSource final : public PictureWriter {
 public:
  // The largest converted picture (the decode buffer's size).
  static constexpr size_t kDecodeBufferBytes = 60466176;
  // JPEG frames outside this range are not decoded; the previous picture stays.
  static constexpr int32_t kMinJpegBytes = 1001;
  static constexpr int32_t kMaxJpegBytes = 599999;


  explicit PictureSource(IPCameraLink* link) : link_(link) {}

  // The identity of the picture last taken (-1 before one, or after Reset).
  int32_t LastPictureId() const { return lastPictureId_; }
  // Takes the newest picture (a JPEG one is decoded here, after telling the
  // decoder the size it will be drawn at, so that it may decode it at 1/2,
  // 1/4 or 1/8; this is the one place the decoder learns it): converted at its
  // own size into the buffer when `target` is empty; else left with the
  // decoder, to be converted by WriteInto at the size `target` gives for it.
  // True when there is a picture. `counted` is set when the identity is new
  // (a frame to count). With `region` (and a `target`), only the part of
  // the picture it gives for the picture's own size is drawn (Region): it is
  // cut from the decoder's planes, and a JPEG is decoded as large as that
  // part needs.
  bool Take(int32_t pictureId, const std::function<platform::ui::Size(int, int)>* target, bool& counted,
            const std::function<platform::ui::Rect(int, int)>* region = nullptr);
  bool HasPicture() const { return havePicture_; }
  bool Native() const { return native_; }
  // The picture in the buffer (24-bit BGR, bottom-up; empty unless Native)
  // and its header (for one left with the decoder: the size it is drawn at).
  std::span<uint8_t> Bits();
  const media::BitmapInfoHeader& Header() const { return header_; }
  // Converts the picture taken last (or, for a codec decoded on a decode
  // thread, a newer one decoded since) into the caller's rows.
  bool WriteInto(const media::PixelTarget& target, int width, int height) override;
  // The part of the picture WriteInto converts (top-down pixels of its own
  // size; its left and top on even pixels, where every plane of the
  // decoders' formats can be cut); empty when it converts all of it.
  const platform::ui::Rect& Region() const { return region_; }
  // The stream's own picture size of the stored picture.
  int NativeWidth() const { return nativeWidth_; }
  int NativeHeight() const { return nativeHeight_; }
  // Forgets the picture (after a stop); the next one is taken afresh.
  void Reset();
  // Converts the current picture at its own size (a JPEG decoded smaller for
  // the window is decoded again at full size first) and writes it as a
  // snapshot. False when the request must wait for the next tick (the
  // conversion of a picture from a decode thread failed); a request on a codec
  // the window decodes itself (JPEG) is served either way.
  bool WriteSnapshot(const std::string& folder, const std::string& fileName);

 private:
  IPCameraLink* link_;
  int32_t lastPictureId_ = -1;
  media::BitmapInfoHeader header_;
  std::vector<uint8_t> buffer_;
  bool havePicture_ = false;
  bool native_ = false;
  int nativeWidth_ = 0;
  int nativeHeight_ = 0;
  platform::ui::Rect region_;
  VideoCodec decoderCodec_ = VideoCodec::kNone;  // the decoder used last
  ByteBuffer jpegFrame_;
  // This window's snapshot names (kept apart from other windows' in the
  // same folder).
  SnapshotWriter snapshots_;
};

}  // namespace velo
