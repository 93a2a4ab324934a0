#pragma once
// What an impaired network does to the traffic between a camera and a viewer,
// as pure logic on an injected clock (milliseconds): datagrams lost at random
// (a seeded generator, so a run can be repeated), held back behind later ones
// (reordering) or late; byte streams late or stalled; everything stopped
// while the link is cut. LinkRelay (tests/support/link_relay.h) puts it
// between real sockets.
//
// Threads: none of its own; each object is used by one thread at a time.

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velo::test {

struct Impairment {
  // The window in which loss, reordering and the cut act, counted from the
  // first bytes the camera sends (its first reply). A window that starts at
  // 0 acts from the outset.
  uint32_t startMs = 0;
  uint32_t lengthMs = UINT32_MAX;
  double lossPercent = 0;      // datagrams dropped at random
  uint32_t reorderDepth = 0;   // one datagram in every depth + 1 overtaken by the next `depth`
  uint32_t delayMs = 0;        // every datagram and byte late by this much, always
  bool cut = false;            // nothing passes: datagrams are lost, streams stall
  bool resetOnCut = false;     // and TCP connections are reset and new ones refused
  uint32_t seed = 1;

  bool InWindow(std::optional<uint64_t> referenceMs, uint64_t nowMs) const;
};

// Datagrams of one direction: Push each as it arrives, send what Due hands
// back. The held ones are bounded (older ones are dropped beyond the bound).
class DatagramShaper {
 public:
  explicit DatagramShaper(const Impairment& impairment) : impairment_(impairment), random_(impairment.seed) {}

  // `active`: whether the impairment window is open at `nowMs`.
  void Push(std::string datagram, uint64_t nowMs, bool active);
  // The datagrams whose time has come, in sending order.
  std::vector<std::string> Due(uint64_t nowMs);
  // When the next held datagram falls due, if any is held.
  std::optional<uint64_t> NextDueMs() const;

  uint64_t Dropped() const { return dropped_; }
  uint64_t Reordered() const { return reordered_; }
  uint64_t Passed() const { return passed_; }

 private:
  struct Held {
    uint64_t dueMs;
    std::string bytes;
  };
  static constexpr size_t kMaxHeld = 4096;
  void Queue(std::string bytes, uint64_t dueMs);

  Impairment impairment_;
  std::mt19937 random_;
  std::deque<Held> queue_;
  std::optional<Held> overtaken_;  // waiting for `reorderDepth` later datagrams
  uint32_t sinceOvertaken_ = 0;
  uint32_t untilNextOvertake_ = 0;
  uint64_t dropped_ = 0;
  uint64_t reordered_ = 0;
  uint64_t passed_ = 0;
};

// Bytes of one TCP direction: late by the delay, held (not lost: the stream
// must stay whole) while the link is cut.
class StreamShaper {
 public:
  explicit StreamShaper(const Impairment& impairment) : impairment_(impairment) {}

  // `cutUntilMs`: when the cut that is on at `nowMs` ends (nothing when none).
  void Push(std::string_view bytes, uint64_t nowMs, std::optional<uint64_t> cutUntilMs);
  std::string Due(uint64_t nowMs);
  std::optional<uint64_t> NextDueMs() const;
  size_t HeldBytes() const { return heldBytes_; }

 private:
  struct Held {
    uint64_t dueMs;
    std::string bytes;
  };
  Impairment impairment_;
  std::deque<Held> queue_;
  size_t heldBytes_ = 0;
};

// The RTSP messages from a client, split whole from a byte stream: text
// requests (head and Content-Length body) and '$' interleaved frames. The
// length of the first complete message in `bytes`; nothing while it is
// incomplete. A head longer than `maxHead` without its end counts as one
// message of what is there (it is passed on as it is).
std::optional<size_t> NextRtspMessage(std::string_view bytes, size_t maxHead = 64 * 1024);

// The first "client_port=A-B" of a request head: A and B; nothing when the
// head names none.
struct PortPair {
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  bool operator==(const PortPair&) const = default;
};
std::optional<PortPair> ClientPorts(std::string_view head);
// The head with its first "client_port=" pair replaced by `ports`.
std::string WithClientPorts(std::string_view head, PortPair ports);

}  // namespace velo::test
