#include "record/avi_format.h"

#include <cstring>
#include <string_view>

namespace velo {

namespace {

// Four characters as the little-endian 32-bit value; a shorter text is
// padded with spaces, as four-character codes are.
constexpr uint32_t FourCc(std::string_view text) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '};
    value |= static_cast<uint32_t>(c) << (8 * i);
  }
  return value;
}

// Appends little-endian fields to the header under construction.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(size_t size) { bytes_.reserve(size); }
  void Tag(std::string_view text) { U32(FourCc(text)); }
  void U32(uint32_t value) {
    uint8_t le[4];
    StoreLe32(le, value);
    bytes_.insert(bytes_.end(), le, le + 4);
  }
  void U16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

AviWaveFormat AviWaveFormatFor(int32_t audioFormat) {
  switch (audioFormat) {
    case 0:
      return {6, 8000, 8000, 1, 8};
    case 1:
      return {7, 8000, 8000, 1, 8};
    case 6:
    case 10:
      return {1, 48000, 96000, 2, 16};
    case 8:
    case 13:
      return {1, 16000, 32000, 2, 16};
    case 9:
    case 14:
      return {1, 24000, 48000, 2, 16};
    case 12:
      return {1, 12000, 24000, 2, 16};
    default:
      return {1, 8000, 16000, 2, 16};
  }
}

uint32_t AviChunkId(AviStream stream) { return stream == AviStream::kVideo ? FourCc("00db") : FourCc("01wb"); }

std::vector<uint8_t> BuildAviHeader(const AviStreamSettings& s) {
  const bool audio = s.hasAudio;
  const size_t moviOffset = AviMoviListOffset(audio);
  const uint32_t width = static_cast<uint32_t>(s.width);
  const uint32_t height = static_cast<uint32_t>(s.height);
  const VideoCodecDescriptor* video = FindVideoCodec(s.codec);
  const std::string_view fourCc = video != nullptr ? video->aviFourCc : std::string_view();
  const uint32_t numerator = s.rateNumerator == 0 ? 1 : s.rateNumerator;
  HeaderBuilder h(AviHeaderBytes(audio));

  h.Tag("RIFF");
  h.U32(static_cast<uint32_t>(moviOffset - 8));  // patched at close
  h.Tag("AVI ");
  h.Tag("LIST");
  h.U32(audio ? 294 : 192);
  h.Tag("hdrl");

  h.Tag("avih");
  h.U32(56);
  h.U32(s.rateDenominator * (1000000 / numerator));  // microseconds per frame
  h.U32(0);                                          // max bytes per second
  h.U32(0);                                          // padding granularity
  h.U32(audio ? 0x110 : 0x10);                       // has index (+ interleaved)
  h.U32(0);                                          // total frames, patched
  h.U32(0);                                          // initial frames
  h.U32(audio ? 2 : 1);                              // streams
  h.U32(0);                                          // suggested buffer size
  h.U32(width);
  h.U32(height);
  for (int i = 0; i < 4; ++i) h.U32(0);

  h.Tag("LIST");
  h.U32(116);
  h.Tag("strl");
  h.Tag("strh");
  h.U32(56);
  h.Tag("vids");
  h.Tag(fourCc);
  h.U32(0);  // flags
  h.U16(0);  // priority
  h.U16(0);  // language
  h.U32(0);  // initial frames
  h.U32(s.rateDenominator);
  h.U32(s.rateNumerator);
  h.U32(0);  // start
  h.U32(0);  // length, patched
  h.U32(0);  // suggested buffer size
  h.U32(10000);
  h.U32(0);  // sample size
  h.U16(0);
  h.U16(0);
  h.U16(static_cast<uint16_t>(width));
  h.U16(static_cast<uint16_t>(height));

  h.Tag("strf");
  h.U32(40);
  h.U32(40);
  h.U32(width);
  h.U32(height);
  h.U16(1);   // planes
  h.U16(24);  // bit count
  h.Tag(fourCc);
  h.U32(width * 3 * height);
  for (int i = 0; i < 4; ++i) h.U32(0);

  if (audio) {
    const AviWaveFormat wave = AviWaveFormatFor(s.audioFormat);
    h.Tag("LIST");
    h.U32(94);
    h.Tag("strl");
    h.Tag("strh");
    h.U32(56);
    h.Tag("auds");
    h.U32(0);  // handler
    h.U32(0);  // flags
    h.U16(0);  // priority
    h.U16(0);  // language
    h.U32(0);  // initial frames
    h.U32(1);  // scale
    h.U32(wave.samplesPerSecond);
    h.U32(0);  // start
    h.U32(0);  // length, patched
    h.U32(0);  // suggested buffer size
    h.U32(10000);
    h.U32(1);  // sample size
    for (int i = 0; i < 4; ++i) h.U16(0);

    h.Tag("strf");
    h.U32(18);
    h.U16(wave.formatTag);
    h.U16(1);  // channels
    h.U32(wave.samplesPerSecond);
    h.U32(wave.bytesPerSecond);
    h.U16(wave.blockAlign);
    h.U16(wave.bitsPerSample);
    h.U16(0);  // extra size
  }

  h.Tag("LIST");
  h.U32(0);  // movi size, patched
  h.Tag("movi");
  return h.Take();
}

void PutAviIndexEntry(std::span<uint8_t, kAviIndexEntryBytes> out, uint32_t chunkId, uint32_t flags,
                      uint32_t offset, uint32_t size) {
  StoreLe32(out.data(), chunkId);
  StoreLe32(out.data() + 4, flags);
  StoreLe32(out.data() + 8, offset);
  StoreLe32(out.data() + 12, size);
}

}  // namespace velo
