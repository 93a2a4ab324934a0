#include "view/picture_source.h"

#include <algorithm>
#include <filesystem>

#include "media/codec_library.h"
#include "media/picture_headers.h"
#include "session/camera_link.h"

namespace velo {

namespace {

// The decoder's conversion into a buffer of the source's own.
bool Convert(media::BaseDecoder* decoder, std::vector<uint8_t>& buffer, media::BitmapInfoHeader& header, int width,
             int height) {
  if (decoder == nullptr) return false;
  if (decoder->GetPicture(buffer, &header, width, height) > 0) return true;
  // Too small a buffer: the header says what is needed; grow within bounds.
  if (header.biSizeImage == 0 || header.biSizeImage <= buffer.size() ||
      header.biSizeImage > PictureSource::kDecodeBufferBytes) {
    return false;
  }
  buffer.resize(header.biSizeImage);
  return decoder->GetPicture(buffer, &header, width, height) > 0;
}

// The part of a width × height picture to draw: inside it, its left and
// top moved back to even pixels (the chroma grid of the decoders' formats);
// empty for the whole picture or none.
platform::ui::Rect DrawnRegion(const std::function<platform::ui::Rect(int, int)>* region, int width, int height) {
  if (region == nullptr || width <= 0 || height <= 0) return {};
  const platform::ui::Rect asked = (*region)(width, height);
  const platform::ui::Rect inside{std::max(asked.left, 0) & ~1, std::max(asked.top, 0) & ~1,
                                  std::min(asked.right, width), std::min(asked.bottom, height)};
  if (inside.Empty() || inside == platform::ui::Rect{0, 0, width, height}) return {};
  return inside;
}

}  // namespace

std::span<uint8_t> PictureSource::Bits() {
  if (!havePicture_ || !native_) return {};
  const size_t size = media::BgrImageSize(header_.biWidth, header_.biHeight);
  return {buffer_.data(), std::min(buffer_.size(), size)};
}

bool PictureSource::Take(int32_t pictureId, const std::function<platform::ui::Size(int, int)>* target,
                         bool& counted, const std::function<platform::ui::Rect(int, int)>* region) {
  if (target == nullptr) region = nullptr;
  counted = pictureId != lastPictureId_;
  media::CodecLibrary* codecs = link_->Codecs();
  if (codecs == nullptr) return false;
  const VideoCodec codec = link_->ShownCodec();
  const VideoCodecDescriptor* descriptor = FindVideoCodec(codec);
  media::BaseDecoder* decoder = codecs->Video(codec);
  if (descriptor == nullptr || decoder == nullptr) return false;
  const auto sizeFor = [&](int width, int height) {
    return target == nullptr ? platform::ui::Size{-1, -1} : (*target)(width, height);
  };
  bool stored = false;
  int nativeWidth = 0;
  int nativeHeight = 0;
  // The window's picture is converted when it is drawn, straight into the
  // window's pixels; here only its size is settled.
  const auto convert = [&] {
    const platform::ui::Size size = sizeFor(nativeWidth, nativeHeight);
    if (target == nullptr) return Convert(decoder, buffer_, header_, size.width, size.height);
    if (nativeWidth <= 0 || nativeHeight <= 0 || size.width <= 0 || size.height <= 0 ||
        size.width > media::kMaxPictureDimension || size.height > media::kMaxPictureDimension) {
      return false;
    }
    header_ = media::MakeBgrHeader(size.width, size.height, media::BgrImageSize(size.width, size.height));
    return true;
  };
  if (descriptor->decodeSite == VideoDecodeSite::kDecodeThread) {
    // Decoded as it arrived: the decoder holds the newest picture.
    decoder->GetPictureSize(nativeWidth, nativeHeight);
    stored = convert();
    decoderCodec_ = codec;
  } else {
    // The newest frame is decoded here, by a decoder that starts afresh
    // whenever the window switches to it.
    if (decoderCodec_ != codec) {
      decoder->Reopen();
      decoderCodec_ = codec;
    }
    const int32_t step = pictureId - lastPictureId_;
    link_->AddReceivedPictures(step > 0 && step < 10 ? step : 1);
    lastPictureId_ = pictureId;
    const int32_t length = link_->CopyLatestJpeg(jpegFrame_);
    if (length < kMinJpegBytes || length > kMaxJpegBytes) return false;
    // The decoder may decode the picture smaller when it is drawn much
    // smaller; its own size (from the frame header) gives the drawn size.
    if (const std::optional<media::PictureSize> own = media::JpegPictureSize(jpegFrame_.View())) {
      const int width = static_cast<int>(own->width);
      const int height = static_cast<int>(own->height);
      platform::ui::Size drawn = sizeFor(width, height);
      // A part drawn over the whole area needs the picture that much larger.
      if (const platform::ui::Rect part = DrawnRegion(region, width, height); !part.Empty()) {
        drawn = {static_cast<int>(int64_t{drawn.width} * width / part.Width()),
                 static_cast<int>(int64_t{drawn.height} * height / part.Height())};
      }
      decoder->SetDrawnSize(drawn.width, drawn.height);
    } else {
      decoder->SetDrawnSize(-1, -1);
    }
    media::BitmapInfoHeader decoded;
    if (decoder->Decode(jpegFrame_.View(), &decoded) < 0) return false;
    nativeWidth = decoded.biWidth;
    nativeHeight = decoded.biHeight;
    stored = convert();
  }
  lastPictureId_ = pictureId;
  if (stored) {
    havePicture_ = true;
    native_ = target == nullptr;
    nativeWidth_ = nativeWidth;
    nativeHeight_ = nativeHeight;
    region_ = DrawnRegion(region, nativeWidth, nativeHeight);
    link_->Facts().SetVideoSize(header_.biWidth, header_.biHeight);
    // The recording keeps the stream's own size, not the size shown.
    link_->SetRecordingVideoSize(nativeWidth, nativeHeight);
  }
  return stored;
}

bool PictureSource::WriteInto(const media::PixelTarget& target, int width, int height) {
  media::CodecLibrary* codecs = link_->Codecs();
  if (!havePicture_ || codecs == nullptr) return false;
  media::BaseDecoder* decoder = codecs->Video(decoderCodec_);
  if (decoder == nullptr) return false;
  if (region_.Empty()) return decoder->GetPictureInto(target, width, height) > 0;
  const media::PictureRegion part{region_.left, region_.top, region_.Width(), region_.Height()};
  return decoder->GetPictureInto(target, width, height, &part) > 0;
}

void PictureSource::Reset() {
  havePicture_ = false;
  region_ = {};
  lastPictureId_ = -1;
  // The picture-sized buffer goes with the picture.
  std::vector<uint8_t>().swap(buffer_);
}

bool PictureSource::WriteSnapshot(const std::string& folder, const std::string& fileName) {
  // At the picture's own size, in a buffer of its own that lives only as
  // long as the snapshot.
  std::vector<uint8_t> snapshot;
  media::BitmapInfoHeader header;
  media::CodecLibrary* codecs = link_->Codecs();
  media::BaseDecoder* decoder = codecs != nullptr ? codecs->Video(decoderCodec_) : nullptr;
  if (decoder != nullptr && decoder->Reduction() > 0 && jpegFrame_.Length() > 0) {
    // The window's picture was decoded smaller than it was sent; the
    // snapshot keeps the full picture, so its JPEG is decoded again at its
    // own size (the next picture taken sets the drawn size again).
    decoder->SetDrawnSize(-1, -1);
    decoder->Decode(jpegFrame_.View(), nullptr);
  }
  const bool converted = codecs != nullptr && Convert(codecs->Video(decoderCodec_), snapshot, header, -1, -1);
  const VideoCodecDescriptor* descriptor = FindVideoCodec(decoderCodec_);
  if (!converted && (descriptor == nullptr || descriptor->decodeSite != VideoDecodeSite::kWindow)) return false;
  if (converted) {
    snapshots_.Write(folder, fileName, snapshot.data(), header.biWidth, header.biHeight,
                     std::filesystem::file_time_type::clock::now());
  }
  return true;
}

}  // namespace velo
