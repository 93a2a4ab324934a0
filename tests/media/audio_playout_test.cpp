/*
 * Unit tests for AudioPlayout, run without any audio device. Frames go in through PushFrame with
 * an RTP timestamp, a format code and a millisecond tick, and PushFrame returns the device shape
 * the frame asks for. Run hands due chunks to an AudioChunkSink along with the play and record
 * flags. Speech formats are gathered into 1280-byte chunks, while AAC frames leave one at a time.
 * SetDelay sets a hold-back that Run checks against a play clock, and PushFrame alone can step
 * that clock when the camera's timestamps drift from the tick.
 */
#include "media/audio_playout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velo {
namespace {

// One chunk as the sink received it, with its bytes copied so tests can inspect them after Run
// returns.
struct Played {
  std::vector<uint8_t> bytes;
  int32_t format;
  bool play;
  bool record;
};

// Keeps every chunk in arrival order, so tests can check chunk count, boundaries and the flags
// passed through.
class RecordingSink : public AudioChunkSink {
 public:
  void OnChunk(std::span<const uint8_t> chunk, int32_t format, bool play, bool record) override {
    chunks.push_back({{chunk.begin(), chunk.end()}, format, play, record});
  }
  std::vector<Played> chunks;
};

constexpr int32_t kPcma = 0;
constexpr int32_t kPcmu = 1;

// The fill byte marks which frame a byte came from, so the first and last bytes of a chunk show
// where its cut fell.
std::vector<uint8_t> Frame(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// ADTS header of a frame: AAC-LC, frequency index, channel configuration.
std::vector<uint8_t> Adts(int index, int channels, size_t payload) {
  // Byte 2 holds the AAC-LC profile bits (0x40), the frequency index in bits 2-5 and the top bit
  // of the channel configuration; byte 3 holds its low two bits. For example, Adts(4, 2, 10) gives
  // 0x50 and 0x80.
  std::vector<uint8_t> f = {0xFF, 0xF1, static_cast<uint8_t>(0x40 | index << 2 | (channels >> 2)),
                            static_cast<uint8_t>((channels & 3) << 6), 0, 0x1F, 0xFC};
  // The 7 header bytes are followed by `payload` bytes of 0x11.
  f.resize(7 + payload, 0x11);
  return f;
}

TEST(AudioPlayout, WithoutDelayWholeChunksPlayAtOnce) {
  AudioPlayout playout;
  RecordingSink sink;
  uint32_t now = 5000;
  // PCMU in 20 ms frames: nothing until 1280 bytes are queued, then the
  // eight frames go in one chunk.
  for (int i = 0; i < 7; ++i) {
    // Timestamps step by 160 every 20 ms, which is real-time pace at 8 kHz.
    playout.PushFrame(Frame(160, static_cast<uint8_t>(i)), 160u * i, kPcmu, now);
    playout.Run(now, true, false, sink);
    now += 20;
  }
  // Seven frames make 1120 bytes, which is still short of a 1280-byte chunk.
  EXPECT_TRUE(sink.chunks.empty());
  EXPECT_EQ(playout.QueuedFrames(), 7u);
  playout.PushFrame(Frame(160, 7), 160u * 7, kPcmu, now);
  playout.Run(now, true, false, sink);
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_EQ(sink.chunks[0].bytes.size(), 1280u);
  EXPECT_EQ(sink.chunks[0].bytes.front(), 0);
  EXPECT_EQ(sink.chunks[0].bytes.back(), 7);
  EXPECT_EQ(sink.chunks[0].format, kPcmu);
  EXPECT_EQ(playout.QueuedFrames(), 0u);
  // Without SetDelay the threshold is 0, so whole chunks are due at once.
  EXPECT_EQ(playout.Threshold(), 0);
  // Threshold 0: the drift estimator never runs.
  EXPECT_EQ(playout.DriftCount(), 0);
}

TEST(AudioPlayout, ChunkEndingInsideAFrameTrimsIt) {
  AudioPlayout playout;
  RecordingSink sink;
  // PCMA frames of 400 bytes: 1280 = three whole frames and 80 bytes of the
  // fourth, whose size drops to 320 and whose timestamp advances by 80.
  for (uint32_t i = 0; i < 4; ++i) playout.PushFrame(Frame(400, static_cast<uint8_t>(i)), 1000 + 400 * i, kPcma, 0);
  playout.Run(0, true, false, sink);
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_EQ(playout.QueuedFrames(), 1u);
  EXPECT_EQ(playout.QueuedBytes(), 320);
  // The rest is taken with the next frames: its timestamp moved to 2280.
  playout.PushFrame(Frame(960, 9), 2600, kPcma, 0);
  playout.Run(0, true, false, sink);
  ASSERT_EQ(sink.chunks.size(), 2u);
  EXPECT_EQ(sink.chunks[1].bytes.front(), 3);
  EXPECT_EQ(sink.chunks[1].bytes.back(), 9);
}

TEST(AudioPlayout, AacFramesPlayOnePerStep) {
  AudioPlayout playout;
  RecordingSink sink;
  const auto a = Adts(8, 1, 100);  // 16 kHz mono
  const auto b = Adts(8, 1, 300);
  // Index 8 with configuration 1 gives 16 kHz mono, so SamplesPerMs is 16000 / 1000 = 16.
  EXPECT_EQ(playout.PushFrame(a, 0, 13, 0), (AudioShape{16000, 1}));
  EXPECT_EQ(playout.PushFrame(b, 1024, 13, 0), (AudioShape{16000, 1}));
  EXPECT_EQ(playout.SamplesPerMs(), 16);
  // Both frames leave in one Run, each as its own chunk, even though together they are far below
  // 1280 bytes.
  playout.Run(0, true, true, sink);
  ASSERT_EQ(sink.chunks.size(), 2u);
  EXPECT_EQ(sink.chunks[0].bytes, a);
  EXPECT_EQ(sink.chunks[1].bytes, b);
  EXPECT_TRUE(sink.chunks[0].record);
}

TEST(AudioPlayout, ShapesAskedOfTheDevice) {
  struct Case {
    const char* name;
    int32_t format;
    std::vector<uint8_t> frame;
    AudioShape shape;
  };
  // Formats 6, 11, 13 and 14 are read as AAC here. Configuration 6, a reserved index, a frame with
  // no ADTS sync word and a 3-byte frame all leave 48 kHz mono.
  const Case cases[] = {
      {"PCMU", kPcmu, Frame(160, 0), {8000, 1}},
      {"G.726-32", 4, Frame(80, 0), {8000, 1}},
      {"L16 16 kHz", 8, Frame(640, 0), {16000, 1}},
      {"L16 24 kHz", 9, Frame(960, 0), {24000, 1}},
      {"L16 48 kHz", 10, Frame(1920, 0), {48000, 1}},
      {"AAC stereo 44.1 kHz", 6, Adts(4, 2, 10), {44100, 2}},
      {"AAC configuration 6 plays mono", 6, Adts(3, 6, 10), {48000, 1}},
      {"AAC reserved index keeps 48 kHz", 6, Adts(13, 1, 10), {48000, 1}},
      {"AAC without ADTS header", 14, Frame(50, 0x21), {48000, 1}},
      {"AAC shorter than a header", 11, {0xFF, 0xF1, 0x50}, {48000, 1}},
  };
  for (const auto& c : cases) {
    AudioPlayout playout;
    EXPECT_EQ(playout.PushFrame(c.frame, 0, c.format, 0), c.shape) << c.name;
  }
}

TEST(AudioPlayout, JitterDelayHoldsFramesBack) {
  AudioPlayout playout;
  // A 200 ms delay is 200 × 8 = 1600 samples at 8 kHz, which Threshold reports.
  playout.SetDelay(200);  // 1600 samples at 8 kHz
  RecordingSink sink;
  uint32_t now = 100000;
  uint32_t timestamp = 0;
  // Frames arrive in real time; the first run sets the play clock to the
  // newest timestamp, from then on the clock advances with the ticks.
  size_t firstPlayedAtFrame = 0;
  for (size_t i = 0; i < 40; ++i) {
    playout.PushFrame(Frame(160, 0), timestamp, kPcmu, now);
    playout.Run(now, true, false, sink);
    if (!sink.chunks.empty() && firstPlayedAtFrame == 0) firstPlayedAtFrame = i;
    now += 20;
    timestamp += 160;
  }
  EXPECT_EQ(playout.Threshold(), 1600);
  // The first chunk waits until the clock is 200 ms past its first frame.
  EXPECT_EQ(firstPlayedAtFrame, 10u);
}

TEST(AudioPlayout, ResynchronisesAfterATickJumpOrTwoMinutes) {
  struct Case {
    const char* name;
    uint32_t later;  // tick of the second run, the first being at 50000
    bool resync;
  };
  // The limit is exclusive: a gap of exactly 120000 ms keeps the play clock, one more millisecond
  // resynchronises it, and so does any backward tick.
  const Case cases[] = {
      {"tick went backwards", 40000, true},
      {"two minutes and more", 50000 + 120001, true},
      {"exactly two minutes", 50000 + 120000, false},
      {"a second later", 51000, false},
  };
  for (const auto& c : cases) {
    AudioPlayout playout;
    playout.SetDelay(100);
    RecordingSink sink;
    playout.PushFrame(Frame(160, 0), 1000, kPcmu, 50000);
    playout.Run(50000, true, false, sink);  // sets the play clock
    // The first Run sets the play clock to the only queued timestamp.
    EXPECT_EQ(playout.PlayPosition(), 1000u) << c.name;
    playout.PushFrame(Frame(160, 0), 900000, kPcmu, c.later);
    playout.Run(c.later, true, false, sink);
    if (c.resync) {
      EXPECT_EQ(playout.PlayPosition(), 900000u) << c.name;
    } else {
      EXPECT_NE(playout.PlayPosition(), 900000u) << c.name;
    }
  }
}

TEST(AudioPlayout, DriftCorrectionMovesThePlayClock) {
  struct Case {
    const char* name;
    int32_t skewPerFrame;  // how far each frame's timestamp runs from real time
    int expectedDirection;
  };
  const Case cases[] = {
      {"camera clock fast", 40, 1},
      {"camera clock slow", -40, -1},
  };
  for (const auto& c : cases) {
    AudioPlayout playout;
    playout.SetDelay(100);
    RecordingSink sink;
    uint32_t now = 1000;
    uint32_t timestamp = 50000;
    playout.PushFrame(Frame(160, 0), timestamp, kPcmu, now);
    playout.Run(now, true, false, sink);  // clock set; chunk not complete
    const uint32_t start = playout.PlayPosition();
    int corrections = 0;
    uint32_t previous = start;
    for (int i = 0; i < 30; ++i) {
      now += 20;
      // Timestamps advance by 200 or 120 per 20 ms tick instead of 160, so the camera clock runs
      // ahead of or behind the tick.
      timestamp += static_cast<uint32_t>(160 + c.skewPerFrame);
      playout.PushFrame(Frame(160, 0), timestamp, kPcmu, now);
      if (playout.PlayPosition() != previous) {
        // One step of a sixtieth of a second, in the drift's direction.
        EXPECT_EQ(static_cast<int32_t>(playout.PlayPosition() - previous), c.expectedDirection * 133) << c.name;
        ++corrections;
        previous = playout.PlayPosition();
      }
    }
    EXPECT_GT(corrections, 0) << c.name;
    EXPECT_EQ(playout.DriftSign(), c.expectedDirection) << c.name;
    EXPECT_EQ(playout.DriftCount(), 10) << c.name;
  }
}

TEST(AudioPlayout, NoCorrectionWhileTheClocksAgree) {
  AudioPlayout playout;
  playout.SetDelay(100);
  RecordingSink sink;
  uint32_t now = 1000;
  uint32_t timestamp = 0;
  playout.PushFrame(Frame(160, 0), timestamp, kPcmu, now);
  playout.Run(now, true, false, sink);
  const uint32_t start = playout.PlayPosition();
  for (int i = 0; i < 30; ++i) {
    now += 20;
    timestamp += 160;
    playout.PushFrame(Frame(160, 0), timestamp, kPcmu, now);
  }
  EXPECT_EQ(playout.PlayPosition(), start);
  // With exactly 160 samples per 20 ms, the averaged drift stays below one correction step.
  EXPECT_LT(playout.DriftAverage(), 133);
}

TEST(AudioPlayout, ChunksAreConsumedWithoutPlayOrRecord) {
  AudioPlayout playout;
  RecordingSink sink;
  for (uint32_t i = 0; i < 8; ++i) playout.PushFrame(Frame(160, 0), 160 * i, kPcmu, 0);
  // With play and record both off, the chunk is still taken from the queue, so nothing builds up.
  playout.Run(0, false, false, sink);
  EXPECT_TRUE(sink.chunks.empty());
  EXPECT_EQ(playout.QueuedFrames(), 0u);
}

TEST(AudioPlayout, QueueStaysBoundedWhenNothingRuns) {
  AudioPlayout playout;
  // 5000 frames × 160 bytes is 800000 bytes. The bound drops whole frames, so the byte count stays
  // an exact multiple of the frame size.
  for (uint32_t i = 0; i < 5000; ++i) playout.PushFrame(Frame(160, 0), 160 * i, kPcmu, i * 20);
  EXPECT_LE(playout.QueuedBytes(), AudioPlayout::kMaxQueuedBytes);
  EXPECT_EQ(static_cast<size_t>(playout.QueuedBytes()), playout.QueuedFrames() * 160);
  // Reset empties the queue but keeps the stream's format.
  playout.Reset();
  EXPECT_EQ(playout.QueuedFrames(), 0u);
  EXPECT_EQ(playout.Format(), kPcmu);
}

TEST(AudioPlayout, RepeatedPacketsQueueEmptyFrames) {
  AudioPlayout playout;
  RecordingSink sink;
  // An empty frame queues like any other, then leaves with the one chunk that the eight full
  // frames fill.
  playout.PushFrame({}, 0, kPcmu, 0);
  for (uint32_t i = 0; i < 8; ++i) playout.PushFrame(Frame(160, 1), 160 * i, kPcmu, 0);
  playout.Run(0, true, false, sink);
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_EQ(playout.QueuedFrames(), 0u);
}

}  // namespace
}  // namespace velo
