#include "net/rtp/jpeg_assembler.h"

#include "net/rtp/rtp_packet.h"

namespace velo {
namespace {

constexpr uint8_t kEndOfImage[2] = {0xFF, 0xD9};

}  // namespace

// ---------------------------------------------------------------------------
// JpegAssembler

void JpegAssembler::Reset() {
  tracker_.Reset();
  frame_.Clear();
  inFrame_ = false;
  nextOffset_ = 0;
  waiting_ = true;
  completed_ = {};
}

void JpegAssembler::DropPartial() {
  if (inFrame_) ++dropped_;
  frame_.Clear();
  inFrame_ = false;
  nextOffset_ = 0;
}

bool JpegAssembler::BeginFrame(const Rfc2435Header& header, std::span<const uint8_t>& scan, uint32_t now) {
  HeaderKey key;
  key.type = header.type;
  key.q = header.q;
  key.width = header.width;
  key.height = header.height;
  key.restartInterval = header.restartInterval;
  if (header.q < 128) {
    MakeRfc2435Tables(header.q, key.luma, key.chroma);
  } else {
    // Q 128-255: the first packet carries the tables, or (length 0) the
    // sender relies on the ones it sent with this Q before.
    const auto tables = ParseRfc2435Tables(scan);
    if (!tables) return false;
    scan = scan.subspan(static_cast<size_t>(tables->consumed));
    if (tables->length == 0) {
      if (!haveInbandTables_ || inbandQ_ != header.q) return false;
    } else {
      haveInbandTables_ = true;
      inbandQ_ = header.q;
      inbandLuma_ = tables->luma;
      inbandChroma_ = tables->chroma;
    }
    key.luma = inbandLuma_;
    key.chroma = inbandChroma_;
  }
  if (!haveHeaders_ || !(key == key_)) {
    haveHeaders_ = MakeRfc2435Headers(key.type, key.width, key.height, key.luma, key.chroma,
                                      key.restartInterval, headers_);
    key_ = key;
    ++headerBuilds_;
  }
  if (!haveHeaders_) return false;
  frame_.Clear();
  if (!frame_.Append(headers_.Data(), headers_.Length())) return false;
  frameTick_ = now;
  inFrame_ = true;
  nextOffset_ = 0;
  return true;
}

int32_t JpegAssembler::OnPacket(std::span<const uint8_t> packet, uint32_t now) {
  if (packet.size() < static_cast<size_t>(kRtpHeaderBytes)) return RtpAssembly::kIgnored;
  const uint32_t flags = tracker_.Track(packet);
  if (flags & (RtpSequenceTracker::kOtherSsrc | RtpSequenceTracker::kOld)) return RtpAssembly::kIgnored;
  const bool marker = (flags & RtpSequenceTracker::kMarker) != 0;
  const auto payload = RtpPayload(packet);
  const auto header = payload ? ParseRfc2435Header(*payload) : std::nullopt;
  if (flags & RtpSequenceTracker::kGap) {
    DropPartial();
    waiting_ = true;
  }
  if (!header) {
    // A packet of the frame that cannot be read breaks the frame.
    if (inFrame_) {
      DropPartial();
      waiting_ = true;
    }
    if (marker) waiting_ = false;
    return RtpAssembly::kIgnored;
  }
  if (waiting_) {
    // A frame's first packet ends the wait and is used; a marker ends it
    // with the frame it closes, which is dropped.
    if (header->fragmentOffset != 0) {
      if (marker) waiting_ = false;
      return RtpAssembly::kUsed;
    }
    waiting_ = false;
  }
  auto scan = payload->subspan(static_cast<size_t>(header->headerBytes));
  if (header->fragmentOffset == 0) {
    if (inFrame_) DropPartial();  // the previous frame never saw its marker
    if (!BeginFrame(*header, scan, now)) {
      ++dropped_;
      DropPartial();
      waiting_ = !marker;
      return RtpAssembly::kUsed;
    }
  } else if (!inFrame_ || header->fragmentOffset != nextOffset_) {
    // A hole in the frame the sequence numbers did not show.
    DropPartial();
    waiting_ = !marker;
    return RtpAssembly::kUsed;
  }
  if (static_cast<int64_t>(frame_.Length()) + static_cast<int64_t>(scan.size()) + 2 > kMaxFrameBytes ||
      !frame_.Append(scan.data(), static_cast<int32_t>(scan.size()))) {
    DropPartial();
    waiting_ = !marker;
    return RtpAssembly::kUsed;
  }
  nextOffset_ += static_cast<uint32_t>(scan.size());
  if (!marker) return RtpAssembly::kUsed;
  // Senders leave the end-of-image marker out; a few keep it.
  const auto bytes = frame_.View();
  const bool hasEnd = bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
  if (!hasEnd && !frame_.Append(kEndOfImage, 2)) {
    DropPartial();
    return RtpAssembly::kUsed;
  }
  completed_.bytes = frame_.View();
  completed_.timestamp = tracker_.LastTimestamp();
  completed_.arrivalTick = frameTick_;
  frame_.Clear();
  inFrame_ = false;
  nextOffset_ = 0;
  return RtpAssembly::kFrameComplete;
}

}  // namespace velo
