// '$'-framed RTP and RTCP from the front of the RTSP reply buffer: whole
// frames, garbage, frames cut anywhere, and the answer frame.

#include "net/rtsp/interleaved_framing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "fuzz/cases/interleaved_cases.h"

namespace velo {
namespace {

using cases::Bytes;
using cases::InterleavedFrame;
using cases::Join;
using cases::Text;
using Seen = cases::InterleavedSeen;
const Bytes& kRtp = cases::kInterleavedRtp;
const Bytes& kRtcp = cases::kInterleavedRtcp;
const Bytes& kAudio = cases::kInterleavedAudio;

struct Result {
  std::vector<Seen> frames;
  size_t consumed;
};

Result Parse(const Bytes& buffer) {
  Result r;
  r.consumed = ParseInterleaved(buffer, [&](uint8_t channel, std::span<const uint8_t> payload) {
    r.frames.push_back({channel, Bytes(payload.begin(), payload.end())});
  });
  return r;
}

TEST(InterleavedFramingTest, FramesAndGarbage) {
  for (const auto& c : cases::kInterleavedCases) {
    SCOPED_TRACE(c.name);
    const Result r = Parse(c.buffer);
    EXPECT_EQ(r.frames, c.frames);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

// The largest frame the 16-bit length allows waits for its last byte, then
// comes out whole: no length can reach past the buffer.
TEST(InterleavedFramingTest, LargestFrameNeedsEveryByte) {
  Bytes payload(0xFFFF);
  std::iota(payload.begin(), payload.end(), uint8_t{0});
  Bytes buffer = InterleavedFrame(0, payload);
  ASSERT_EQ(buffer.size(), kInterleavedMaxFrame);
  const Bytes cut(buffer.begin(), buffer.end() - 1);
  EXPECT_EQ(Parse(cut).consumed, 0u);
  EXPECT_TRUE(Parse(cut).frames.empty());
  const Result whole = Parse(buffer);
  ASSERT_EQ(whole.frames.size(), 1u);
  EXPECT_EQ(whole.frames[0].payload, payload);
  EXPECT_EQ(whole.consumed, buffer.size());
}

// A stream arriving in pieces of any size, with the caller erasing what was
// consumed as the RTSP client does, yields the same frames as the whole.
TEST(InterleavedFramingTest, PiecesOfAnySizeGiveTheSameFrames) {
  const Bytes stream = Join({Text("\r\n"), InterleavedFrame(0, kRtp), InterleavedFrame(1, kRtcp), Bytes{0x24, 9}, InterleavedFrame(2, kAudio),
                             InterleavedFrame(0, Bytes(1400, 0x5A)), InterleavedFrame(3, kRtcp)});
  const std::vector<Seen> expected = Parse(stream).frames;
  ASSERT_EQ(expected.size(), 5u);
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{64}, size_t{1000}}) {
    SCOPED_TRACE(step);
    Bytes pending;
    std::vector<Seen> frames;
    for (size_t at = 0; at < stream.size(); at += step) {
      pending.insert(pending.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                     stream.begin() + static_cast<ptrdiff_t>(std::min(stream.size(), at + step)));
      const size_t used = ParseInterleaved(pending, [&](uint8_t channel, std::span<const uint8_t> payload) {
        frames.push_back({channel, Bytes(payload.begin(), payload.end())});
      });
      ASSERT_LE(used, pending.size());
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
    }
    EXPECT_EQ(frames, expected);
    EXPECT_TRUE(pending.empty());
  }
}

TEST(InterleavedFramingTest, AnswerFrameCarriesTheReport) {
  std::array<uint8_t, 52> report{};
  std::iota(report.begin(), report.end(), uint8_t{1});
  const auto frame = FrameInterleaved(3, report);
  EXPECT_EQ(frame[0], 0x24);
  EXPECT_EQ(frame[1], 3);
  EXPECT_EQ(frame[2], 0x00);
  EXPECT_EQ(frame[3], 0x34);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), frame.begin() + 4));
  // And it parses back as one frame on the same channel.
  const Result r = Parse(Bytes(frame.begin(), frame.end()));
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0], (Seen{3, Bytes(report.begin(), report.end())}));
}

}  // namespace
}  // namespace velo
