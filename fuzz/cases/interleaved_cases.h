/*
 * Test buffers are built from three helpers: InterleavedFrame makes one frame, Text turns literal
 * RTSP text into bytes and Join concatenates the pieces. Because of that, each case's buffer and
 * its expected byte count come from the same payload constants. A case pairs its buffer with the
 * frames expected from it, in order, and with the number of leading bytes the parse may drop.
 */
#pragma once
// Byte streams from the RTSP connection with the '$' frames the parse must
// find in them and how far it may consume: one list for the unit test
// (tests/rtsp/interleaved_framing_test.cpp) and the fuzz seeds
// (fuzz/corpus/interleaved_framing/case_<seed>, written by fuzz_seed_writer).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velo::cases {

using Bytes = std::vector<uint8_t>;

inline Bytes InterleavedFrame(uint8_t channel, const Bytes& payload) {
  // The head is '$' (0x24), then the channel, then the payload length as two big-endian bytes. For
  // the 13-byte kInterleavedRtp the head is 24 00 00 0D and the whole frame is 17 bytes.
  Bytes f{0x24, channel, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct InterleavedSeen {
  uint8_t channel;
  Bytes payload;
  // The defaulted equality compares both channel and payload, so a whole expected frame list can
  // be checked against the seen list in one comparison.
  bool operator==(const InterleavedSeen&) const = default;
};

inline const Bytes kInterleavedRtp{0x80, 0x60, 0x00, 0x01, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0x65};
inline const Bytes kInterleavedRtcp{0x80, 200, 0x00, 0x06};
inline const Bytes kInterleavedAudio{0x80, 0x00, 0x12, 0x34, 9, 9};

struct InterleavedCase {
  const char* seed;
  const char* name;
  Bytes buffer;
  std::vector<InterleavedSeen> frames;
  // Whole frames and skipped garbage count toward this total; in these cases a trailing partial
  // frame or head does not. For one_per_channel the total is four 4-byte heads plus payloads of
  // 13, 4, 6 and 4 bytes, so 16 + 27 = 43.
  size_t consumed;
};

// In keepalive_between the 28 is the length of the reply text, whose three lines take 17, 9 and 2
// bytes. In bad_channel, all five bytes of the channel-7 head and its one payload byte count as
// consumed garbage.
inline const InterleavedCase kInterleavedCases[] = {
    {"one_per_channel",
     "one frame per channel",
     Join({InterleavedFrame(0, kInterleavedRtp), InterleavedFrame(1, kInterleavedRtcp),
           InterleavedFrame(2, kInterleavedAudio), InterleavedFrame(3, kInterleavedRtcp)}),
     {{0, kInterleavedRtp}, {1, kInterleavedRtcp}, {2, kInterleavedAudio}, {3, kInterleavedRtcp}},
     4 * 4 + kInterleavedRtp.size() + 2 * kInterleavedRtcp.size() + kInterleavedAudio.size()},
    {"empty_frame", "an empty frame", InterleavedFrame(0, {}), {{0, {}}}, 4},
    {"garbage_before",
     "garbage before a '$' is skipped",
     Join({Text("xyz"), InterleavedFrame(0, kInterleavedRtp)}),
     {{0, kInterleavedRtp}},
     3 + 4 + kInterleavedRtp.size()},
    {"keepalive_between",
     "a keep-alive reply between frames is skipped",
     Join({InterleavedFrame(0, kInterleavedRtp), Text("RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n"),
           InterleavedFrame(2, kInterleavedAudio)}),
     {{0, kInterleavedRtp}, {2, kInterleavedAudio}},
     4 + kInterleavedRtp.size() + 28 + 4 + kInterleavedAudio.size()},
    {"bad_channel",
     "a '$' followed by channel 7 is garbage",
     Join({Bytes{0x24, 7, 0, 1, 0xAA}, InterleavedFrame(1, kInterleavedRtcp)}),
     {{1, kInterleavedRtcp}},
     5 + 4 + kInterleavedRtcp.size()},
    {"double_dollar",
     "'$$' then a frame",
     Join({Bytes{0x24}, InterleavedFrame(0, kInterleavedRtp)}),
     {{0, kInterleavedRtp}},
     1 + 4 + kInterleavedRtp.size()},
    {"no_dollar", "garbage without any '$' is all dropped", Text("no frame here"), {}, 13},
    {"incomplete_frame",
     "an incomplete frame waits",
     Join({InterleavedFrame(0, kInterleavedRtp), Bytes{0x24, 2, 0, 10, 1, 2, 3}}),
     {{0, kInterleavedRtp}},
     4 + kInterleavedRtp.size()},
    {"short_head", "a head of three bytes waits", Bytes{0x24, 0, 0}, {}, 0},
    {"garbage_partial_head",
     "garbage then a partial head: the '$' is kept",
     Join({Text("ab"), Bytes{0x24, 0, 0}}),
     {},
     2},
    {"nothing", "nothing", {}, {}, 0},
};

}  // namespace velo::cases
