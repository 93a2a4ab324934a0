#include "record/h264_access_unit.h"

#include "common/h265_nal.h"

namespace velo {

namespace {

// Units this short behind their start code are not a picture worth keeping.
constexpr size_t kMinTrailingUnitBytes = 5;

uint8_t NalType(uint8_t header) { return header & 0x1F; }

}  // namespace

size_t FindH264StartCode(std::span<const uint8_t> frame, size_t from) {
  for (size_t i = from; i + 3 <= frame.size(); ++i) {
    if (frame[i + 2] > 1) {
      i += 2;  // none of the three can start a code ending here
      continue;
    }
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) return i;
  }
  return frame.size();
}

H264RecordFrame InspectH264Frame(std::span<const uint8_t> frame) {
  H264RecordFrame result;
  if (frame.size() < 5 || frame[0] != 0 || frame[1] != 0) return result;
  size_t header = 0;  // position of the first NAL header byte
  if (frame[2] == 1) {
    header = 3;
  } else if (frame[2] == 0 && frame[3] == 1) {
    header = 4;
  } else {
    return result;
  }

  const uint8_t first = NalType(frame[header]);
  if (first == kH264NalIdrSlice) {
    result.kind = H264RecordFrame::Kind::kIdrSlice;
    result.key = true;
    return result;
  }
  if (first != kH264NalSps && first != kH264NalPps) {
    result.kind = H264RecordFrame::Kind::kOther;
    return result;
  }

  // The leading run of parameter sets: cameras send SPS, PPS, then the IDR
  // slice in one access unit, or the parameter sets alone.
  result.kind = H264RecordFrame::Kind::kParameterSets;
  size_t unitStart = 0;
  for (;;) {
    const uint8_t type = NalType(frame[header]);
    const size_t next = FindH264StartCode(frame, header + 1);
    size_t unitEnd = next;
    if (next < frame.size() && next > header + 1 && frame[next - 1] == 0) --unitEnd;
    const auto unit = frame.subspan(unitStart, unitEnd - unitStart);
    if (type == kH264NalSps) {
      result.sps = unit;
    } else {
      result.pps = unit;
    }
    if (next >= frame.size() || frame.size() - next <= kMinTrailingUnitBytes) return result;
    const uint8_t nextType = NalType(frame[next + 3]);
    if (nextType == kH264NalSps || nextType == kH264NalPps) {
      unitStart = unitEnd;
      header = next + 3;
      continue;
    }
    // A picture follows; it is a key frame when any of its slices is IDR.
    result.hasPicture = true;
    for (size_t at = next; at < frame.size(); at = FindH264StartCode(frame, at + 3)) {
      if (at + 3 < frame.size() && NalType(frame[at + 3]) == kH264NalIdrSlice) {
        result.key = true;
        break;
      }
    }
    return result;
  }
}

H264RecordFrame InspectH265Frame(std::span<const uint8_t> frame) {
  H264RecordFrame result;
  if (frame.size() < 6 || frame[0] != 0 || frame[1] != 0) return result;
  const size_t header = frame[2] == 1 ? 3 : frame[2] == 0 && frame[3] == 1 ? 4 : 0;
  if (header == 0) return result;
  const uint8_t first = h265::NalType(frame[header]);
  if (h265::IsRandomAccess(first)) {
    result.kind = H264RecordFrame::Kind::kIdrSlice;
    result.key = true;
    return result;
  }
  if (!h265::IsParameterSet(first)) {
    result.kind = H264RecordFrame::Kind::kOther;
    return result;
  }
  result.kind = H264RecordFrame::Kind::kParameterSets;
  result.sps = H265StreamHeader(frame);
  const size_t next = result.sps.size() < frame.size() ? FindH264StartCode(frame, result.sps.size()) : frame.size();
  if (next >= frame.size() || frame.size() - next <= kMinTrailingUnitBytes) return result;
  result.hasPicture = true;
  for (size_t at = next; at < frame.size(); at = FindH264StartCode(frame, at + 3)) {
    if (at + 3 < frame.size() && h265::IsRandomAccess(h265::NalType(frame[at + 3]))) {
      result.key = true;
      break;
    }
  }
  return result;
}

}  // namespace velo
