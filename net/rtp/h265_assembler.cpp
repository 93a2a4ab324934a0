#include "net/rtp/h265_assembler.h"

#include <algorithm>
#include <charconv>

#include "common/ascii_text.h"
#include "common/base64.h"
#include "common/start_code.h"
#include "net/rtp/rtp_packet.h"

namespace velo {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr size_t kNalHeaderBytes = 2;
constexpr size_t kDonlBytes = 2;  // DONL, in front of the first unit of a packet
constexpr size_t kDondBytes = 1;  // DOND, in front of each later unit of an AP

// FU header bits (RFC 7798 4.4.3).
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

// nuh_layer_id: the base layer (0) is what a single-layer decoder shows.
uint8_t LayerId(uint8_t h0, uint8_t h1) { return static_cast<uint8_t>((h0 & 0x01) << 5 | h1 >> 3); }
bool Forbidden(uint8_t h0) { return (h0 & 0x80) != 0; }

// first_slice_segment_in_pic_flag is the slice header's first bit.
bool StartsPicture(uint8_t firstSliceByte) { return (firstSliceByte & 0x80) != 0; }

int SetIndex(uint8_t type) { return type - h265::kVps; }

}  // namespace

void H265Assembler::Reset() {
  tracker_.Reset();
  ClearUnit();
  waiting_ = true;
  skipLeading_ = false;
  fragment_ = Fragment::kNone;
  fragmentSet_.Clear();
  completed_ = {};
}

void H265Assembler::ClearUnit() {
  unit_.Clear();
  hasRandomAccess_ = false;
}

void H265Assembler::Discard() {
  ClearUnit();
  fragment_ = Fragment::kNone;
  fragmentSet_.Clear();
  waiting_ = true;
}

std::span<const uint8_t> H265Assembler::ParameterSet(uint8_t type) const {
  if (!h265::IsParameterSet(type)) return {};
  return sets_[SetIndex(type)].View();
}

void H265Assembler::Configure(std::string_view config, std::string_view fmtp) {
  (void)config;
  const auto maxDonDiff = ascii::ListParameter(fmtp, "sprop-max-don-diff");
  if (maxDonDiff) {
    uint32_t value = 0;
    const auto text = ascii::Trim(*maxDonDiff);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // RFC 7798 7.1: 0 to 32767; any other value leaves DON absent.
    donPresent_ = error == std::errc() && end == text.data() + text.size() && value > 0 && value <= 32767;
  }
  if (const auto vps = ascii::ListParameter(fmtp, "sprop-vps")) SetParameterSets(h265::kVps, *vps);
  if (const auto sps = ascii::ListParameter(fmtp, "sprop-sps")) SetParameterSets(h265::kSps, *sps);
  if (const auto pps = ascii::ListParameter(fmtp, "sprop-pps")) SetParameterSets(h265::kPps, *pps);
}

void H265Assembler::SetParameterSets(uint8_t type, std::string_view base64List) {
  const int index = SetIndex(type);
  ByteBuffer& into = sets_[index];
  into.Clear();
  setFromStream_[index] = false;
  std::string_view rest = ascii::Trim(base64List);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const auto nal = Base64Decode(ascii::Trim(rest.substr(0, comma)));
    // Only units of the type the parameter names, each within the bound.
    if (nal && nal->size() > kNalHeaderBytes && h265::NalType((*nal)[0]) == type &&
        into.Length() + 4 + static_cast<int64_t>(nal->size()) <= kMaxParameterSetBytes) {
      into.Append(kStartCode, 4);
      into.Append(nal->data(), static_cast<int32_t>(nal->size()));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

bool H265Assembler::StoreParameterSet(uint8_t h0, uint8_t h1, std::span<const uint8_t> body, uint32_t timestamp,
                                      bool fromStream) {
  const int64_t size = 4 + kNalHeaderBytes + static_cast<int64_t>(body.size());
  if (size > kMaxParameterSetBytes) return false;
  const int index = SetIndex(h265::NalType(h0));
  ByteBuffer& into = sets_[index];
  // Sets of one type in one access unit (several PPS) belong together; a set
  // in a later unit replaces what was kept, as does the first one the stream
  // sends after those of the description.
  const bool together = fromStream && setFromStream_[index] && setStamp_[index] == timestamp;
  if (!together) into.Clear();
  if (into.Length() + size > kMaxParameterSetBytes) return true;  // the first ones stay
  const uint8_t header[2] = {h0, h1};
  into.Append(kStartCode, 4);
  into.Append(header, 2);
  into.Append(body.data(), static_cast<int32_t>(body.size()));
  setStamp_[index] = timestamp;
  setFromStream_[index] = fromStream;
  return true;
}

bool H265Assembler::AppendBytes(std::span<const uint8_t> bytes) {
  return AppendWithinLimit(unit_, bytes, kMaxAccessUnitBytes, oversized_);
}

bool H265Assembler::BeginNal(uint8_t h0, uint8_t h1, uint32_t now) {
  const uint8_t type = h265::NalType(h0);
  if (unit_.Empty()) {
    unitTick_ = now;
    if (h265::IsRandomAccess(type)) {
      for (const ByteBuffer& set : sets_) {
        if (!AppendBytes(set.View())) return false;
      }
    }
  }
  if (h265::IsRandomAccess(type)) hasRandomAccess_ = true;
  const uint8_t header[2] = {h0, h1};
  return AppendBytes(kStartCode) && AppendBytes(header);
}

bool H265Assembler::Admits(uint8_t type, uint8_t firstSliceByte) {
  if (waiting_) {
    if (!h265::IsRandomAccess(type) || !StartsPicture(firstSliceByte)) return false;
    waiting_ = false;
    // Decoding resumed at a CRA or BLA picture: the RASL pictures behind it
    // reference pictures that were never received.
    skipLeading_ = type == h265::kCra || (type >= h265::kBlaWLp && type <= h265::kBlaNLp);
    return true;
  }
  if (h265::IsRandomAccess(type)) {
    // A later random-access picture's leading pictures have their references.
    if (StartsPicture(firstSliceByte)) skipLeading_ = false;
    return true;
  }
  return !(skipLeading_ && (type == h265::kRaslN || type == h265::kRaslR));
}

bool H265Assembler::TakeNal(uint8_t h0, uint8_t h1, std::span<const uint8_t> body, uint32_t timestamp,
                            uint32_t now) {
  if (Forbidden(h0) || LayerId(h0, h1) != 0) return true;
  const uint8_t type = h265::NalType(h0);
  if (h265::IsParameterSet(type)) return StoreParameterSet(h0, h1, body, timestamp, true);
  // Delimiters, SEI and the rest are not needed to show the picture.
  if (!h265::IsPictureNal(type) || body.empty()) return true;
  if (!Admits(type, body[0])) return true;
  return BeginNal(h0, h1, now) && AppendBytes(body);
}

bool H265Assembler::TakeAggregation(std::span<const uint8_t> payload, uint32_t timestamp, uint32_t now) {
  // AP (RFC 7798 4.4.2): after the payload header, units each behind a
  // 16-bit size, the first with a DONL and each later one a DOND in front
  // when decoding order numbers are present. Sizes that run past the packet
  // drop the unit: what follows them cannot be trusted.
  size_t at = kNalHeaderBytes + (donPresent_ ? kDonlBytes : 0);
  bool first = true;
  if (at >= payload.size()) return false;
  while (at < payload.size()) {
    if (!first && donPresent_) at += kDondBytes;
    first = false;
    if (at + 2 > payload.size()) return false;
    const size_t size = size_t{payload[at]} << 8 | payload[at + 1];
    at += 2;
    if (size <= kNalHeaderBytes || size > payload.size() - at) return false;
    const auto nal = payload.subspan(at, size);
    at += size;
    if (!TakeNal(nal[0], nal[1], nal.subspan(kNalHeaderBytes), timestamp, now)) return false;
  }
  return true;
}

bool H265Assembler::TakeFragment(std::span<const uint8_t> payload, uint32_t timestamp, uint32_t now) {
  // FU (RFC 7798 4.4.3): payload header, FU header (S, E, type), a DONL in
  // the first fragment when decoding order numbers are present, then data.
  const uint8_t fu = payload[2];
  const bool start = (fu & kFuStart) != 0;
  const uint8_t type = fu & 0x3F;
  const uint8_t h0 = static_cast<uint8_t>((payload[0] & 0x81) | type << 1);
  const uint8_t h1 = payload[1];
  const size_t dataAt = 3 + (start && donPresent_ ? kDonlBytes : 0);
  if (dataAt >= payload.size()) return false;
  const auto data = payload.subspan(dataAt);
  if (start) {
    // A start while another unit is still open: that one's end was never
    // sent, so the access unit it belongs to is broken.
    if (fragment_ != Fragment::kNone) Discard();
    if (Forbidden(h0) || LayerId(h0, h1) != 0) return true;
    if (h265::IsParameterSet(type)) {
      fragment_ = Fragment::kParameterSet;
      fragmentSet_.Clear();
    } else if (h265::IsPictureNal(type) && Admits(type, data[0])) {
      fragment_ = Fragment::kPicture;
      if (!BeginNal(h0, h1, now)) return false;
    } else {
      return true;  // fragments of a unit not kept are dropped with it
    }
  }
  if (fragment_ == Fragment::kNone) return true;
  if (fragment_ == Fragment::kParameterSet) {
    if (fragmentSet_.Length() + static_cast<int64_t>(data.size()) > kMaxParameterSetBytes) return false;
    fragmentSet_.Append(data.data(), static_cast<int32_t>(data.size()));
  } else if (!AppendBytes(data)) {
    return false;
  }
  if ((fu & kFuEnd) == 0) return true;
  const Fragment ended = fragment_;
  fragment_ = Fragment::kNone;
  if (ended == Fragment::kParameterSet) return StoreParameterSet(h0, h1, fragmentSet_.View(), timestamp, true);
  return true;
}

int32_t H265Assembler::OnPacket(std::span<const uint8_t> packet, uint32_t now) {
  const std::optional<uint32_t> tracked = TrackAssembledPacket(tracker_, packet);
  if (!tracked) return RtpAssembly::kIgnored;
  const uint32_t flags = *tracked;
  if (flags & RtpSequenceTracker::kGap) Discard();

  const auto payload = RtpPayload(packet);
  const bool marker = (flags & RtpSequenceTracker::kMarker) != 0;
  const uint32_t timestamp = tracker_.LastTimestamp();
  // Packets too short to hold a unit carry nothing to keep, but their
  // marker still ends the access unit.
  if (!payload || payload->size() < 3) {
    if (!marker || unit_.Empty() || waiting_) return RtpAssembly::kIgnored;
  } else {
    const auto bytes = *payload;
    const uint8_t type = h265::NalType(bytes[0]);
    bool ok = true;
    if (type == h265::kAp) {
      ok = TakeAggregation(bytes, timestamp, now);
    } else if (type == h265::kFu) {
      ok = TakeFragment(bytes, timestamp, now);
    } else if (type < h265::kAp) {
      const size_t bodyAt = kNalHeaderBytes + (donPresent_ ? kDonlBytes : 0);
      ok = bodyAt < bytes.size() && TakeNal(bytes[0], bytes[1], bytes.subspan(bodyAt), timestamp, now);
    }
    // PACI and the unspecified types (50-63) are not ours to read.
    if (!ok) {
      Discard();
      return RtpAssembly::kUsed;
    }
  }
  if (!marker || unit_.Empty()) return RtpAssembly::kUsed;
  // A unit whose last fragment never came is incomplete.
  if (fragment_ == Fragment::kPicture) {
    Discard();
    return RtpAssembly::kUsed;
  }
  completed_.bytes = unit_.View();
  completed_.timestamp = timestamp;
  completed_.arrivalTick = unitTick_;
  completed_.key = hasRandomAccess_;
  // The view stays valid until the next packet: clearing keeps the bytes.
  ClearUnit();
  fragment_ = Fragment::kNone;
  return RtpAssembly::kFrameComplete;
}

bool H265Assembler::IsDecodable(std::span<const uint8_t> frame) const { return IsDecodableH265Frame(frame); }

std::span<const uint8_t> H265Assembler::StreamHeader(std::span<const uint8_t> frame) const {
  return H265StreamHeader(frame);
}

bool IsDecodableH265Frame(std::span<const uint8_t> frame) {
  const size_t header = h265::FirstNalHeader(frame);
  if (header == 0) return false;
  const uint8_t type = h265::NalType(frame[header]);
  return h265::IsPictureNal(type) || h265::IsParameterSet(type);
}

}  // namespace velo
