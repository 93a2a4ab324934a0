// Classification of H.264 access units for recording, over hand-made units
// with one comment per NAL unit.

#include "record/h264_access_unit.h"

#include <gtest/gtest.h>

#include <vector>

namespace velo {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = H264RecordFrame::Kind;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9};  // SPS, 4-byte start code
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};        // PPS
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};  // IDR slice
const Bytes kP = {0, 0, 1, 0x41, 0x9A, 0x02, 0x03};             // non-IDR slice, 3-byte start code
const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80};        // SEI

struct Case {
  const char* name;
  Bytes frame;
  Kind kind;
  Bytes sps;
  Bytes pps;
  bool hasPicture;
  bool key;
};

TEST(H264AccessUnitTest, ClassifiesAccessUnits) {
  const Case cases[] = {
      {"too short", {0, 0, 1, 0x65}, Kind::kIgnored, {}, {}, false, false},
      {"no start code", {1, 0, 0, 1, 0x65, 0}, Kind::kIgnored, {}, {}, false, false},
      {"idr slice", kIdr, Kind::kIdrSlice, {}, {}, false, true},
      {"p slice", kP, Kind::kOther, {}, {}, false, false},
      {"delimiter filler", {0, 0, 1, 0x09, 0x30}, Kind::kOther, {}, {}, false, false},
      {"sps alone", kSps, Kind::kParameterSets, kSps, {}, false, false},
      {"pps alone", kPps, Kind::kParameterSets, {}, kPps, false, false},
      // The depacketizer's IDR unit: SPS PPS IDR. The zero in front of each
      // following 00 00 01 belongs to that unit's 4-byte start code.
      {"sps pps idr", Join({kSps, kPps, kIdr}), Kind::kParameterSets, kSps, kPps, true, true},
      // Parameter sets sent alone still give both (the PPS is not lost).
      {"sps pps", Join({kSps, kPps}), Kind::kParameterSets, kSps, kPps, false, false},
      // An SEI between the parameter sets and the IDR slice still makes a key frame.
      {"sps pps sei idr", Join({kSps, kPps, kSei, kIdr}), Kind::kParameterSets, kSps, kPps, true, true},
      {"sps pps p", Join({kSps, kPps, kP}), Kind::kParameterSets, kSps, kPps, true, false},
      // A stub of 5 bytes or less behind the parameter sets is no picture.
      {"sps pps stub", Join({kSps, kPps, {0, 0, 1, 0x65, 0}}), Kind::kParameterSets, kSps, kPps, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const H264RecordFrame info = InspectH264Frame(c.frame);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(Bytes(info.sps.begin(), info.sps.end()), c.sps);
    EXPECT_EQ(Bytes(info.pps.begin(), info.pps.end()), c.pps);
    EXPECT_EQ(info.hasPicture, c.hasPicture);
    EXPECT_EQ(info.key, c.key);
  }
}

TEST(H264AccessUnitTest, StartCodeSearchStaysInside) {
  const Bytes bytes = {0x41, 0, 0, 1, 0x65, 0, 0};
  EXPECT_EQ(FindH264StartCode(bytes, 0), 1u);
  EXPECT_EQ(FindH264StartCode(bytes, 2), bytes.size());
  EXPECT_EQ(FindH264StartCode(bytes, 100), bytes.size());
  EXPECT_EQ(FindH264StartCode({}, 0), 0u);
}

}  // namespace
}  // namespace velo
