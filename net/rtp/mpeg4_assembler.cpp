#include "net/rtp/mpeg4_assembler.h"

#include "common/ascii_text.h"
#include "net/rtp/rtp_packet.h"

namespace velo {
namespace mpeg4 {
namespace {

// MSB-first bit reader that reports running past the end instead of reading it.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) {
        overrun_ = true;
        return 0;
      }
      value = value << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return value;
  }
  bool Overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

bool IsVolStartCode(uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// Start codes that begin a frame's configuration headers: visual object
// sequence, visual object, video object (00-1F) and video object layer.
bool IsConfigStartCode(uint8_t code) {
  return code == kVisualObjectSequence || code == 0xB5 || code <= 0x2F;
}

}  // namespace

std::vector<uint8_t> ConfigFromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  const size_t at = ascii::FindNoCase(hex, "000001b0");
  if (at == std::string_view::npos) return bytes;
  for (size_t i = at; i + 1 < hex.size() && bytes.size() < kMaxConfigBytes; i += 2) {
    const int high = ascii::HexDigitValue(hex[i]);
    const int low = ascii::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

int32_t FindStartCode(std::span<const uint8_t> bytes, size_t from) {
  // The code byte behind the prefix must be there too.
  for (size_t i = from; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return static_cast<int32_t>(i);
  }
  return -1;
}

std::optional<VolInfo> ParseVideoObjectLayer(std::span<const uint8_t> config) {
  int32_t at = FindStartCode(config);
  while (at >= 0 && !IsVolStartCode(config[static_cast<size_t>(at) + 3])) {
    at = FindStartCode(config, static_cast<size_t>(at) + 3);
  }
  if (at < 0) return std::nullopt;
  BitReader bits(config.subspan(static_cast<size_t>(at) + 4));
  VolInfo info;
  bits.Read(1);  // random_accessible_vol
  bits.Read(8);  // video_object_type_indication
  uint32_t verid = 1;
  if (bits.Read(1)) {  // is_object_layer_identifier
    verid = bits.Read(4);
    bits.Read(3);  // video_object_layer_priority
  }
  if (bits.Read(4) == 0xF) {  // aspect_ratio_info: extended PAR
    bits.Read(8);
    bits.Read(8);
  }
  if (bits.Read(1)) {  // vol_control_parameters
    bits.Read(2);      // chroma_format
    bits.Read(1);      // low_delay
    if (bits.Read(1)) {  // vbv_parameters: rates, buffer size, occupancy
      bits.Read(15);
      bits.Read(1);
      bits.Read(15);
      bits.Read(1);
      bits.Read(15);
      bits.Read(1);
      bits.Read(3);
      bits.Read(11);
      bits.Read(1);
      bits.Read(15);
      bits.Read(1);
    }
  }
  const uint32_t shape = bits.Read(2);
  if (shape == 3 && verid != 1) bits.Read(4);  // video_object_layer_shape_extension
  if (bits.Read(1) != 1) return std::nullopt;  // marker
  info.timeIncrementResolution = bits.Read(16);
  if (bits.Read(1) != 1 || info.timeIncrementResolution == 0) return std::nullopt;
  if (bits.Read(1)) {  // fixed_vop_rate: the increment takes as many bits as the resolution needs
    int width = 1;
    while (width < 16 && (1u << width) < info.timeIncrementResolution) ++width;
    bits.Read(width);
  }
  if (shape == 0) {
    if (bits.Read(1) != 1) return std::nullopt;
    info.width = static_cast<int32_t>(bits.Read(13));
    if (bits.Read(1) != 1) return std::nullopt;
    info.height = static_cast<int32_t>(bits.Read(13));
    if (bits.Read(1) != 1) return std::nullopt;
    info.rectangular = true;
  }
  if (bits.Overrun()) return std::nullopt;
  return info;
}

bool FirstVopIsIntra(std::span<const uint8_t> bytes) {
  int32_t at = FindStartCode(bytes);
  while (at >= 0) {
    const auto i = static_cast<size_t>(at);
    if (bytes[i + 3] == kVop) return i + 4 < bytes.size() && (bytes[i + 4] >> 6) == 0;
    at = FindStartCode(bytes, i + 3);
  }
  return false;
}

}  // namespace mpeg4

// ---------------------------------------------------------------------------
// Mpeg4Assembler

void Mpeg4Assembler::Reset() {
  tracker_.Reset();
  frame_.Clear();
  waiting_ = true;
  checkNext_ = true;
  completed_ = {};
}

void Mpeg4Assembler::Discard() {
  frame_.Clear();
  waiting_ = true;
  checkNext_ = false;
}

int32_t Mpeg4Assembler::OnPacket(std::span<const uint8_t> packet, uint32_t now) {
  if (packet.size() < static_cast<size_t>(kRtpHeaderBytes)) return RtpAssembly::kIgnored;
  const uint32_t flags = tracker_.Track(packet);
  if (flags & (RtpSequenceTracker::kOtherSsrc | RtpSequenceTracker::kOld)) return RtpAssembly::kIgnored;
  const bool marker = (flags & RtpSequenceTracker::kMarker) != 0;
  const auto payload = RtpPayload(packet);
  const bool startsWithCode =
      payload && payload->size() >= 4 && (*payload)[0] == 0 && (*payload)[1] == 0 && (*payload)[2] == 1;
  if (flags & RtpSequenceTracker::kGap) {
    Discard();
    // The lost packets may have ended the previous frame: a packet that
    // begins with a start code starts a new one, checked at once. Any other
    // packet belongs to a damaged frame; its marker arms the check of the next.
    checkNext_ = startsWithCode;
    if (marker && !startsWithCode) {
      checkNext_ = true;
      return RtpAssembly::kUsed;
    }
  }
  if (!payload || payload->size() < 2) {
    if (waiting_) checkNext_ = checkNext_ || marker;
    return RtpAssembly::kIgnored;
  }
  if (waiting_) {
    const bool intraStart = checkNext_ && startsWithCode && mpeg4::FirstVopIsIntra(*payload);
    if (!intraStart) {
      // Whatever follows a marker starts a frame worth checking.
      checkNext_ = marker;
      return RtpAssembly::kUsed;
    }
    waiting_ = false;
    checkNext_ = false;
  }
  if (frame_.Empty()) frameTick_ = now;
  if (static_cast<int64_t>(frame_.Length()) + static_cast<int64_t>(payload->size()) > kMaxFrameBytes ||
      !frame_.Append(payload->data(), static_cast<int32_t>(payload->size()))) {
    ++oversized_;
    Discard();
    checkNext_ = marker;
    return RtpAssembly::kUsed;
  }
  if (!marker) return RtpAssembly::kUsed;
  completed_.bytes = frame_.View();
  completed_.timestamp = tracker_.LastTimestamp();
  completed_.arrivalTick = frameTick_;
  completed_.key = mpeg4::FirstVopIsIntra(frame_.View());
  frame_.Clear();
  return RtpAssembly::kFrameComplete;
}

// ---------------------------------------------------------------------------
// Decode-thread preparation

bool PrepareMpeg4Frame(std::span<const uint8_t> frame, bool hadPicture, std::span<const uint8_t> config,
                       ByteBuffer& out) {
  out.Clear();
  const int32_t start = mpeg4::FindStartCode(frame);
  if (start < 0) return false;
  frame = frame.subspan(static_cast<size_t>(start));
  bool hasVop = false;
  for (int32_t at = 0; at >= 0; at = mpeg4::FindStartCode(frame, static_cast<size_t>(at) + 3)) {
    if (frame[static_cast<size_t>(at) + 3] == mpeg4::kVop) {
      hasVop = true;
      break;
    }
  }
  if (!hasVop) return false;
  if (!hadPicture) {
    if (!mpeg4::FirstVopIsIntra(frame)) return false;
    // The decoder has not seen the stream's headers yet unless they lead this
    // frame: give it the configuration from the SDP.
    if (!mpeg4::IsConfigStartCode(frame[3]) && !config.empty() &&
        !out.Append(config.data(), static_cast<int32_t>(config.size()))) {
      return false;
    }
  }
  return out.Append(frame.data(), static_cast<int32_t>(frame.size()));
}

}  // namespace velo
