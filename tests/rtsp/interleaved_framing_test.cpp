// '$'-framed RTP and RTCP from the front of the RTSP reply buffer: whole
// frames, garbage, frames cut anywhere, and the answer frame.

#include "net/rtsp/interleaved_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The channels of a session as its SETUP replies leave them: each step is one
// reply (video's first), naming a pair, one channel, or none.
TEST(InterleavedChannelMapTest, SetupRepliesNameTheChannels) {
  constexpr int32_t kNone = InterleavedChannelMap::kNone;
  struct Step {
    bool video;
    int32_t rtp;
    int32_t rtcp;
    bool accepted;
  };
  struct Case {
    const char* name;
    std::vector<Step> replies;
    std::array<int32_t, 4> channels;  // video RTP, RTCP, audio RTP, RTCP afterwards
  };
  const Case cases[] = {
      {"no reply yet: what the client asks for", {}, {0, 1, 2, 3}},
      {"replies that name none keep the pairs asked for", {{true, kNone, kNone, true}, {false, kNone, kNone, true}},
       {0, 1, 2, 3}},
      {"the server's own pairs", {{true, 6, 7, true}, {false, 8, 9, true}}, {6, 7, 8, 9}},
      {"pairs swapped against the request", {{true, 2, 3, true}, {false, 0, 1, true}}, {2, 3, 0, 1}},
      {"RTCP below RTP, far channels", {{true, 201, 200, true}, {false, 255, 254, true}}, {201, 200, 255, 254}},
      {"one channel only: no RTCP", {{true, 5, kNone, true}, {false, 6, kNone, true}}, {5, kNone, 6, kNone}},
      // Video taking audio's default moves audio before its SETUP asks.
      {"video on 2-3: audio asks for 0-1", {{true, 2, 3, true}}, {2, 3, 0, 1}},
      {"video on 3-4: audio asks for 0-1", {{true, 3, 4, true}}, {3, 4, 0, 1}},
      {"video on 0-2: audio asks for 4-5", {{true, 0, 2, true}}, {0, 2, 4, 5}},
      {"audio only: video's pair is not set up", {{false, 0, 1, true}}, {0, 1, 0, 1}},
      // Nonsense is refused and changes nothing.
      {"audio on video's pair", {{true, 0, 1, true}, {false, 0, 1, false}}, {0, 1, 2, 3}},
      {"audio's RTCP on video's RTP", {{true, 6, 7, true}, {false, 8, 6, false}}, {6, 7, 2, 3}},
      {"audio's RTP on video's RTCP", {{true, 6, 7, true}, {false, 7, kNone, false}}, {6, 7, 2, 3}},
      {"audio named none, on the pair video took", {{true, 2, 3, true}, {false, kNone, kNone, true}}, {2, 3, 0, 1}},
      {"RTP and RTCP on one channel", {{true, 4, 4, false}}, {0, 1, 2, 3}},
      {"a channel past 255", {{true, 256, 257, false}, {true, 254, 256, false}}, {0, 1, 2, 3}},
      {"a negative channel", {{true, 4, -2, false}}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterleavedChannelMap map;
    for (const Step& step : c.replies) EXPECT_EQ(map.SetUp(step.video, step.rtp, step.rtcp), step.accepted);
    const std::array<int32_t, 4> channels = {
        map.Channel(MediaChannel::kVideoRtp), map.Channel(MediaChannel::kVideoRtcp),
        map.Channel(MediaChannel::kAudioRtp), map.Channel(MediaChannel::kAudioRtcp)};
    EXPECT_EQ(channels, c.channels);
    // Each channel in use is found as its stream, and nothing else is.
    for (int channel = 0; channel < 256; ++channel) {
      const auto found = map.Find(static_cast<uint8_t>(channel));
      const auto at = std::find(channels.begin(), channels.end(), channel);
      if (at == channels.end()) {
        EXPECT_FALSE(found.has_value()) << channel;
      } else {
        ASSERT_TRUE(found.has_value()) << channel;
        if (c.channels[0] != c.channels[2]) {  // two streams on one pair are not told apart
          EXPECT_EQ(static_cast<size_t>(*found), static_cast<size_t>(at - channels.begin())) << channel;
        }
      }
    }
  }
}

// With the server's channels, frames on them are found and frames on the
// default channels are garbage.
TEST(InterleavedFramingTest, TheMapSaysWhichChannelsAreFrames) {
  InterleavedChannelMap map;
  ASSERT_TRUE(map.SetUp(true, 6, 7));
  ASSERT_TRUE(map.SetUp(false, 8, 9));
  const Bytes stream = Join({InterleavedFrame(6, kRtp), InterleavedFrame(0, kRtp), InterleavedFrame(7, kRtcp),
                             InterleavedFrame(8, kAudio), InterleavedFrame(9, kRtcp)});
  std::vector<Seen> frames;
  const size_t used = ParseInterleaved(
      stream, [&](uint8_t channel, std::span<const uint8_t> payload) {
        frames.push_back({channel, Bytes(payload.begin(), payload.end())});
      },
      map);
  EXPECT_EQ(used, stream.size());
  EXPECT_EQ(frames, (std::vector<Seen>{{6, kRtp}, {7, kRtcp}, {8, kAudio}, {9, kRtcp}}));
  EXPECT_EQ(LeadingInterleavedFrame(InterleavedFrame(6, kRtp), map), 4 + kRtp.size());
  EXPECT_EQ(LeadingInterleavedFrame(InterleavedFrame(0, kRtp), map), 0u);
  EXPECT_EQ(LeadingInterleavedFrame(InterleavedFrame(0, kRtp)), 4 + kRtp.size());
}

}  // namespace
}  // namespace velo
