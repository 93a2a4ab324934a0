// '$'-framed RTP and RTCP from the front of the RTSP reply buffer: whole
// frames, garbage, frames cut anywhere, and the answer frame.

#include "net/rtsp/interleaved_framing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace velo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t channel, const Bytes& payload) {
  Bytes f{0x24, channel, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Seen {
  uint8_t channel;
  Bytes payload;
  bool operator==(const Seen&) const = default;
};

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

const Bytes kRtp{0x80, 0x60, 0x00, 0x01, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0x65};
const Bytes kRtcp{0x80, 200, 0x00, 0x06};
const Bytes kAudio{0x80, 0x00, 0x12, 0x34, 9, 9};

TEST(InterleavedFramingTest, FramesAndGarbage) {
  struct Case {
    const char* name;
    Bytes buffer;
    std::vector<Seen> frames;
    size_t consumed;
  };
  const Case cases[] = {
      {"one frame per channel", Join({Frame(0, kRtp), Frame(1, kRtcp), Frame(2, kAudio), Frame(3, kRtcp)}),
       {{0, kRtp}, {1, kRtcp}, {2, kAudio}, {3, kRtcp}},
       4 * 4 + kRtp.size() + 2 * kRtcp.size() + kAudio.size()},
      {"an empty frame", Frame(0, {}), {{0, {}}}, 4},
      {"garbage before a '$' is skipped", Join({Text("xyz"), Frame(0, kRtp)}), {{0, kRtp}}, 3 + 4 + kRtp.size()},
      {"a keep-alive reply between frames is skipped",
       Join({Frame(0, kRtp), Text("RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n"), Frame(2, kAudio)}),
       {{0, kRtp}, {2, kAudio}},
       4 + kRtp.size() + 28 + 4 + kAudio.size()},
      {"a '$' followed by channel 7 is garbage", Join({Bytes{0x24, 7, 0, 1, 0xAA}, Frame(1, kRtcp)}), {{1, kRtcp}},
       5 + 4 + kRtcp.size()},
      {"'$$' then a frame", Join({Bytes{0x24}, Frame(0, kRtp)}), {{0, kRtp}}, 1 + 4 + kRtp.size()},
      {"garbage without any '$' is all dropped", Text("no frame here"), {}, 13},
      {"an incomplete frame waits", Join({Frame(0, kRtp), Bytes{0x24, 2, 0, 10, 1, 2, 3}}), {{0, kRtp}},
       4 + kRtp.size()},
      {"a head of three bytes waits", Bytes{0x24, 0, 0}, {}, 0},
      {"garbage then a partial head: the '$' is kept", Join({Text("ab"), Bytes{0x24, 0, 0}}), {}, 2},
      {"nothing", {}, {}, 0},
  };
  for (const Case& c : cases) {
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
  Bytes buffer = Frame(0, payload);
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
  const Bytes stream = Join({Text("\r\n"), Frame(0, kRtp), Frame(1, kRtcp), Bytes{0x24, 9}, Frame(2, kAudio),
                             Frame(0, Bytes(1400, 0x5A)), Frame(3, kRtcp)});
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
