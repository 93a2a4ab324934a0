// The network-event semantics of the receive loops, on real loopback TCP and
// UDP sockets: what a worker sees from connect to close.

#include <gtest/gtest.h>

#include <string>

#include "net/socket_endpoint.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "tests/support/loopback.h"

namespace velo {
namespace {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;
constexpr uint32_t kAllTcp = kFdRead | kFdWrite | kFdConnect | kFdClose;

using Listener = test::LoopbackListener;

// Waits (bounded) for the next events on one socket event.
platform::NetworkEvents Next(platform::SocketEvent& event, uint32_t timeoutMs = 2000) {
  platform::Waitable* list[] = {&event};
  if (platform::WaitForAny(list, timeoutMs) == platform::kWaitTimeout) return {};
  return event.Enumerate();
}

std::string Text(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Length()); }

class TcpEventTest : public testing::Test {
 protected:
  void ConnectClient() {
    client.SetAddress("127.0.0.1", listener.Port());
    ASSERT_EQ(client.Create(0, SOCK_STREAM, 0), 0);
    ASSERT_EQ(client.Select(event, kAllTcp), 0);
    ASSERT_EQ(client.Connect(), 0);  // under way is not an error
    const auto connected = Next(event);
    ASSERT_TRUE(connected.Has(kFdConnect));
    EXPECT_EQ(connected.connectError, 0);
    EXPECT_TRUE(connected.Has(kFdWrite)) << "the first write-ready tells the connection is up";
    server = listener.Accept();
    ASSERT_NE(server, platform::kInvalidSocket);
  }
  void TearDown() override {
    if (server != platform::kInvalidSocket) platform::CloseSocket(server);
  }
  // The camera's end goes away (orderly, unless a reset was asked for).
  void CloseServer() {
    platform::CloseSocket(server);
    server = platform::kInvalidSocket;
  }

  Listener listener;
  // Before the client: a selected endpoint uses its event until it closes.
  platform::SocketEvent event;
  SocketEndpoint client;
  platform::SocketHandle server = platform::kInvalidSocket;
};

TEST_F(TcpEventTest, ConnectWriteReadAndOrderlyClose) {
  ConnectClient();
  // Write-ready came once; nothing more until a send would block.
  EXPECT_EQ(Next(event, 50).events, 0u);

  ASSERT_EQ(client.Send("ping", 4), 4);
  char got[8] = {};
  ASSERT_EQ(platform::ReceiveOnSocket(server, got, sizeof got, 0), 4);
  EXPECT_STREQ(got, "ping");

  ASSERT_EQ(platform::SendOnSocket(server, "hello", 5, 0), 5);
  const auto readable = Next(event);
  EXPECT_EQ(readable.events, static_cast<uint32_t>(kFdRead));
  ByteBuffer buffer;
  ASSERT_TRUE(client.ReceiveAppend(buffer, 64));
  EXPECT_EQ(Text(buffer), "hello");

  CloseServer();
  const auto closed = Next(event);
  EXPECT_TRUE(closed.Has(kFdClose));
  EXPECT_EQ(closed.closeError, 0);
  EXPECT_FALSE(client.ReceiveAppend(buffer, 64));  // end of stream
  EXPECT_EQ(Next(event, 50).events, 0u) << "close is reported once";
}

TEST_F(TcpEventTest, UnreadDataKeepsReportingReadAfterTheClose) {
  ConnectClient();
  const std::string payload(10000, 'x');
  const int length = static_cast<int>(payload.size());
  ASSERT_EQ(platform::SendOnSocket(server, payload.data(), length, 0), length);
  CloseServer();

  ByteBuffer buffer;
  int closes = 0;
  // The close may come first (POSIX) or once the data is read (WinSock).
  for (int round = 0; round < 400 && (buffer.Length() < 10000 || closes == 0); ++round) {
    const auto events = Next(event, 500);
    if (events.Has(kFdClose)) ++closes;
    if (events.Has(kFdRead)) client.ReceiveAppend(buffer, 100);  // a slow reader
  }
  EXPECT_EQ(buffer.Length(), 10000);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Next(event, 50).events, 0u);
}

TEST_F(TcpEventTest, WriteReadyReturnsOnlyAfterASendWouldHaveBlocked) {
  ConnectClient();
  const std::string chunk(65536, 'y');
  int sent = 0;
  int n = 0;
  for (int i = 0; i < 10000 && (n = client.Send(chunk.data(), static_cast<int>(chunk.size()))) > 0; ++i) sent += n;
  ASSERT_LT(n, 0);
  ASSERT_EQ(platform::LastSocketError(), platform::kErrorWouldBlock);
  EXPECT_FALSE(Next(event, 50).Has(kFdWrite));

  // The peer drains everything: room comes back and write-ready is told once.
  std::string sink(1 << 20, '\0');
  for (int drained = 0; drained < sent;) {
    const int got = platform::ReceiveOnSocket(server, sink.data(), static_cast<int>(sink.size()), 0);
    ASSERT_GT(got, 0);
    drained += got;
  }
  EXPECT_TRUE(Next(event).Has(kFdWrite));
  EXPECT_EQ(Next(event, 50).events, 0u);
}

TEST_F(TcpEventTest, ResetIsACloseWithItsError) {
  // Under Wine this case's reset arrives as an orderly close: Wine's abortive
  // close or its FD_CLOSE loses the error that Windows gives FD_CLOSE. Not
  // yet found which of the two.
  if (test::UnderWine()) GTEST_SKIP() << "Wine reports a reset without its error";
  ConnectClient();
  const linger abort{1, 0};
  platform::SetSocketOption(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  CloseServer();
  const auto closed = Next(event);
  EXPECT_TRUE(closed.Has(kFdClose));
  EXPECT_EQ(closed.closeError, platform::kErrorConnectionReset);
}

TEST(SocketEventTest, RefusedConnectIsReportedWithItsError) {
  uint16_t port;
  {
    Listener gone;  // a port that was just free, now closed
    port = gone.Port();
  }
  platform::SocketEvent event;
  SocketEndpoint client;
  client.SetAddress("127.0.0.1", port);
  ASSERT_EQ(client.Create(0, SOCK_STREAM, 0), 0);
  ASSERT_EQ(client.Select(event, kAllTcp), 0);
  ASSERT_EQ(client.Connect(), 0);
  const auto result = Next(event);
  EXPECT_TRUE(result.Has(kFdConnect));
  EXPECT_EQ(result.connectError, platform::kErrorConnectionRefused);
  EXPECT_FALSE(result.Has(kFdWrite));
  EXPECT_EQ(Next(event, 50).events, 0u);
}

TEST(SocketEventTest, SelectedAfterABlockingConnectIsWritableAtOnce) {
  Listener listener;
  platform::SocketEvent event;
  SocketEndpoint client;
  ASSERT_EQ(client.Create(AF_INET, SOCK_STREAM, 0), 0);
  ASSERT_EQ(client.ConnectByName("127.0.0.1", listener.Port()), 0);
  ASSERT_EQ(client.Select(event, kAllTcp), 0);
  const auto events = Next(event);
  EXPECT_EQ(events.events, static_cast<uint32_t>(kFdWrite));
}

TEST(SocketEventTest, OneWaitCoversSocketsAndAStopEvent) {
  platform::SocketEvent rtp;
  platform::SocketEvent rtcp;
  SocketEndpoint pair[2];
  const int port = SocketEndpoint::BindFreePair(pair, AF_INET, 0);
  ASSERT_GT(port, 0);
  ASSERT_EQ(pair[0].Select(rtp, kFdRead), 0);
  ASSERT_EQ(pair[1].Select(rtcp, kFdRead), 0);
  platform::Event stop(platform::Event::Mode::kManualReset);
  platform::Waitable* all[] = {&stop, &rtp, &rtcp};
  EXPECT_EQ(platform::WaitForAny(all, 30), platform::kWaitTimeout);

  SocketEndpoint sender;
  sender.SetAddress("127.0.0.1", static_cast<uint16_t>(port + 1));
  ASSERT_EQ(sender.Create(0, SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(sender.Connect(), 0);
  ASSERT_EQ(sender.Send("rtcp", 4), 4);
  EXPECT_EQ(platform::WaitForAny(all, 2000), 2);
  EXPECT_EQ(rtcp.Enumerate().events, static_cast<uint32_t>(kFdRead));
  ByteBuffer buffer;
  EXPECT_EQ(pair[1].ReceiveFromAppend(buffer, 1500), 4);
  EXPECT_EQ(platform::WaitForAny(all, 30), platform::kWaitTimeout) << "read is level: nothing left, nothing told";

  stop.Set();
  EXPECT_EQ(platform::WaitForAny(all, 2000), 0);
}

}  // namespace
}  // namespace velo
