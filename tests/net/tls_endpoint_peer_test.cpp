// SocketEndpoint with TLS against lighttpd's TLS socket, driven the way the
// camera clients drive a socket: the request is sent on kFdWrite only, and
// each kFdRead takes one small read. The handshake that a read finishes must
// bring the held-back request out (a kFdWrite), and bytes decrypted but not
// yet taken must keep kFdRead coming although the socket itself is empty
// (the server keeps the connection open, so no close wakes the reader).

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "net/socket_endpoint.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "tests/support/named_peer.h"

namespace velo {
namespace {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

// lighttpd keeps the connection for 60 s, longer than the read loop's bound:
// a close (with its close_notify) cannot stand in for the reader's own events.
// It serves big.bin, whose size is not a multiple of any record size, so the
// last record is a short one.
class TlsEndpointPeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::NamedPeer>("lighttpd-tls-endpoint");
    if (server_->Ready()) test::TrustAuthorities({server_->Path("ca")});
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Ready()) GTEST_SKIP() << "lighttpd with TLS could not be started: " << server_->Problem();
  }

  static inline std::unique_ptr<test::NamedPeer> server_;
};

TEST_F(TlsEndpointPeerTest, SmallReadsTakeTheWholeBodyOnAKeptConnection) {
  const size_t bodyBytes = std::stoul(server_->Fact("big_bytes"));
  for (const int32_t chunk : {700, 16 * 1024}) {
    SCOPED_TRACE(chunk);
    platform::SocketEvent event;
    SocketEndpoint socket;
    ASSERT_EQ(socket.Create(AF_INET, SOCK_STREAM, 0), 0);
    ASSERT_EQ(socket.StartTls({"127.0.0.1", false}), 0);
    ASSERT_EQ(socket.Select(event, kFdRead | kFdWrite | kFdConnect | kFdClose), 0);
    ASSERT_EQ(socket.ConnectByName("127.0.0.1", server_->Port("tls_good")), 0);

    const std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    size_t sent = 0;
    ByteBuffer received;
    bool closed = false;
    const uint32_t start = platform::TickCount();
    platform::Waitable* waitables[] = {&event};
    // Bounded in rounds and time; a reader left waiting shows as a short body.
    for (int round = 0; round < 20000 && !closed && !platform::TickExpired(platform::TickCount(), start, 10000);
         ++round) {
      const std::string_view text(reinterpret_cast<const char*>(received.Data()), static_cast<size_t>(received.Length()));
      const size_t head = text.find("\r\n\r\n");
      if (head != std::string_view::npos && text.size() - head - 4 >= bodyBytes) break;
      if (platform::WaitForAny(waitables, 100) != 0) continue;
      const platform::NetworkEvents events = event.Enumerate();
      ASSERT_FALSE(events.Has(kFdConnect) && events.connectError != 0);
      if (events.Has(kFdWrite)) {
        ASSERT_TRUE(socket.SendRemaining(request, sent)) << socket.TlsFailure();
      }
      if (events.Has(kFdRead)) socket.ReceiveAppend(received, chunk);
      closed = events.Has(kFdClose);
    }
    EXPECT_FALSE(socket.TlsFailed()) << socket.TlsFailure();
    EXPECT_EQ(sent, request.size());
    const std::string text(reinterpret_cast<const char*>(received.Data()), static_cast<size_t>(received.Length()));
    ASSERT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text.substr(0, 200);
    const size_t head = text.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(text.size() - head - 4, bodyBytes);
    EXPECT_FALSE(closed) << "the server keeps the connection: only the reader's events brought the bytes";
    socket.Shutdown();
    socket.Close();
  }
}

}  // namespace
}  // namespace velo
