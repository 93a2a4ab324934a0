#pragma once
// H.265 RTP packet runs and the access units they give (net/rtp/
// h265_assembler.h): one list for the unit test (tests/rtp/
// h265_assembler_test.cpp) and the fuzz seeds (fuzz/corpus/h265_depacketizer/
// case_<seed>, written by fuzz_seed_writer in the target's layout).
//
// The NAL units are short stand-ins: a two-byte header (type << 1, then
// layer 0 and temporal id 1) and a few bytes, a slice's first byte with its
// top bit set when it starts the picture.
//   VPS 40 01 0c 01 ff ff   SPS 42 01 01 01 60 99   PPS 44 01 c1 72 (and c1 f3)
//   IDR_W_RADL 26 01 af ..  (a later slice: 26 01 2f ..)   CRA 2a 01 a0 ..
//   TRAIL_R 02 01 d0 ..     RASL_N 10 01 e0 ..     prefix SEI 4e 01 ..
//   AUD 46 01 50            AP 60 01 ..            FU 62 01 <S E type> ..

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/cases/hex.h"

namespace velo::cases {

struct H265Packet {
  const char* hex;  // the RTP payload, as hex digits (spaces ignored)
  bool marker = false;
  uint16_t lostBefore = 0;  // sequence numbers missing in front of it
  uint32_t repeat = 1;      // sent this many times, each with the next sequence number
  uint32_t fill = 0;        // bytes of 0x5a behind the payload
};

struct H265Unit {
  const char* hex;  // Annex B, as hex digits
  bool key;
};

struct H265RtpCase {
  const char* seed;
  const char* name;
  const char* fmtp;  // the description's format parameters
  std::vector<H265Packet> packets;
  std::vector<H265Unit> units;  // the access units handed over, in order
};

// Base64 of the VPS, SPS and the first PPS above.
#define VELO_H265_SPROP "sprop-vps=QAEMAf//; sprop-sps=QgEBAWCZ; sprop-pps=RAHBcg=="
#define VELO_H265_SETS "00000001 40010c01ffff 00000001 420101016099 00000001 4401c172 "

inline const std::vector<H265RtpCase> kH265RtpCases = {
    {"single_units",
     "single NAL unit packets: a picture before the first key frame is dropped, the IDR picture goes behind the "
     "description's parameter sets",
     VELO_H265_SPROP,
     {{"0201 d055", true}, {"2601 af1122", false}, {"2601 2f33", true}, {"0201 d055", true}},
     {{VELO_H265_SETS "00000001 2601af1122 00000001 26012f33", true}, {"00000001 0201d055", false}}},
    {"aggregated_sets",
     "an AP carries the parameter sets (no description) and the IDR slice; SEI and delimiters are left out",
     "",
     {{"6001 0006 40010c01ffff 0006 420101016099 0004 4401c172 0005 2601af1122", false},
      {"4e01 0501", false},
      {"4601 50", false},
      {"2601 2f33", true}},
     {{VELO_H265_SETS "00000001 2601af1122 00000001 26012f33", true}}},
    {"several_pps",
     "two PPS sent together are kept together; one in a later access unit replaces them",
     VELO_H265_SPROP,
     {{"6001 0004 4401c172 0004 4401c1f3", false},
      {"2601 af11", true},
      {"4401 c172", false},
      {"2601 af22", true}},
     {{"00000001 40010c01ffff 00000001 420101016099 00000001 4401c172 00000001 4401c1f3 00000001 2601af11", true},
      {VELO_H265_SETS "00000001 2601af22", true}}},
    {"fragmented_idr",
     "FU start, middle and end become one NAL unit with its header rebuilt",
     VELO_H265_SPROP,
     {{"6201 93 af11", false}, {"6201 13 2233", false}, {"6201 53 44", true}},
     {{VELO_H265_SETS "00000001 2601 af11 2233 44", true}}},
    {"lost_fragment",
     "a lost fragment drops the access unit and the pictures up to the next random-access one",
     VELO_H265_SPROP,
     {{"6201 93 af11", false},
      {"6201 53 44", true, 1},
      {"0201 d055", true},
      {"2601 af77", true},
      {"0201 d066", true}},
     {{VELO_H265_SETS "00000001 2601af77", true}, {"00000001 0201d066", false}}},
    {"fragment_never_ends",
     "an FU that never ends is dropped at the access unit limit; the next IDR picture shows",
     VELO_H265_SPROP,
     {{"6201 93 af", false}, {"6201 13", false, 0, 3100, 1400}, {"2601 af88", true}},
     {{VELO_H265_SETS "00000001 2601af88", true}}},
    {"fragment_restarts",
     "a new FU start while one is open drops the open one's access unit",
     VELO_H265_SPROP,
     {{"6201 93 af11", false}, {"6201 95 2a", false}, {"6201 93 af99", false}, {"6201 53 44", true}},
     {{VELO_H265_SETS "00000001 2601 af99 44", true}}},
    {"huge_parameter_set",
     "a 1 MB SPS in fragments and a 2 KB one in a single packet are dropped; the stored sets stay",
     VELO_H265_SPROP,
     {{"6201 a1 0101", false, 0, 1, 1400},
      {"6201 21", false, 0, 750, 1400},
      {"6201 61", false},
      {"4201 0101", false, 0, 1, 2000},
      {"2601 af55", true}},
     {{VELO_H265_SETS "00000001 2601af55", true}}},
    {"lying_aggregation",
     "an AP whose sizes run past the packet drops the access unit",
     VELO_H265_SPROP,
     {{"2601 af11", false},
      {"6001 0004 0201d055 00ff 0201", true},
      {"0201 d055", true},
      {"6001 0004 0201d055 01", true},
      {"2601 af22", true}},
     {{VELO_H265_SETS "00000001 2601af22", true}}},
    {"decoding_order_numbers",
     "with sprop-max-don-diff above 0: DONL in single packets, AP and the first fragment, DOND in later AP units",
     VELO_H265_SPROP "; sprop-max-don-diff=2",
     {{"2601 0005 af11", true},
      {"6001 0007 0004 0201d055 01 0004 0201d066", true},
      {"6201 93 0009 af", false},
      {"6201 13 22", false},
      {"6201 53 33", true}},
     {{VELO_H265_SETS "00000001 2601af11", true},
      {"00000001 0201d055 00000001 0201d066", false},
      {VELO_H265_SETS "00000001 2601af2233", true}}},
    {"cra_resume",
     "resuming at a CRA picture drops its RASL pictures; those of a later CRA picture are kept",
     VELO_H265_SPROP,
     {{"2a01 a011", true},
      {"1001 e022", true},
      {"0201 d033", true},
      {"2a01 a044", true},
      {"1001 e055", true}},
     {{VELO_H265_SETS "00000001 2a01a011", true},
      {"00000001 0201d033", false},
      {VELO_H265_SETS "00000001 2a01a044", true},
      {"00000001 1001e055", false}}},
    {"marker_on_short_packet",
     "a packet too short to hold a unit still ends the access unit with its marker; other layers are left out",
     VELO_H265_SPROP,
     {{"2601 af11", false}, {"2609 af12", false}, {"4601", true}},
     {{VELO_H265_SETS "00000001 2601af11", true}}},
};

// The whole RTP packets of a case: sequence numbers from 100, one timestamp
// per access unit (a marker advances it by 3000), each packet repeated at
// most `maxRepeat` times (the fuzz seeds keep their runs short).
inline std::vector<std::vector<uint8_t>> H265CasePackets(const H265RtpCase& c, uint32_t maxRepeat) {
  std::vector<std::vector<uint8_t>> out;
  uint16_t sequence = 100;
  uint32_t timestamp = 90000;
  for (const H265Packet& p : c.packets) {
    sequence = static_cast<uint16_t>(sequence + p.lostBefore);
    std::vector<uint8_t> payload = FromHex(p.hex);
    payload.insert(payload.end(), p.fill, 0x5a);
    for (uint32_t i = 0; i < std::min(p.repeat, maxRepeat); ++i) {
      std::vector<uint8_t> packet = {0x80, static_cast<uint8_t>((p.marker ? 0x80 : 0) | 96),
                                     static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                     static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                                     static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                                     0x11, 0x22, 0x33, 0x44};
      packet.insert(packet.end(), payload.begin(), payload.end());
      out.push_back(std::move(packet));
      ++sequence;
    }
    if (p.marker) timestamp += 3000;
  }
  return out;
}

#undef VELO_H265_SPROP
#undef VELO_H265_SETS

}  // namespace velo::cases
