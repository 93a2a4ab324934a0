// One encoded frame from the network into a decoder, then converted at a size
// picked by the input. The first byte chooses: bits 0-1 the decoder (JPEG,
// H.264, MPEG-4, H.264 deinterlaced), bits 2-3 the target size. The decoders
// keep state between inputs, as a stream does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/process_switches.h"
#include "media/codec_library.h"

namespace {

velo::media::CodecLibrary& Codecs() {
  static auto* codecs = new velo::media::CodecLibrary();
  return *codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velo::media;
  if (size < 1) return 0;
  CodecLibrary& codecs = Codecs();
  // The decoder the first byte picks: JPEG, H.264, MPEG-4, H.264 (with the
  // deinterlace switch on).
  static constexpr velo::VideoCodec kCodecs[4] = {velo::VideoCodec::kJpeg, velo::VideoCodec::kH264,
                                                  velo::VideoCodec::kMpeg4, velo::VideoCodec::kH264};
  BaseDecoder* decoder = codecs.Video(kCodecs[data[0] & 3]);
  if (decoder == nullptr) __builtin_trap();  // the system FFmpeg must bind
  const uint8_t choice = data[0];
  const std::span<const uint8_t> frame(data + 1, size - 1);
  static constexpr int kTargets[4][2] = {{-1, -1}, {64, 48}, {17, 9}, {1, 1}};
  const int* target = kTargets[(choice >> 2) & 3];

  velo::DeinterlaceSwitch() = (choice & 3) == 3;
  BitmapInfoHeader header;
  auto convert = [&] {
    // Huge pictures are legal up to the decoders' limit, but converting them
    // on every input would only grow the fuzzer's memory, not its reach.
    if (static_cast<int64_t>(header.biWidth) * header.biHeight > 4'000'000) return;
    // Ask once for the size, then convert into a buffer of exactly that size
    // surrounded by guard bytes that must survive.
    BitmapInfoHeader needed;
    decoder->GetPicture(std::span<uint8_t>(), &needed, target[0], target[1]);
    std::vector<uint8_t> buffer(needed.biSizeImage + 32, 0x5A);
    const int rows =
        decoder->GetPicture(std::span<uint8_t>(buffer.data() + 16, needed.biSizeImage), &header, target[0], target[1]);
    if (rows < 0 || rows > header.biHeight) __builtin_trap();
    for (size_t i = 0; i < 16; ++i) {
      if (buffer[i] != 0x5A || buffer[buffer.size() - 1 - i] != 0x5A) __builtin_trap();
    }
    // And straight into top-down rows exactly the picture's width apart (no
    // room for whole-group writes), guarded the same way.
    if (header.biWidth <= 0 || header.biHeight <= 0) return;
    const size_t rowBytes = static_cast<size_t>(header.biWidth) * 3;
    std::vector<uint8_t> window(rowBytes * static_cast<size_t>(header.biHeight) + 32, 0x5A);
    const int written = decoder->GetPictureInto({window.data() + 16, static_cast<ptrdiff_t>(rowBytes), rowBytes},
                                               header.biWidth, header.biHeight);
    if (written < 0 || written > header.biHeight) __builtin_trap();
    for (size_t i = 0; i < 16; ++i) {
      if (window[i] != 0x5A || window[window.size() - 1 - i] != 0x5A) __builtin_trap();
    }
  };
  if (decoder->Decode(frame, &header, /*serialise=*/true) >= 0) convert();
  return 0;
}
