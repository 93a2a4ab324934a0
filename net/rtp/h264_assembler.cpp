#include "net/rtp/h264_assembler.h"

#include <algorithm>

#include "common/base64.h"
#include "net/rtp/rtp_packet.h"

namespace velo {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint8_t NalType(uint8_t header) { return header & 0x1F; }

// first_mb_in_slice is the slice header's first field, ue(v) coded: a set top
// bit is the code for 0, the slice that starts the picture.
bool StartsPicture(uint8_t firstSliceByte) { return (firstSliceByte & 0x80) != 0; }

// FU-A header bits (RFC 6184 5.8).
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

// The type of the first NAL unit of an Annex B frame; 0 when none is found
// where the decode thread looks for it.
uint8_t FirstNalType(std::span<const uint8_t> frame) {
  const size_t limit = std::min<size_t>(frame.size(), 5);
  for (size_t i = 0; i + 3 < frame.size() && i + 2 < limit; ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) return NalType(frame[i + 3]);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// H264Assembler

void H264Assembler::Reset() {
  tracker_.Reset();
  ClearUnit();
  waiting_ = true;
  inFragment_ = false;
  completed_ = {};
}

void H264Assembler::StoreParameterSet(ByteBuffer& into, std::span<const uint8_t> nal) {
  if (nal.empty() || nal.size() > static_cast<size_t>(kMaxParameterSetBytes)) return;
  // A value already in Annex B form (some cameras send one) is kept as it is.
  const bool hasStartCode = nal.size() > 2 && nal[0] == 0 && nal[1] == 0;
  into.Clear();
  if (!hasStartCode) into.Append(kStartCode, 4);
  into.Append(nal.data(), static_cast<int32_t>(nal.size()));
}

void H264Assembler::Configure(std::string_view config, std::string_view fmtp) {
  (void)fmtp;
  if (!config.empty()) SetParameterSets(config);
}

void H264Assembler::SetParameterSets(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos || value.size() <= 9) return;
  if (const auto sps = Base64Decode(value.substr(0, comma))) StoreParameterSet(sps_, *sps);
  // Every set after the first comma is a PPS; all of them go in front of an
  // IDR picture, each behind its start code.
  ByteBuffer all;
  std::string_view rest = value.substr(comma + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(',');
    const auto pps = Base64Decode(rest.substr(0, next));
    if (pps && !pps->empty() && all.Length() + static_cast<int32_t>(pps->size()) + 4 <= kMaxParameterSetBytes) {
      ByteBuffer one;
      StoreParameterSet(one, *pps);
      all += one;
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  if (!all.Empty()) pps_ = std::move(all);
}

void H264Assembler::ClearUnit() {
  unit_.Clear();
  nalUnits_ = 0;
  hasIdr_ = false;
}

void H264Assembler::Discard() {
  ClearUnit();
  inFragment_ = false;
  waiting_ = true;
}

bool H264Assembler::EndsWait(std::span<const uint8_t> payload) const {
  const uint8_t type = NalType(payload[0]);
  if (type == h264::kSps) return true;
  if (type == h264::kIdr) return StartsPicture(payload[1]);
  if (type == h264::kFuA && (payload[1] & kFuStart)) {
    const uint8_t inner = NalType(payload[1]);
    return inner == h264::kSps || (inner == h264::kIdr && StartsPicture(payload[2]));
  }
  return false;
}

bool H264Assembler::AppendBytes(std::span<const uint8_t> bytes) {
  return AppendWithinLimit(unit_, bytes, kMaxAccessUnitBytes, oversized_);
}

bool H264Assembler::BeginNal(uint8_t header, uint32_t now) {
  if (unit_.Empty()) {
    unitTick_ = now;
    if (NalType(header) == h264::kIdr && !AppendBytes(sps_.View())) return false;
    if (NalType(header) == h264::kIdr && !AppendBytes(pps_.View())) return false;
  }
  if (NalType(header) == h264::kIdr) hasIdr_ = true;
  ++nalUnits_;
  return AppendBytes(kStartCode) && AppendBytes(std::span<const uint8_t>(&header, 1));
}

void H264Assembler::EndNal() {
  // A parameter set alone in the unit is the stream's new one; it goes in
  // front of the next IDR picture rather than on its own to the decoder.
  const auto unit = unit_.View();
  if (nalUnits_ != 1 || hasIdr_ || unit.size() < 5) return;
  const uint8_t type = NalType(unit[4]);
  if (type == h264::kSps) {
    StoreParameterSet(sps_, unit.subspan(4));
    ClearUnit();
  } else if (type == h264::kPps) {
    StoreParameterSet(pps_, unit.subspan(4));
    ClearUnit();
  }
}

bool H264Assembler::AddNal(std::span<const uint8_t> nal, uint32_t now) {
  const uint8_t type = NalType(nal[0]);
  // Reserved and aggregation types, and SEI, which the decoders do not need,
  // are not passed on.
  if (type == 0 || type > 23 || type == h264::kSei) return true;
  if (!BeginNal(nal[0], now) || !AppendBytes(nal.subspan(1))) return false;
  EndNal();
  return true;
}

bool H264Assembler::TakeStapA(std::span<const uint8_t> payload, uint32_t now) {
  // STAP-A (RFC 6184 5.7.1): after the indicator byte, units each behind a
  // 16-bit size. Servers put each IDR picture's SPS and PPS here (and some
  // the picture's first slice as well), so a stream whose SDP carries no
  // parameter sets still decodes. Parameter sets are stored, slices taken as
  // single units; delimiters and SEI are not needed.
  size_t at = 1;
  bool sawPps = false;
  while (at + 2 <= payload.size()) {
    const size_t size = size_t{payload[at]} << 8 | payload[at + 1];
    at += 2;
    if (size < 2 || size > payload.size() - at) return true;  // the rest cannot be read
    const auto nal = payload.subspan(at, size);
    at += size;
    const uint8_t type = NalType(nal[0]);
    if (type == h264::kSps) {
      StoreParameterSet(sps_, nal);
    } else if (type == h264::kPps) {
      // Several PPS in one packet are kept together.
      if (!sawPps) pps_.Clear();
      sawPps = true;
      ByteBuffer one;
      StoreParameterSet(one, nal);
      if (pps_.Length() + one.Length() <= kMaxParameterSetBytes) pps_ += one;
    } else if (type >= h264::kSlice && type <= h264::kIdr) {
      if (waiting_ && !EndsWait(nal)) continue;
      waiting_ = false;
      if (!AddNal(nal, now)) return false;
    }
  }
  return true;
}

int32_t H264Assembler::OnPacket(std::span<const uint8_t> packet, uint32_t now) {
  const std::optional<uint32_t> tracked = TrackAssembledPacket(tracker_, packet);
  if (!tracked) return RtpAssembly::kIgnored;
  const uint32_t flags = *tracked;
  if (flags & RtpSequenceTracker::kGap) Discard();

  const auto payload = RtpPayload(packet);
  const bool marker = (flags & RtpSequenceTracker::kMarker) != 0;
  // Short packets (the 2-byte access unit delimiters) carry nothing to keep,
  // but their marker still ends the unit.
  if (!payload || payload->size() < 3) {
    if (!marker || unit_.Empty() || waiting_) return RtpAssembly::kIgnored;
  } else {
    const auto bytes = *payload;
    const uint8_t type = NalType(bytes[0]);
    bool ok = true;
    if (type == h264::kStapA) {
      ok = TakeStapA(bytes, now);
    } else if (waiting_ && !EndsWait(bytes)) {
      return RtpAssembly::kUsed;
    } else if (type == h264::kFuA) {
      waiting_ = false;
      const uint8_t fu = bytes[1];
      const uint8_t inner = NalType(fu);
      if (fu & kFuStart) {
        inFragment_ = inner != h264::kSei && inner != 0 && inner <= 23;
        if (inFragment_) ok = BeginNal(static_cast<uint8_t>((bytes[0] & 0x60) | inner), now);
      }
      // Fragments of a unit whose start was not taken are dropped with it.
      if (!inFragment_) return RtpAssembly::kUsed;
      ok = ok && AppendBytes(bytes.subspan(2));
      if (ok && (fu & kFuEnd)) {
        inFragment_ = false;
        EndNal();
      }
    } else {
      waiting_ = false;
      ok = AddNal(bytes, now);
    }
    if (!ok) {
      Discard();
      return RtpAssembly::kUsed;
    }
  }
  if (!marker || unit_.Empty()) return RtpAssembly::kUsed;
  completed_.bytes = unit_.View();
  completed_.timestamp = tracker_.LastTimestamp();
  completed_.arrivalTick = unitTick_;
  completed_.key = hasIdr_;
  // The view stays valid until the next packet: clearing keeps the bytes.
  ClearUnit();
  inFragment_ = false;
  return RtpAssembly::kFrameComplete;
}

// ---------------------------------------------------------------------------
// H264ParameterWatch and the decode-thread checks

std::span<const uint8_t> H264StreamHeader(std::span<const uint8_t> frame) {
  if (FirstNalType(frame) != h264::kSps) return {};
  // The SPS, and the PPS when one follows it, as the stream's header.
  size_t end = frame.size();
  bool sawPps = false;
  for (size_t i = 4; i + 3 < frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
      const uint8_t type = NalType(frame[i + 3]);
      if (type == h264::kPps && !sawPps) {
        sawPps = true;
        continue;
      }
      end = frame[i - 1] == 0 ? i - 1 : i;
      break;
    }
  }
  return frame.first(end);
}

bool H264ParameterWatch::BeforeDecode(std::span<const uint8_t> frame) {
  return watch_.BeforeDecode(H264StreamHeader(frame));
}

bool IsDecodableH264Frame(std::span<const uint8_t> frame) {
  const uint8_t type = FirstNalType(frame);
  return type >= 1 && type <= 9;
}

bool H264Assembler::IsDecodable(std::span<const uint8_t> frame) const { return IsDecodableH264Frame(frame); }

std::span<const uint8_t> H264Assembler::StreamHeader(std::span<const uint8_t> frame) const {
  return H264StreamHeader(frame);
}

}  // namespace velo
