/*
 * Tests an RTP audio depacketizer by feeding hand-built RTP packets to OnPacket, which returns
 * kFrameReady or kNoFrame and leaves its output in Frame(). G.711 payloads come out unchanged once
 * the header, CSRCs, extension and padding are stripped. AAC access units from RFC 3640 payloads
 * come out as ADTS frames, using a header template that ApplyAacConfig derives from the stream
 * configuration. A sequence tracker decides which packets count, and its wrap and loss counting is
 * tested on its own at the end. Tests that read several frames empty the buffer with Take between
 * them, so each frame is checked alone.
 */
#include "net/rtp/audio_depacketizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {
namespace {

constexpr uint32_t kSsrc = 0x11223344;

// The defaults give a 12-byte header with no CSRCs, extension or padding. Each case sets only the
// fields it needs, through designated initializers.
struct Rtp {
  uint16_t sequence = 1;
  uint32_t timestamp = 1000;
  bool marker = false;
  uint32_t ssrc = kSsrc;
  std::vector<uint8_t> payload = {};
  int csrcs = 0;
  int extensionWords = -1;  // -1: no extension
  uint8_t padding = 0;
};

// RFC 3550 fixed header, big-endian, version 2, payload type 97.
std::vector<uint8_t> Build(const Rtp& r) {
  std::vector<uint8_t> p;
  // The CSRC count sits in the low four bits beside version 2 (0x80); 0x10 flags an extension and
  // 0x20 padding. For example, csrcs = 2 gives a first byte of 0x82 and adds 8 CSRC bytes after
  // the 12-byte header.
  uint8_t first = 0x80 | static_cast<uint8_t>(r.csrcs);
  if (r.extensionWords >= 0) first |= 0x10;
  if (r.padding) first |= 0x20;
  p.push_back(first);
  p.push_back(static_cast<uint8_t>((r.marker ? 0x80 : 0) | 97));
  p.push_back(static_cast<uint8_t>(r.sequence >> 8));
  p.push_back(static_cast<uint8_t>(r.sequence));
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(r.timestamp >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(r.ssrc >> shift));
  for (int i = 0; i < r.csrcs * 4; ++i) p.push_back(0xC5);
  if (r.extensionWords >= 0) {
    // The extension header is two profile bytes and then a 16-bit length in 32-bit words, so
    // extensionWords = 3 adds 4 + 12 bytes of 0xE7.
    p.insert(p.end(), {0xBE, 0xDE, 0, static_cast<uint8_t>(r.extensionWords)});
    for (int i = 0; i < r.extensionWords * 4; ++i) p.push_back(0xE7);
  }
  p.insert(p.end(), r.payload.begin(), r.payload.end());
  // Padding of n bytes is n − 1 zeros and a final byte holding n, so padding = 4 appends 0, 0, 0,
  // 4 after the payload.
  for (int i = 1; i < r.padding; ++i) p.push_back(0);
  if (r.padding) p.push_back(r.padding);
  return p;
}

// The bytes count up from `first`, which shows where the frame began. A frame starting with 0x21
// took no header, CSRC (0xC5) or extension (0xE7) byte as payload.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0x21) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// RFC 3640 AAC-hbr payload: AU-headers-length, 13-bit size + 3-bit index
// per unit, then the units.
std::vector<uint8_t> AacPayload(const std::vector<std::vector<uint8_t>>& units, int extraBytes = 0,
                                std::vector<uint16_t> announcedSizes = {}) {
  std::vector<uint8_t> p;
  // AU-headers-length counts bits, 16 per unit, and each AU header holds the size in its top 13
  // bits with index 0. For a 100-byte unit, 100 >> 5 = 3 and (100 & 0x1F) << 3 = 32, giving 0x03
  // 0x20.
  const auto bits = static_cast<uint16_t>(units.size() * 16);
  p.push_back(static_cast<uint8_t>(bits >> 8));
  p.push_back(static_cast<uint8_t>(bits));
  for (size_t i = 0; i < units.size(); ++i) {
    // announcedSizes lets a case announce a size other than the bytes it sends, as a fragment of a
    // larger unit or a size past the packet needs.
    const uint16_t size = announcedSizes.empty() ? static_cast<uint16_t>(units[i].size()) : announcedSizes[i];
    p.push_back(static_cast<uint8_t>(size >> 5));
    p.push_back(static_cast<uint8_t>((size & 0x1F) << 3));
  }
  for (const auto& u : units) p.insert(p.end(), u.begin(), u.end());
  for (int i = 0; i < extraBytes; ++i) p.push_back(0);
  return p;
}

std::vector<uint8_t> FrameOf(const AudioDepacketizer& d) {
  // The bytes are copied out of the view, so the result stays valid after the buffer is erased.
  const auto v = d.Frame().View();
  return {v.begin(), v.end()};
}

// The hand-over: the receiver takes the frame and empties the buffer.
std::vector<uint8_t> Take(AudioDepacketizer& d) {
  // The frame is copied before the erase so the caller keeps it, and the erase leaves Frame()
  // empty for the next packet.
  auto frame = FrameOf(d);
  d.Frame().Erase(0, d.Frame().Length());
  return frame;
}

// Configuration for AAC-LC mono 16 kHz, as GStreamer's payloader announces it.
constexpr uint16_t kAacLcMono16k = 0x1408;
// This is the format code for AAC at 16 kHz. A configuration whose rate differs from it builds no
// template, as the "rate not the announced one" case shows.
constexpr int32_t kAac16000 = 13;

TEST(AudioDepacketizer, SpeechCodecFramesAreThePayload) {
  struct Case {
    const char* name;
    Rtp packet;
    int result;
    size_t frameBytes;
  };
  // 172 bytes is the 12-byte header plus 160 payload bytes. Each case checks that the frame starts
  // with 0x21, so skipped CSRC, extension and padding bytes must not leak into it. A header-only
  // packet still yields kFrameReady, with an empty frame.
  const Case cases[] = {
      {"172-byte G.711 packet", {.payload = Bytes(160)}, AudioDepacketizer::kFrameReady, 160},
      {"header only", {.payload = {}}, AudioDepacketizer::kFrameReady, 0},
      {"CSRCs skipped", {.payload = Bytes(160), .csrcs = 2}, AudioDepacketizer::kFrameReady, 160},
      {"extension skipped", {.payload = Bytes(80), .extensionWords = 3}, AudioDepacketizer::kFrameReady, 80},
      {"padding removed", {.payload = Bytes(80), .padding = 4}, AudioDepacketizer::kFrameReady, 80},
  };
  for (const auto& c : cases) {
    AudioDepacketizer d(AudioDepacketizer::kPcmu);
    EXPECT_EQ(d.OnPacket(Build(c.packet)), c.result) << c.name;
    const auto frame = Take(d);
    ASSERT_EQ(frame.size(), c.frameBytes) << c.name;
    if (!frame.empty()) {
      EXPECT_EQ(frame.front(), 0x21) << c.name;
    }
  }
}

TEST(AudioDepacketizer, UnusablePacketsGiveNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto badExtension = Build({.payload = Bytes(4), .extensionWords = 0});
  // Byte 15 is the low byte of the extension length. 200 words is 800 bytes, while the packet
  // holds only 20 (12 header, 4 extension header, 4 payload).
  badExtension[15] = 200;  // extension length far beyond the packet
  auto badPadding = Build({.payload = Bytes(4), .padding = 2});
  // The packet is 12 + 4 + 2 = 18 bytes, so a padding count of 100 would reach back before the
  // header.
  badPadding.back() = 100;  // more padding than the packet holds
  // 11 bytes is one short of the fixed RTP header.
  const Case cases[] = {
      {"11 bytes", std::vector<uint8_t>(11, 0x80)},
      {"empty", {}},
      {"extension past the end", badExtension},
      {"padding past the start", badPadding},
  };
  for (const auto& c : cases) {
    AudioDepacketizer d(AudioDepacketizer::kPcma);
    EXPECT_EQ(d.OnPacket(c.bytes), AudioDepacketizer::kNoFrame) << c.name;
    // A refused packet must also leave no partial bytes in the frame.
    EXPECT_EQ(d.Frame().Length(), 0) << c.name;
  }
}

TEST(AudioDepacketizer, SequenceDecidesWhatIsUsed) {
  AudioDepacketizer d(AudioDepacketizer::kPcma);
  ASSERT_EQ(d.OnPacket(Build({.sequence = 10, .payload = Bytes(160)})), AudioDepacketizer::kFrameReady);
  EXPECT_EQ(Take(d).size(), 160u);
  // The same packet again: a frame with no bytes.
  EXPECT_EQ(d.OnPacket(Build({.sequence = 10, .payload = Bytes(160)})), AudioDepacketizer::kFrameReady);
  // A repeated packet still reports kFrameReady but adds no bytes, so the receiver gets an empty
  // frame instead of duplicated audio.
  EXPECT_EQ(Take(d).size(), 0u);
  // Another source: nothing at all.
  EXPECT_EQ(d.OnPacket(Build({.sequence = 11, .ssrc = 0xABCDEF01, .payload = Bytes(160)})),
            AudioDepacketizer::kNoFrame);
  // A gap does not matter for G.711.
  EXPECT_EQ(d.OnPacket(Build({.sequence = 15, .timestamp = 5000, .payload = Bytes(160)})),
            AudioDepacketizer::kFrameReady);
  EXPECT_EQ(Take(d).size(), 160u);
  EXPECT_EQ(d.LastTimestamp(), 5000u);
  // Lost is 15 − 10 − 1 = 4. The other source's packet with sequence 11 was refused and does not
  // count as received.
  EXPECT_EQ(d.Tracker().Lost(), 4u);
}

TEST(AudioDepacketizer, FormatCodes) {
  AudioDepacketizer d(7);
  // A code in range is kept, while 15 and −1 fall back to kPcma. 14 is an AAC code and 10 is not.
  EXPECT_EQ(d.Format(), 7);
  d.SetFormat(15);
  EXPECT_EQ(d.Format(), AudioDepacketizer::kPcma);
  d.SetFormat(-1);
  EXPECT_EQ(d.Format(), AudioDepacketizer::kPcma);
  d.SetFormat(14);
  EXPECT_TRUE(AudioDepacketizer::IsAac(d.Format()));
  EXPECT_FALSE(AudioDepacketizer::IsAac(10));
}

TEST(AudioDepacketizer, AacConfigurationBuildsTheAdtsTemplate) {
  struct Case {
    const char* name;
    int32_t format;
    uint16_t config;
    bool built;
    std::array<uint8_t, 7> header;
  };
  // Only the three mono LC cases build a template. Stereo, a reserved frequency index, object
  // types 0 and 5, or a rate other than the format's leave HasAdtsTemplate false.
  const Case cases[] = {
      {"LC mono 16 kHz", kAac16000, kAacLcMono16k, true, {0xFF, 0xF9, 0x60, 0x40, 0x00, 0x01, 0x80}},
      {"LC mono 48 kHz", 6, 0x1188, true, {0xFF, 0xF9, 0x4C, 0x40, 0x00, 0x01, 0x80}},
      {"LC mono 8 kHz", 11, 0x1588, true, {0xFF, 0xF9, 0x6C, 0x40, 0x00, 0x01, 0x80}},
      {"stereo", kAac16000, 0x1410, false, {}},
      {"rate not the announced one", 14, kAacLcMono16k, false, {}},
      {"reserved frequency index", kAac16000, 0x1688, false, {}},
      {"object type 0 has no ADTS profile", kAac16000, 0x0408, false, {}},
      {"object type 5 has no ADTS profile", kAac16000, 0x2C08, false, {}},
  };
  for (const auto& c : cases) {
    AudioDepacketizer d(c.format);
    d.ApplyAacConfig(c.config);
    EXPECT_EQ(d.HasAdtsTemplate(), c.built) << c.name;
    if (c.built) {
      EXPECT_EQ(d.AdtsTemplate(), c.header) << c.name;
    }
  }
  AudioDepacketizer d(kAac16000);
  d.ApplyAacConfig(kAacLcMono16k);
  EXPECT_EQ(d.AacRate(), 16000);
  EXPECT_EQ(d.AacObjectType(), 2);
  EXPECT_EQ(d.AacChannels(), 1);
  // Reset drops the template, so a new stream needs ApplyAacConfig again.
  d.Reset();
  EXPECT_FALSE(d.HasAdtsTemplate());
}

TEST(AudioDepacketizer, AacAccessUnitsBecomeAdtsFrames) {
  AudioDepacketizer d(kAac16000);
  d.ApplyAacConfig(kAacLcMono16k);

  // One unit of 100 bytes: a 107-byte ADTS frame.
  const auto unit = Bytes(100);
  ASSERT_EQ(d.OnPacket(Build({.marker = true, .payload = AacPayload({unit})})), AudioDepacketizer::kFrameReady);
  const auto frame = Take(d);
  ASSERT_EQ(frame.size(), 107u);
  // Bytes 3 to 5 carry the 13-bit frame length, header included: (0x40 & 3) << 11 | 0x0D << 3 |
  // 0x61 >> 5 = 0 + 104 + 3 = 107.
  EXPECT_EQ((std::vector<uint8_t>(frame.begin(), frame.begin() + 7)),
            (std::vector<uint8_t>{0xFF, 0xF9, 0x60, 0x40, 0x0D, 0x61, 0x80}));
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), frame.begin() + 7));

  // Two units in one packet: two ADTS frames back to back.
  const auto a = Bytes(30, 0x10);
  const auto b = Bytes(300, 0x90);
  ASSERT_EQ(d.OnPacket(Build({.sequence = 2, .marker = true, .payload = AacPayload({a, b})})),
            AudioDepacketizer::kFrameReady);
  const auto pair = Take(d);
  ASSERT_EQ(pair.size(), 7 + a.size() + 7 + b.size());
  const size_t second = 7 + a.size();
  // Each frame carries its own length, 7 + 30 = 37 and 7 + 300 = 307, so every unit gets its own
  // header and not one header for the packet.
  EXPECT_EQ(((pair[3] & 3) << 11) | (pair[4] << 3) | (pair[5] >> 5), 37);
  EXPECT_EQ(pair[second], 0xFF);
  EXPECT_EQ(((pair[second + 3] & 3) << 11) | (pair[second + 4] << 3) | (pair[second + 5] >> 5), 307);
  EXPECT_EQ(pair[7], 0x10);
  EXPECT_EQ(pair[second + 7], 0x90);
}

TEST(AudioDepacketizer, AacPacketsThatAreDropped) {
  struct Case {
    const char* name;
    uint16_t config;
    Rtp packet;
  };
  // Every case drops the whole packet, even valid units. 0x000C is 12 bits, not a whole number of
  // 16-bit AU headers. 0x0100 is 256 bits, or 32 bytes of headers where only 2 follow. A length of
  // 0 means no AU headers at all.
  const Case cases[] = {
      {"no marker", kAacLcMono16k, {.marker = false, .payload = AacPayload({Bytes(100)})}},
      {"trailing bytes", kAacLcMono16k, {.marker = true, .payload = AacPayload({Bytes(100)}, 3)}},
      {"sizes beyond the packet", kAacLcMono16k, {.marker = true, .payload = AacPayload({Bytes(10), Bytes(10)}, 0, {10, 40})}},
      {"stereo without ADTS from the camera", 0x1410, {.marker = true, .payload = AacPayload({Bytes(100)})}},
      {"headers length not whole AU headers", kAacLcMono16k, {.marker = true, .payload = {0x00, 0x0C, 0x0C, 0x80, 1, 2}}},
      {"headers length past the packet", kAacLcMono16k, {.marker = true, .payload = {0x01, 0x00, 0x00, 0x20}}},
      {"no AU headers", kAacLcMono16k, {.marker = true, .payload = {0x00, 0x00, 0xAA}}},
      {"one byte of payload", kAacLcMono16k, {.marker = true, .payload = {0x00}}},
      {"header only", kAacLcMono16k, {.marker = true, .payload = {}}},
      {"empty access unit", kAacLcMono16k, {.marker = true, .payload = AacPayload({{}})}},
  };
  for (const auto& c : cases) {
    AudioDepacketizer d(kAac16000);
    d.ApplyAacConfig(c.config);
    EXPECT_EQ(d.OnPacket(Build(c.packet)), AudioDepacketizer::kNoFrame) << c.name;
    EXPECT_EQ(d.Frame().Length(), 0) << c.name;
  }
}

TEST(AudioDepacketizer, AdtsFramedUnitsPassUnchanged) {
  // A unit that already starts with 0xFF 0xF1, or 0xFF 0xF0 below, is passed on byte for byte and
  // needs no template.
  auto adts = Bytes(64);
  adts[0] = 0xFF;
  adts[1] = 0xF1;
  AudioDepacketizer d(kAac16000);  // no configuration: no template
  ASSERT_EQ(d.OnPacket(Build({.marker = true, .payload = AacPayload({adts})})), AudioDepacketizer::kFrameReady);
  EXPECT_EQ(Take(d), adts);
  // Stereo streams play when the camera frames them itself.
  d.ApplyAacConfig(0x1410);
  adts[1] = 0xF0;  // with CRC
  ASSERT_EQ(d.OnPacket(Build({.sequence = 2, .marker = true, .payload = AacPayload({adts})})),
            AudioDepacketizer::kFrameReady);
  EXPECT_EQ(Take(d), adts);
}

TEST(AudioDepacketizer, LargestAdtsFrameFitsItsLengthField) {
  AudioDepacketizer d(kAac16000);
  d.ApplyAacConfig(kAacLcMono16k);
  // 8184 + 7 = 8191, the largest 13-bit frame length.
  ASSERT_EQ(d.OnPacket(Build({.marker = true, .payload = AacPayload({Bytes(8184)})})), AudioDepacketizer::kFrameReady);
  const auto frame = Take(d);
  ASSERT_EQ(frame.size(), 8191u);
  // 8191 is 2^13 − 1, the largest value the length field holds. 8185 + 7 = 8192 would not fit.
  EXPECT_EQ(((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5), 8191);
  // One more byte would not fit: dropped rather than given a wrong length.
  EXPECT_EQ(d.OnPacket(Build({.sequence = 2, .marker = true, .payload = AacPayload({Bytes(8185)})})),
            AudioDepacketizer::kNoFrame);
}

TEST(AudioDepacketizer, FragmentedAccessUnitIsReassembled) {
  AudioDepacketizer d(kAac16000);
  d.ApplyAacConfig(kAacLcMono16k);
  const auto unit = Bytes(2500);
  const std::vector<uint8_t> part1(unit.begin(), unit.begin() + 1000);
  const std::vector<uint8_t> part2(unit.begin() + 1000, unit.begin() + 2000);
  const std::vector<uint8_t> part3(unit.begin() + 2000, unit.end());
  // Every fragment announces the whole unit's 2500 bytes while carrying 1000, 1000 and 500. The
  // marker on the last fragment ends the unit, and all fragments share one timestamp.
  auto fragment = [&](uint16_t seq, const std::vector<uint8_t>& part, bool last, uint32_t ts = 1000) {
    return Build({.sequence = seq, .timestamp = ts, .marker = last, .payload = AacPayload({part}, 0, {2500})});
  };

  EXPECT_EQ(d.OnPacket(fragment(1, part1, false)), AudioDepacketizer::kNoFrame);
  EXPECT_EQ(d.OnPacket(fragment(2, part2, false)), AudioDepacketizer::kNoFrame);
  ASSERT_EQ(d.OnPacket(fragment(3, part3, true)), AudioDepacketizer::kFrameReady);
  const auto frame = Take(d);
  // The frame is the 2500 unit bytes plus the 7-byte ADTS header.
  ASSERT_EQ(frame.size(), 2507u);
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), frame.begin() + 7));

  // The middle fragment lost: the unit is dropped, the next one plays.
  EXPECT_EQ(d.OnPacket(fragment(4, part1, false, 2024)), AudioDepacketizer::kNoFrame);
  // Sequence 5 is skipped, so the gap drops the partly built unit even though its last fragment
  // arrives.
  EXPECT_EQ(d.OnPacket(fragment(6, part3, true, 2024)), AudioDepacketizer::kNoFrame);
  EXPECT_EQ(d.Frame().Length(), 0);
  // A last fragment without its beginning, then a fragment of another unit
  // completed by a fragment whose sizes do not add up.
  EXPECT_EQ(d.OnPacket(fragment(7, part3, true, 3048)), AudioDepacketizer::kNoFrame);
  EXPECT_EQ(d.OnPacket(fragment(8, part1, false, 4072)), AudioDepacketizer::kNoFrame);
  // Two 1000-byte parts add up to 2000, not the announced 2500, so the unit the marker ends is
  // dropped.
  EXPECT_EQ(d.OnPacket(fragment(9, part1, true, 4072)), AudioDepacketizer::kNoFrame);
  EXPECT_EQ(d.Frame().Length(), 0);
  ASSERT_EQ(d.OnPacket(Build({.sequence = 10, .marker = true, .payload = AacPayload({Bytes(40)})})),
            AudioDepacketizer::kFrameReady);
  // A whole unit right after these failures comes out normally, 40 + 7 = 47 bytes, so no failed
  // state lingers.
  EXPECT_EQ(Take(d).size(), 47u);
}

TEST(AudioDepacketizer, ResetForgetsTheStream) {
  AudioDepacketizer d(kAac16000);
  d.ApplyAacConfig(kAacLcMono16k);
  ASSERT_EQ(d.OnPacket(Build({.sequence = 500, .marker = true, .payload = AacPayload({Bytes(20)})})),
            AudioDepacketizer::kFrameReady);
  d.Reset();
  EXPECT_EQ(d.Frame().Length(), 0);
  EXPECT_FALSE(d.HasAdtsTemplate());
  // A new stream with another SSRC and a lower sequence is taken as it comes.
  d.SetFormat(AudioDepacketizer::kPcmu);
  // Reset also clears the sequence tracking, so the new SSRC is accepted and sequence 3 starts a
  // new count.
  EXPECT_EQ(d.OnPacket(Build({.sequence = 3, .ssrc = 0x5555, .payload = Bytes(160)})), AudioDepacketizer::kFrameReady);
  EXPECT_EQ(Take(d).size(), 160u);
}

TEST(RtpSequenceTracker, WrapsLossesAndOldPackets) {
  struct Step {
    uint16_t sequence;
    bool marker;
    uint32_t flags;
    uint32_t lost;
    uint32_t cycles;
  };
  // Losses are counted across the 65535 wrap. From 0 to 5, sequences 1–4 are lost (4). From 5 to
  // 65000, another 65000 − 5 − 1 = 64994 are lost (64998). From 65000 back to 5, 535 (65001–65535)
  // and 5 (0–4) are lost (65538), and a second cycle begins.
  const Step steps[] = {
      {65534, false, 0, 0, 0},
      {65535, true, RtpSequenceTracker::kMarker, 0, 0},
      {0, false, 0, 0, 1},                              // wrap, nothing lost
      {0, false, RtpSequenceTracker::kOld, 0, 1},       // the same again
      {5, false, RtpSequenceTracker::kGap, 4, 1},       // 1-4 lost
      {3, false, RtpSequenceTracker::kOld, 4, 1},       // late: old
      {65000, false, RtpSequenceTracker::kGap, 64998, 1},
      {5, false, RtpSequenceTracker::kGap, 65538, 2},   // wrap with 540 lost
  };
  RtpSequenceTracker tracker;
  uint32_t timestamp = 100;
  for (const auto& s : steps) {
    const auto packet = Build({.sequence = s.sequence, .timestamp = timestamp, .marker = s.marker});
    EXPECT_EQ(tracker.Track(packet), s.flags) << s.sequence;
    EXPECT_EQ(tracker.Lost(), s.lost) << s.sequence;
    EXPECT_EQ(tracker.Cycles(), s.cycles) << s.sequence;
    // LastTimestamp follows every packet, the kOld ones included, since each step's timestamp is
    // checked.
    EXPECT_EQ(tracker.LastTimestamp(), timestamp) << s.sequence;
    timestamp += 160;
  }
  // A packet from another SSRC is flagged kOtherSsrc and leaves HighestSequence at 5.
  EXPECT_EQ(tracker.Track(Build({.sequence = 6, .ssrc = 1})), RtpSequenceTracker::kOtherSsrc);
  EXPECT_EQ(tracker.HighestSequence(), 5u);
  // A packet shorter than the fixed header is reported as kOld.
  EXPECT_EQ(tracker.Track(std::vector<uint8_t>(11, 0x80)), RtpSequenceTracker::kOld);
  tracker.Reset();
  // After Reset the next packet sets the SSRC, with no flags and no losses.
  EXPECT_EQ(tracker.Track(Build({.sequence = 6, .ssrc = 1})), 0u);
  EXPECT_EQ(tracker.Lost(), 0u);
  EXPECT_EQ(tracker.Ssrc(), 1u);
}

}  // namespace
}  // namespace velo
