#include "net/rtp/audio_depacketizer.h"

#include <optional>

#include "common/byte_reader.h"
#include "net/rtp/rtp_packet.h"

namespace velo {
namespace {

// MPEG-4 sampling frequency index to rate; the last three are reserved.
constexpr int32_t kSamplingRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// The RTP clock a format code announces for AAC.
int32_t AnnouncedAacRate(int32_t format) {
  switch (format) {
    case 6:
      return 48000;
    case 11:
      return 8000;
    case 12:
      return 12000;
    case 13:
      return 16000;
    case 14:
      return 24000;
    default:
      return -1;
  }
}

// An ADTS header starts the unit: the 12-bit sync word and layer 0.
bool StartsWithAdts(std::span<const uint8_t> unit) {
  return unit.size() >= 2 && unit[0] == 0xFF && (unit[1] & 0xF6) == 0xF0;
}

// The RFC 3640 AU headers we understand: 13-bit size, 3-bit index (delta).
constexpr uint32_t kAuHeaderBits = 16;
constexpr size_t kMaxUnitsPerPacket = 64;

}  // namespace

AudioDepacketizer::AudioDepacketizer(int32_t format) { SetFormat(format); }

void AudioDepacketizer::SetFormat(int32_t format) {
  format_ = (format >= 0 && format <= kLastFormat) ? format : kPcma;
}

void AudioDepacketizer::ApplyAacConfig(uint16_t config) {
  const uint32_t index = (config & 0x780u) >> 7;
  aacRate_ = kSamplingRates[index];
  aacObjectType_ = static_cast<int32_t>((config & 0xF800u) >> 11);
  aacChannels_ = static_cast<int32_t>((config & 0x38u) >> 3);
  // ADTS carries the object type in a 2-bit profile field (type - 1): only
  // types 1-4 fit; anything else would write into the neighbouring fields.
  const bool profileFits = aacObjectType_ >= 1 && aacObjectType_ <= 4;
  if (aacChannels_ != 1 || !profileFits || aacRate_ != AnnouncedAacRate(format_)) return;

  // ADTS fixed header (ISO/IEC 13818-7 6.2): sync word, MPEG-2, layer 0,
  // no CRC; profile, frequency index, channel configuration; the frame
  // length (filled per frame) and buffer fullness; one raw data block.
  adtsTemplate_ = {0xFF, 0xF9, 0x00, 0x00, 0x00, 0x01, 0x80};
  const auto channels = static_cast<uint32_t>(aacChannels_);
  adtsTemplate_[2] |= static_cast<uint8_t>(index << 2);
  adtsTemplate_[2] |= static_cast<uint8_t>((static_cast<uint32_t>(aacObjectType_) - 1) << 6);
  adtsTemplate_[2] |= static_cast<uint8_t>((channels & 4) >> 2);
  adtsTemplate_[3] |= static_cast<uint8_t>((channels & 3) << 6);
}

void AudioDepacketizer::Reset() {
  tracker_.Reset();
  frame_.Clear();
  adtsTemplate_[0] = 0;
  DropFragment();
}

int AudioDepacketizer::OnPacket(std::span<const uint8_t> packet) {
  if (packet.size() < 12) return kNoFrame;
  const uint32_t flags = tracker_.Track(packet);
  if (flags & RtpSequenceTracker::kOtherSsrc) return kNoFrame;
  // A repeated packet still yields a (zero-length) frame: the player queues
  // it without playing anything.
  if (flags & RtpSequenceTracker::kOld) return kFrameReady;
  const auto payload = RtpPayload(packet);
  if (!payload) return kNoFrame;
  if (!IsAac(format_)) {
    // G.711, G.726 and L16 payloads are the audio itself; a gap only means
    // a short dropout, so the marker and losses do not matter here.
    if (!frame_.Append(payload->data(), static_cast<int32_t>(payload->size()))) return kNoFrame;
    return kFrameReady;
  }
  return OnAacPayload(*payload, flags);
}

// RFC 3640 3.2 (AAC-hbr): AU-headers-length in bits (16 bits), the AU
// headers (13-bit AU-size, 3-bit AU-index or AU-index-delta each), then the
// access units back to back.
int AudioDepacketizer::OnAacPayload(std::span<const uint8_t> payload, uint32_t flags) {
  if (payload.size() < 2) {
    DropFragment();
    return kNoFrame;
  }
  const uint32_t headerBits = ReadU16(payload, 0).value_or(0);
  const size_t count = headerBits / kAuHeaderBits;
  const size_t dataOffset = 2 + headerBits / 8;
  if (headerBits == 0 || headerBits % kAuHeaderBits != 0 || count > kMaxUnitsPerPacket ||
      dataOffset > payload.size()) {
    DropFragment();
    return kNoFrame;
  }
  std::array<uint32_t, kMaxUnitsPerPacket> sizes{};
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    sizes[i] = ReadU16(payload, 2 + 2 * i).value_or(0) >> 3;
    total += sizes[i];
  }
  const auto data = payload.subspan(dataOffset);
  const auto units = std::span<const uint32_t>(sizes.data(), count);
  const bool marker = (flags & RtpSequenceTracker::kMarker) != 0;

  // Complete access units: the marker closes the packet and the sizes must
  // account for every byte (trailing bytes mean a layout we do not know).
  if (total == data.size()) {
    DropFragment();
    if (!marker) return kNoFrame;
    return AppendAccessUnits(data, units) ? kFrameReady : kNoFrame;
  }

  // One access unit larger than the packet: a fragment (RFC 3640 3.2.3).
  // Every fragment announces the whole unit's size and carries its
  // timestamp; the marker comes with the last one.
  if (count == 1 && sizes[0] > data.size()) {
    const uint32_t timestamp = tracker_.LastTimestamp();
    const bool continues = fragmentSize_ == sizes[0] && fragmentTimestamp_ == timestamp &&
                           (flags & RtpSequenceTracker::kGap) == 0;
    if (!marker) {
      if (fragmentSize_ != 0 && !continues) DropFragment();
      if (static_cast<size_t>(fragment_.Length()) + data.size() >= sizes[0] ||
          !fragment_.Append(data.data(), static_cast<int32_t>(data.size()))) {
        DropFragment();
        return kNoFrame;
      }
      fragmentSize_ = sizes[0];
      fragmentTimestamp_ = timestamp;
      return kNoFrame;
    }
    bool ready = false;
    if (fragmentSize_ != 0 && continues &&
        static_cast<size_t>(fragment_.Length()) + data.size() == sizes[0] &&
        fragment_.Append(data.data(), static_cast<int32_t>(data.size()))) {
      ready = AppendAccessUnits(fragment_.View(), units);
    }
    DropFragment();
    return ready ? kFrameReady : kNoFrame;
  }

  DropFragment();
  return kNoFrame;
}

bool AudioDepacketizer::AppendAccessUnits(std::span<const uint8_t> data, std::span<const uint32_t> sizes) {
  size_t offset = 0;
  for (const uint32_t size : sizes) {
    const auto unit = data.subspan(offset, size);
    offset += size;
    if (size == 0) return false;
    if (StartsWithAdts(unit)) continue;
    if (!HasAdtsTemplate() || size + adtsTemplate_.size() > kMaxAdtsFrame) return false;
  }

  const int32_t before = frame_.Length();
  offset = 0;
  for (const uint32_t size : sizes) {
    const auto unit = data.subspan(offset, size);
    offset += size;
    bool ok = true;
    if (!StartsWithAdts(unit)) {
      auto header = adtsTemplate_;
      const size_t frameLength = size + header.size();
      header[3] |= static_cast<uint8_t>((frameLength >> 11) & 3);
      header[4] |= static_cast<uint8_t>((frameLength >> 3) & 0xFF);
      header[5] |= static_cast<uint8_t>((frameLength & 7) << 5);
      ok = frame_.Append(header.data(), static_cast<int32_t>(header.size()));
    }
    if (!ok || !frame_.Append(unit.data(), static_cast<int32_t>(unit.size()))) {
      frame_.Erase(before, frame_.Length());
      return false;
    }
  }
  return true;
}

void AudioDepacketizer::DropFragment() {
  fragment_.Clear();
  fragmentSize_ = 0;
  fragmentTimestamp_ = 0;
}

}  // namespace velo
