#include "net/rtp/mpeg4_assembler.h"

#include "common/ascii_text.h"
#include "common/start_code.h"
#include "net/rtp/rtp_packet.h"

namespace velo {
namespace mpeg4 {
namespace {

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
  return static_cast<int32_t>(velo::FindStartCode(bytes, from));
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
