// The H.265 packet logic on the shared case table (fuzz/cases/
// h265_rtp_cases.h): packet kinds, parameter sets, decoding order numbers,
// loss and the limits that keep a broken stream bounded; then the checks the
// decode thread makes on a unit.

#include "net/rtp/h265_assembler.h"

#include <gtest/gtest.h>

#include "fuzz/cases/h265_rtp_cases.h"
#include "tests/rtp/rtp_builder.h"

namespace velo {
namespace {

using test::Bytes;

// One completed unit, copied out of the assembler with its key flag; the defaulted equality lets
// EXPECT_EQ compare whole vectors of units.
struct Unit {
  Bytes bytes;
  bool key;
  bool operator==(const Unit&) const = default;
};

// gtest picks up this overload by argument-dependent lookup, so a failed comparison shows a "key"
// mark and the bytes rather than the raw struct.
void PrintTo(const Unit& u, std::ostream* os) { *os << (u.key ? "key " : "") << ::testing::PrintToString(u.bytes); }

// Configures from the case's fmtp, then feeds every packet of the case. Each completed unit is
// copied right after the kFrameComplete result, before the next packet goes in, so later packets
// cannot change what was collected.
std::vector<Unit> Feed(H265Assembler& a, const cases::H265RtpCase& c) {
  a.Configure("", c.fmtp);
  std::vector<Unit> units;
  uint32_t now = 0;
  for (const Bytes& packet : cases::H265CasePackets(c, UINT32_MAX)) {
    // The arrival tick counts 1, 2, 3, … with one step per packet.
    if (a.OnPacket(packet, ++now) != RtpAssembly::kFrameComplete) continue;
    const auto& done = a.Completed();
    units.push_back({Bytes(done.bytes.begin(), done.bytes.end()), done.key});
  }
  return units;
}

TEST(H265Assembler, CaseTable) {
  for (const auto& c : cases::kH265RtpCases) {
    SCOPED_TRACE(c.name);
    H265Assembler a;
    std::vector<Unit> expected;
    // Expected units are built from the table's hex, so each case states its output as text next
    // to its packets.
    for (const auto& u : c.units) expected.push_back({cases::FromHex(u.hex), u.key});
    EXPECT_EQ(Feed(a, c), expected);
  }
}

// Looks a case up by seed and throws when none matches, so a misspelt seed fails the test instead
// of testing some other case.
const cases::H265RtpCase& Case(std::string_view seed) {
  for (const auto& c : cases::kH265RtpCases) {
    if (seed == c.seed) return c;
  }
  throw std::invalid_argument("no such case");
}

TEST(H265Assembler, ALimitPassedIsCountedAndTheStoredSetsStay) {
  H265Assembler never;
  Feed(never, Case("fragment_never_ends"));
  // The fragment that never ends passes the size limit once, and that is counted once.
  EXPECT_EQ(never.Oversized(), 1);

  H265Assembler huge;
  Feed(huge, Case("huge_parameter_set"));
  // After the oversized set, the stored SPS must still read back as this start-code-prefixed unit.
  EXPECT_EQ(Bytes(huge.ParameterSet(h265::kSps).begin(), huge.ParameterSet(h265::kSps).end()),
            cases::FromHex("00000001 420101016099"));
}

// Only a max-don-diff of 1 turns decoding order numbers on here; 0, 40000 and a non-number leave
// them off. Each VPS taken from the list stores 10 bytes, so listing the same one twice gives 20.
TEST(H265Assembler, DescriptionParameters) {
  struct {
    const char* fmtp;
    bool don;
    size_t vpsBytes;
  } cases[] = {
      {"sprop-max-don-diff=0; sprop-vps=QAEMAf//", false, 10},
      {"sprop-max-don-diff=1", true, 0},
      {"sprop-max-don-diff=40000", false, 0},
      {"sprop-max-don-diff=x", false, 0},
      // A unit of another type under the VPS name is not taken.
      {"sprop-vps=QgEBAWCZ", false, 0},
      {"sprop-vps=QAEMAf//,QAEMAf//", false, 20},
  };
  for (const auto& c : cases) {
    H265Assembler a;
    a.Configure("", c.fmtp);
    EXPECT_EQ(a.DecodingOrderNumbers(), c.don) << c.fmtp;
    EXPECT_EQ(a.ParameterSet(h265::kVps).size(), c.vpsBytes) << c.fmtp;
  }
}

// Reset drops the stream position but not the parameter sets, so the next key frame can decode
// without them being sent again.
TEST(H265Assembler, ResetWaitsForAKeyFrameAndKeepsTheSets) {
  H265Assembler a;
  Feed(a, Case("single_units"));
  EXPECT_FALSE(a.WaitingForKeyFrame());
  a.Reset();
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_FALSE(a.ParameterSet(h265::kPps).empty());
}

// The header is the units in front of the first slice. Two 7-byte units with 4-byte start codes
// give 14; a frame with no such units gives 0.
TEST(H265DecodeChecks, DecodableFramesAndTheirHeader) {
  struct {
    Bytes frame;
    bool decodable;
    size_t headerBytes;
  } cases[] = {
      {cases::FromHex("00000001 2601af"), true, 0},
      {cases::FromHex("000001 0201d0"), true, 0},
      {cases::FromHex("00000001 40010c 00000001 420101 00000001 2601af"), true, 14},
      {cases::FromHex("00000001 40010c 00000001 420101"), true, 14},
      {cases::FromHex("00000001 4e0105"), false, 0},  // SEI first
      {cases::FromHex("00000001 1601aa"), false, 0},  // reserved VCL type 11
      {cases::FromHex("000000000001 2601af"), false, 0},
      {cases::FromHex("000001"), false, 0},
      {{}, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDecodableH265Frame(c.frame), c.decodable) << ::testing::PrintToString(c.frame);
    EXPECT_EQ(H265StreamHeader(c.frame).size(), c.headerBytes) << ::testing::PrintToString(c.frame);
  }
}

}  // namespace
}  // namespace velo
