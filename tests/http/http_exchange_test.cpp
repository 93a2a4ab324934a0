// The exchange against a loopback peer: how much it reads in one round of
// events, with and without the peer's close, and how the reader's "stop" and
// the drain bound end the reading. (Connecting, sending and the 401 rule are
// the clients' tests and http_auth_step_test's.)

#include "net/http/http_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "common/limits.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "tests/support/loopback.h"

namespace velo {
namespace {

using Outcome = HttpExchange::Outcome;

// The camera's end: the test accepts and writes itself, so that the bytes
// and the close are all there before the exchange looks.
class Peer {
 public:
  ~Peer() { Close(); }
  uint16_t Port() const { return listener_.Port(); }
  bool Accept() { return (client_ = listener_.Accept()) != platform::kInvalidSocket; }
  bool Write(const std::string& bytes) {
    const int length = static_cast<int>(bytes.size());
    return platform::SendOnSocket(client_, bytes.data(), length, 0) == length;
  }
  void Close() {
    if (client_ != platform::kInvalidSocket) platform::CloseSocket(client_);
    client_ = platform::kInvalidSocket;
  }

 private:
  test::LoopbackListener listener_;
  platform::SocketHandle client_ = platform::kInvalidSocket;
};

// Runs rounds of events (each after the event was signalled) until `done()`
// or a bounded time; the outcome of the last round.
template <typename Done>
Outcome ServiceUntil(HttpExchange& exchange, Done done) {
  Outcome outcome = Outcome::kOpen;
  const uint32_t start = platform::TickCount();
  while (!done() && !platform::TickExpired(platform::TickCount(), start, 2000)) {
    platform::Waitable* waitables[] = {&exchange.Event()};
    if (platform::WaitForAny(waitables, 50) == 0) outcome = exchange.Service();
  }
  return outcome;
}

TEST(HttpExchangeTest, ReadsOneChunkPerRoundAndDrainsWithinTheBoundAfterAClose) {
  constexpr int32_t kChunk = 64;
  const int drain = limits::kMaxDrainRounds;
  struct Case {
    const char* name;
    bool close;     // the peer closes behind its bytes
    int stopAfter;  // the reader says stop at this read (0: never)
    Outcome outcome;
    int reads;  // reads the reader saw in the round
  };
  const Case cases[] = {
      {"bytes without a close: one read", false, 0, Outcome::kOpen, 1},
      {"the reader stops at its first read", false, 1, Outcome::kStopped, 1},
      {"a close: one read, then the drain up to its bound", true, 0, Outcome::kClosed, 1 + drain},
      {"a close after the reader stopped is still told, nothing more is read", true, 1, Outcome::kClosed, 1},
      {"the reader stops the drain", true, 3, Outcome::kClosed, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // WinSock shows the close only once the data before it is read, one
    // chunk a round: no round sees both, and the drain is POSIX's path.
    if (c.close && platform::kCloseWaitsForUnreadData) continue;
    Peer peer;
    int reads = 0;
    size_t bytes = 0;
    HttpExchange exchange(kChunk, [&](std::span<const uint8_t> read) {
      ++reads;
      bytes += read.size();
      return reads != c.stopAfter;
    });
    ASSERT_TRUE(exchange.Open("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    ServiceUntil(exchange, [&] { return exchange.Connected(); });
    ASSERT_TRUE(exchange.Connected());

    // More than the bound holds, all of it waiting before the exchange looks.
    ASSERT_TRUE(peer.Write(std::string(static_cast<size_t>(kChunk) * (drain + 10), 'x')));
    if (c.close) peer.Close();
    const Outcome outcome = ServiceUntil(exchange, [&] { return reads > 0; });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(bytes, static_cast<size_t>(kChunk) * c.reads) << "every read a whole chunk";
  }
}

}  // namespace
}  // namespace velo
