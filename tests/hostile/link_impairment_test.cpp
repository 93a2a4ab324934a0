// The impaired link's logic on a simulated clock: what a datagram shaper
// drops, holds back and delays, what a stream shaper holds through a cut,
// how RTSP messages are cut from a viewer's bytes and how SETUP's client
// ports are replaced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/link_impairment.h"

namespace velo::test {
namespace {

// Pushes datagrams "0".."count-1", one a millisecond, and collects what
// comes out (drained 1 s after the last).
std::vector<std::string> Shape(DatagramShaper& shaper, int count, bool active) {
  // Each datagram is pushed at millisecond i and whatever is due then is collected at once, so
  // reordering and delay show up in the order of the output.
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    shaper.Push(std::to_string(i), static_cast<uint64_t>(i), active);
    for (std::string& d : shaper.Due(static_cast<uint64_t>(i))) out.push_back(std::move(d));
  }
  for (std::string& d : shaper.Due(static_cast<uint64_t>(count) + 1000)) out.push_back(std::move(d));
  return out;
}

TEST(DatagramShaperTest, LosesReordersAndCutsOnlyWhileActive) {
  struct Case {
    const char* name;
    Impairment impairment;
    bool active;
    std::vector<std::string> expected;
  };
  // The inactive case sets loss, reordering and a cut all at once and still expects all six in
  // order, so `active` false turns each of them off.
  const Case cases[] = {
      {"inactive: all in order", {.lossPercent = 50, .reorderDepth = 2, .cut = true}, false,
       {"0", "1", "2", "3", "4", "5"}},
      {"one in three overtaken by two", {.reorderDepth = 2}, true, {"1", "2", "0", "4", "5", "3"}},
      {"cut: nothing", {.cut = true}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatagramShaper shaper(c.impairment);
    const auto out = Shape(shaper, 6, c.active);
    EXPECT_EQ(out, c.expected);
    // Each datagram is either output or counted as dropped; none may still be held after the final
    // drain.
    EXPECT_EQ(shaper.Dropped() + out.size(), 6u);
  }
}

// With 10000 datagrams at 20%, about 2000 drops are expected; the bounds allow 10% either way, and
// the same seed must give the same output twice.
TEST(DatagramShaperTest, LosesTheAskedShareRepeatablyBySeed) {
  const Impairment lossy{.lossPercent = 20, .seed = 11};
  DatagramShaper first(lossy);
  DatagramShaper second(lossy);
  const auto a = Shape(first, 10000, true);
  EXPECT_EQ(a, Shape(second, 10000, true));
  EXPECT_GT(first.Dropped(), 1800u);
  EXPECT_LT(first.Dropped(), 2200u);
}

TEST(DatagramShaperTest, DelaysEachDatagramAndReleasesAHeldOneWhenNoneFollows) {
  // Push is called with `active` false here, yet the datagram is still delayed: pushed at 100 with
  // 500 ms of delay, it is due at 600.
  DatagramShaper late(Impairment{.delayMs = 500});
  late.Push("a", 100, false);
  EXPECT_EQ(late.NextDueMs(), 600u);
  EXPECT_TRUE(late.Due(599).empty());
  EXPECT_EQ(late.Due(600), std::vector<std::string>{"a"});

  // A single datagram held for reordering has nothing to overtake it, yet NextDueMs still gives a
  // time, and draining at that time releases it.
  DatagramShaper reorder(Impairment{.reorderDepth = 3});
  reorder.Push("alone", 0, true);
  EXPECT_TRUE(reorder.Due(100).empty());
  ASSERT_TRUE(reorder.NextDueMs().has_value());
  EXPECT_EQ(reorder.Due(*reorder.NextDueMs()), std::vector<std::string>{"alone"});
}

TEST(StreamShaperTest, HoldsBytesInOrderThroughDelayAndCut) {
  StreamShaper shaper(Impairment{.delayMs = 100});
  shaper.Push("ab", 0, std::nullopt);
  shaper.Push("cd", 10, 5000);  // cut until 5000: due at 5100
  shaper.Push("ef", 20, std::nullopt);  // after the held bytes, never before
  EXPECT_EQ(shaper.Due(100), "ab");
  // The four held bytes are "cd" and "ef"; "ef" stays although its own due time of 120 has passed.
  EXPECT_EQ(shaper.HeldBytes(), 4u);
  EXPECT_EQ(shaper.Due(5099), "");
  EXPECT_EQ(shaper.Due(5100), "cdef");
  EXPECT_FALSE(shaper.NextDueMs().has_value());
}

TEST(RtspMessageTest, CutsWholeRequestsAndFrames) {
  struct Case {
    std::string bytes;
    std::optional<size_t> length;
  };
  const std::string head = "SETUP rtsp://h/a RTSP/1.0\r\nCSeq: 3\r\n\r\n";
  const std::string withBody = "SET_PARAMETER rtsp://h/a RTSP/1.0\r\ncontent-length: 4\r\n\r\nabcd";
  // A message length comes back only when it is complete: a head ends at its blank line, a
  // content-length header (lower case here) adds the body, and a "$" frame is 4 bytes plus the
  // length in its third and fourth bytes (2 gives 6). A 70 KiB run with no blank line comes back
  // whole.
  const Case cases[] = {
      {"", std::nullopt},
      {head.substr(0, 20), std::nullopt},
      {head + "OPTIONS", head.size()},
      {withBody.substr(0, withBody.size() - 1), std::nullopt},
      {withBody + "$", withBody.size()},
      {std::string("$\x01\x00\x02xy", 6) + "more", 6},
      {std::string("$\x01\x00\x05xy", 6), std::nullopt},
      {std::string("$\x01", 2), std::nullopt},
      {std::string(70 * 1024, 'x'), 70 * 1024},
  };
  for (const Case& c : cases) EXPECT_EQ(NextRtspMessage(c.bytes), c.length) << c.bytes.substr(0, 40);
}

TEST(ClientPortsTest, FindsAndReplacesTheFirstPair) {
  const std::string setup =
      "SETUP rtsp://h/a/trackID=0 RTSP/1.0\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n";
  EXPECT_EQ(ClientPorts(setup), (PortPair{5000, 5001}));
  EXPECT_EQ(WithClientPorts(setup, {40000, 40001}),
            "SETUP rtsp://h/a/trackID=0 RTSP/1.0\r\nTransport: RTP/AVP;unicast;client_port=40000-40001\r\n\r\n");
  // No Transport header, a single port and a port above 65535 all give no pair, and
  // WithClientPorts then leaves the head unchanged.
  for (const std::string head : {"PLAY rtsp://h/a RTSP/1.0\r\n\r\n", "Transport: client_port=5000\r\n\r\n",
                                 "Transport: client_port=99999-1\r\n\r\n"}) {
    EXPECT_FALSE(ClientPorts(head).has_value()) << head;
    EXPECT_EQ(WithClientPorts(head, {1, 2}), head);
  }
}

}  // namespace
}  // namespace velo::test
