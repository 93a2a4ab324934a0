#include "session/mpeg4_depacketizer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "media/video_decoders.h"
#include "net/connection_settings.h"
#include "net/rtp/rtp_packet.h"
#include "platform/clock.h"

namespace velo {
namespace mpeg4 {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + 8 <= hex.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < 8 && match; ++k) {
      match = std::tolower(static_cast<unsigned char>(hex[i + k])) == "000001b0"[k];
    }
    if (match) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return bytes;
  for (size_t i = at; i + 1 < hex.size() && bytes.size() < kMaxConfigBytes; i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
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
  if (packet.size() < static_cast<size_t>(kRtpHeaderBytes)) return VideoDepacketizer::kIgnored;
  const uint32_t flags = tracker_.Track(packet);
  if (flags & (RtpSequenceTracker::kOtherSsrc | RtpSequenceTracker::kOld)) return VideoDepacketizer::kIgnored;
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
      return VideoDepacketizer::kUsed;
    }
  }
  if (!payload || payload->size() < 2) {
    if (waiting_) checkNext_ = checkNext_ || marker;
    return VideoDepacketizer::kIgnored;
  }
  if (waiting_) {
    const bool intraStart = checkNext_ && startsWithCode && mpeg4::FirstVopIsIntra(*payload);
    if (!intraStart) {
      // Whatever follows a marker starts a frame worth checking.
      checkNext_ = marker;
      return VideoDepacketizer::kUsed;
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
    return VideoDepacketizer::kUsed;
  }
  if (!marker) return VideoDepacketizer::kUsed;
  completed_.bytes = frame_.View();
  completed_.timestamp = tracker_.LastTimestamp();
  completed_.arrivalTick = frameTick_;
  completed_.key = mpeg4::FirstVopIsIntra(frame_.View());
  frame_.Clear();
  return VideoDepacketizer::kFrameComplete;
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

// ---------------------------------------------------------------------------
// Mpeg4Depacketizer

Mpeg4Depacketizer::Mpeg4Depacketizer(media::Mpeg4Decoder* decoder, platform::Event* displayEvent,
                                     StreamFacts* facts)
    : decoder_(decoder), facts_(facts), holder_(displayEvent) {}

Mpeg4Depacketizer::~Mpeg4Depacketizer() { thread_.Stop(&wake_); }

void Mpeg4Depacketizer::SetConfig(std::string_view configHex) {
  const std::vector<uint8_t> config = mpeg4::ConfigFromHex(configHex);
  if (config.empty()) return;
  if (facts_ != nullptr) {
    if (const auto vol = mpeg4::ParseVideoObjectLayer(config); vol && vol->rectangular) {
      facts_->SetVideoSize(vol->width, vol->height);
    }
    facts_->SetMpeg4Configuration(config);
  }
  configLock_.Enter();
  config_.Assign(config.data(), static_cast<int32_t>(config.size()));
  configLock_.Leave();
}

void Mpeg4Depacketizer::Reset() {
  assembler_.Reset();
  queue_.Clear();
  restart_.store(true, std::memory_order_release);
}

int32_t Mpeg4Depacketizer::OnPacket(std::span<const uint8_t> packet) {
  if (!thread_.Started()) thread_.Start([this] { RunDecoder(); }, "Mpeg4Decode");
  const int32_t result = assembler_.OnPacket(packet, platform::TickCount());
  if (result == kFrameComplete) {
    const auto& frame = assembler_.Completed();
    if (queue_.Push(frame.bytes, {frame.timestamp, frame.arrivalTick, frame.key})) wake_.Set();
  }
  return result;
}

void Mpeg4Depacketizer::RunDecoder() {
  ByteBuffer frame;
  while (thread_.Running()) {
    wake_.Wait(200);
    EncodedFrameInfo info;
    while (thread_.Running() && queue_.Pop(frame, info)) {
      DecodeOne(frame.View());
      // Counted once the frame is fully handled, so that whoever sees the
      // count also sees what the frame did.
      framesTaken_.fetch_add(1, std::memory_order_release);
    }
  }
}

void Mpeg4Depacketizer::DecodeOne(std::span<const uint8_t> frame) {
  if (facts_ != nullptr) facts_->AddReceivedFrames(1);
  if (restart_.exchange(false, std::memory_order_acq_rel)) hadPicture_ = false;
  configLock_.Enter();
  const bool ready = PrepareMpeg4Frame(frame, hadPicture_, config_.View(), prepared_);
  configLock_.Leave();
  if (!ready || decoder_ == nullptr) return;
  media::BitmapInfoHeader header{};
  if (decoder_->Decode(prepared_.View(), &header) < 0) return;
  hadPicture_ = true;
  holder_.OnPicture();
}

}  // namespace velo
