// The worker against scripted servers on loopback: what it sends, the one
// authentication retry, and how it ends for each kind of camera trouble.
// (The real servers are in mjpeg_peer_test.cpp.)

#include "net/http/mjpeg_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "tests/http/mjpeg_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using test::FakeJpeg;
using test::Part;
using Ended = IPCameraHTTP::EndReason;

// A loopback server that plays a script, one entry per connection in turn:
// for each reply it reads one request head (up to its blank line), records
// it and writes the reply; then it closes the connection, or holds it open
// (reading and discarding) for `holdMs` first. Every wait is bounded.
class ScriptedServer {
 public:
  // One entry of the script: the replies written in turn on one accepted connection, each after
  // one request head is read, and how long the connection is kept afterwards.
  struct Connection {
    // Two replies on one connection let the client send a second request, such as an
    // authentication answer, without reconnecting; an empty string still reads and records the
    // head but sends nothing, so the client meets silence.
    std::vector<std::string> replies;
    // Zero ends the entry right after the last reply; otherwise the server keeps reading until
    // this many milliseconds pass or the client closes, so a test can tell whether the client
    // waited for the camera's close.
    uint32_t holdMs = 0;
  };

  // The thread starts in the constructor body, after every member, the listener included, has been
  // constructed.
  explicit ScriptedServer(std::vector<Connection> script) : script_(std::move(script)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stop_ makes every wait in Serve give up within one 20 ms step, so the join does not
  // sit out an accept wait or a hold.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return listener_.Port(); }
  // A copy taken under the lock, because the worker may still be appending.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Waits in short steps, so that the destructor's stop is seen at once.
  bool Readable(platform::SocketHandle socket, uint32_t ms) {
    const uint32_t start = platform::TickCount();
    while (!stop_ && !platform::TickExpired(platform::TickCount(), start, ms)) {
      if (test::WaitReadable(socket, 20)) return true;
    }
    // False both on timeout and on stop; the caller treats either as the end of the head.
    return false;
  }

  void Serve() {
    // Entries are served one at a time in script order: a client's next connection is accepted
    // only after the previous entry, hold included, is over.
    for (const Connection& connection : script_) {
      platform::SocketHandle accepted = platform::kInvalidSocket;
      const uint32_t start = platform::TickCount();
      // Each Accept waits at most 20 ms, and all of them together at most 5 s.
      while (accepted == platform::kInvalidSocket && !stop_ && !platform::TickExpired(platform::TickCount(), start, 5000)) {
        accepted = listener_.Accept(20);
      }
      // With no client in time, or on stop, the rest of the script is dropped and the thread ends.
      if (accepted == platform::kInvalidSocket) return;
      test::LoopbackConnection client(accepted);
      for (const std::string& reply : connection.replies) {
        std::string request;
        // Reads until the blank line that ends a head, capped at 64 KiB; bytes received after the
        // blank line in the same read stay in this record, so a second request sent at once is not
        // recorded apart.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
          // Three seconds of silence, or stop, ends the read, and the head is recorded as far as
          // it came, possibly empty.
          if (!Readable(client.Handle(), 3000)) break;
          char buffer[1024];
          const int n = platform::ReceiveOnSocket(client.Handle(), buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        {
          std::lock_guard lock(mutex_);
          // Recorded even when incomplete, so Requests().size() counts the replies reached, not
          // well-formed heads.
          requests_.push_back(request);
        }
        // A failed send drops only the rest of this reply; the next reply still waits for its own
        // head.
        for (size_t at = 0; at < reply.size() && !stop_;) {
          // Small writes, so that the client sees the stream in pieces.
          const size_t piece = std::min<size_t>(reply.size() - at, 1400);
          if (!client.Send(std::string_view(reply).substr(at, piece))) break;
          at += piece;
        }
      }
      // With holdMs zero the loop does not run and the entry ends at once.
      const uint32_t held = platform::TickCount();
      while (!stop_ && platform::TickDiff(platform::TickCount(), held) < connection.holdMs) {
        if (test::WaitReadable(client.Handle(), 20)) {
          char buffer[1024];
          const int n = platform::ReceiveOnSocket(client.Handle(), buffer, sizeof buffer, 0);
          if (n <= 0) break;  // the client closed
          std::lock_guard lock(mutex_);
          // Bytes sent while held are stored one entry per receive, not split into heads; a
          // request during a hold adds to the counts that AuthenticationRetry checks.
          requests_.emplace_back(buffer, static_cast<size_t>(n));
        }
      }
    }
  }

  std::vector<Connection> script_;
  test::LoopbackListener listener_;
  // Atomic because the destructor writes it while the worker reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards requests_ only; script_ is not written after construction.
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

using test::WaitUntil;

// A VideoFrameSink that keeps a copy of each picture it is given; constructed with false, it tells
// the client it is not recording, and the tests expect nothing then.
class RecordingSink : public VideoFrameSink {
 public:
  explicit RecordingSink(bool recording = true) : recording_(recording) {}
  bool IsRecording() override { return recording_; }
  // Called from the client's worker, hence the lock; the bytes are copied into a string so they
  // outlive the span.
  void AddVideoFrame(std::span<const uint8_t> jpeg) override {
    std::lock_guard lock(mutex_);
    frames_.emplace_back(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  }
  std::vector<std::string> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  const bool recording_;
  std::mutex mutex_;
  std::vector<std::string> frames_;
};

// Different sizes and seeds, so each picture can be told apart by its bytes; kB spans many
// 1400-byte server writes and several 5000-byte chunks.
const std::string kA = FakeJpeg(3000, 21);
const std::string kB = FakeJpeg(40000, 22);
const std::string kC = FakeJpeg(500, 23);

// HTTP/1.0 without Content-Length: the stream runs until the connection ends.
std::string StreamHead() {
  return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n";
}
// The 4-byte body matches Content-Length, so a client that keeps the connection must skip exactly
// those 4 bytes to reach the next response; the realm, nonce and qop are what the Digest case
// expects echoed.
std::string Challenge(const char* scheme) {
  return std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") + scheme +
         " realm=\"cam\", nonce=\"n0:1\", qop=\"auth\"\r\nContent-Length: 4\r\n\r\nnope";
}

// An empty user means the client makes no authentication retry.
ConnectionSettings Settings(uint16_t port, const char* user = "", const char* password = "") {
  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  settings.mjpegPort = port;
  settings.streamPath = "/video.mjpg";
  settings.user = user;
  settings.password = password;
  return settings;
}

std::string FrameOf(const IPCameraHTTP& client) {
  ByteBuffer copy;
  client.Newest().Copy(copy);
  return {reinterpret_cast<const char*>(copy.Data()), static_cast<size_t>(copy.Length())};
}

TEST(MjpegClientTest, StreamsPicturesUntilTheCameraEndsTheStream) {
  // ffmpeg's way: chunked, no CR LF before the first delimiter.
  const std::string body = Part("b", kA) + Part("b", kB) + Part("b", kC) + "--b\r\n";
  std::string chunked;
  // Each slice of at most 5000 bytes becomes one chunk whose size is written in lower-case hex, so
  // a full slice gets the line "1388"; no zero-size chunk follows, so only the close ends the
  // stream.
  for (size_t at = 0; at < body.size(); at += 5000) {
    const std::string piece = body.substr(at, 5000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-type: multipart/x-mixed-replace;boundary=b\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
  // One connection with hold zero: the server closes right after the reply, which is the camera
  // ending the stream.
  ScriptedServer server({{{head + chunked}, 0}});
  ConnectionSettings settings = Settings(server.port());
  // Manual reset, so the event stays set after the client signals it and the later Wait(0) can see
  // it.
  platform::Event frameEvent(platform::Event::Mode::kManualReset);
  RecordingSink sink;
  IPCameraHTTP client(settings, &frameEvent, &sink);
  ASSERT_TRUE(client.Start());
  EXPECT_FALSE(client.Start()) << "a running client is not started twice";

  ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 5000));
  EXPECT_EQ(client.Ended(), Ended::kClosedByCamera);
  EXPECT_EQ(client.PictureCount(), 3);
  EXPECT_EQ(FrameOf(client), kC);
  EXPECT_TRUE(frameEvent.Wait(0));
  EXPECT_EQ(sink.Frames(), (std::vector<std::string>{kA, kB, kC}));
  // The count covers every byte read, head and chunk framing included, not only the pictures.
  EXPECT_EQ(client.TakeVideoBytes(), static_cast<int32_t>(head.size() + chunked.size()));
  EXPECT_EQ(client.TakeVideoBytes(), 0) << "read and reset in one step";
  EXPECT_FALSE(client.Start()) << "an ended client is not restarted; the session makes a new one";

  const auto requests = server.Requests();
  ASSERT_GE(requests.size(), 1u);
  // The request carries exactly these lines, with no Authorization on a connection that was not
  // challenged.
  EXPECT_EQ(requests[0], "GET /video.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\nUser-Agent: RaziraDeruvo\r\n\r\n");
}

TEST(MjpegClientTest, AuthenticationRetry) {
  const std::string stream = StreamHead() + Part("b", kA) + Part("b", kC) + "--b\r\n";
  struct Case {
    const char* name;
    std::vector<ScriptedServer::Connection> script;
    const char* user;
    const char* password;
    int32_t connections;
    size_t requests;  // the request heads the server saw
    int32_t frames;
    Ended ended;
    const char* authorization;  // the start of the last request's answer ("" none)
  };
  // Hold zero after a 401 means the camera closes and the client must reconnect; two replies on
  // one connection mean the answer must go on it; the 3000 ms holds make a client that waits for
  // the close fail the timing check.
  const Case cases[] = {
      {"the camera closes after its 401: reconnect once with Basic",
       {{{Challenge("Basic")}, 0}, {{stream}, 0}}, "viewer", "pw", 2, 2, 2, Ended::kClosedByCamera,
       "Authorization: Basic dmlld2VyOnB3\r\n"},
      {"the camera keeps the connection: the answer follows on it (Digest)",
       {{{Challenge("Digest"), stream}, 0}}, "viewer", "pw", 1, 2, 2, Ended::kClosedByCamera,
       "Authorization: Digest username=\"viewer\", realm=\"cam\", nonce=\"n0:1\", uri=\"/video.mjpg\", qop=auth"},
      {"a second 401 is not answered: the client stops at once",
       {{{Challenge("Digest"), Challenge("Digest")}, 3000}}, "viewer", "wrong", 1, 2, 0, Ended::kRefused,
       "Authorization: Digest "},
      {"without a user name there is no retry",
       {{{Challenge("Basic")}, 3000}}, "", "", 1, 1, 0, Ended::kRefused, ""},
      {"after the reconnect a 401 again ends it",
       {{{Challenge("Basic")}, 0}, {{Challenge("Basic")}, 3000}}, "viewer", "wrong", 2, 2, 0, Ended::kRefused,
       "Authorization: Basic "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    ConnectionSettings settings = Settings(server.port(), c.user, c.password);
    IPCameraHTTP client(settings);
    // Measured from before Start, so connecting counts too.
    const uint32_t start = platform::TickCount();
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 2500));
    // The held cases keep the connection for 3 s, so ending within 2 s shows the client stopped on
    // the status itself.
    EXPECT_LT(platform::TickDiff(platform::TickCount(), start), 2000u) << "it did not wait for the camera's close";
    EXPECT_EQ(client.Ended(), c.ended);
    EXPECT_EQ(client.Connections(), c.connections);
    EXPECT_EQ(client.PictureCount(), c.frames);
    const auto requests = server.Requests();
    // Exact, so a request the client should not have sent, even one that arrives during a hold,
    // fails the case.
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests.front().find("Authorization"), std::string::npos) << "the first request goes without";
    // An empty pattern means the last request must carry no Authorization header at all.
    if (*c.authorization != '\0') {
      EXPECT_NE(requests.back().find(c.authorization), std::string::npos) << requests.back();
    } else {
      EXPECT_EQ(requests.back().find("Authorization"), std::string::npos);
    }
  }
}

TEST(MjpegClientTest, CameraTroubleEndsTheClient) {
  // About 40000 bytes of header lines with no blank line, so the reader's head limit ends the
  // client before the 3 s hold does.
  std::string endlessHead = "HTTP/1.1 200 OK\r\n";
  while (endlessHead.size() < 40000) endlessHead += "X-Filler: 0123456789abcdef\r\n";
  // Each case ends the client within its 2500 ms wait: silence through the 300 ms idle limit, the
  // other cases through the reply alone or the close.
  const struct Case {
    const char* name;
    std::vector<ScriptedServer::Connection> script;
    Ended ended;
    int32_t frames;
  } cases[] = {
      {"a head that never ends", {{{endlessHead}, 3000}}, Ended::kBadResponse, 0},
      {"a camera that says nothing", {{{""}, 3000}}, Ended::kIdle, 0},
      {"a status other than 200 and 401", {{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, 3000}},
       Ended::kRefused, 0},
      {"a camera that closes mid-stream keeps the pictures it sent",
       {{{StreamHead() + Part("b", kA) + Part("b", kB).substr(0, 20000)}, 0}}, Ended::kClosedByCamera, 1},
      {"broken chunking", {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnot-hex\r\n"}, 3000}},
       Ended::kBadResponse, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    ConnectionSettings settings = Settings(server.port());
    IPCameraHTTP client(settings);
    // Set before Start, so the worker uses it from its first read.
    client.SetIdleLimitMs(300);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 2500));
    EXPECT_EQ(client.Ended(), c.ended);
    EXPECT_EQ(client.PictureCount(), c.frames);
  }
}

// FreeTcpPort gives a port with no listener, so the connect fails; Connections staying 1 shows no
// second attempt.
TEST(MjpegClientTest, ConnectFailureEndsWithoutRetry) {
  ConnectionSettings settings = Settings(test::FreeTcpPort());
  IPCameraHTTP client(settings);
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 2000));
  EXPECT_EQ(client.Ended(), Ended::kConnectFailed);
  EXPECT_EQ(client.Connections(), 1);
}

TEST(MjpegClientTest, StopEndsAStreamingClientPromptly) {
  // The hold keeps the connection open for 5 s after one picture, so only Stop can end the client
  // sooner.
  ScriptedServer server({{{StreamHead() + Part("b", kA) + "--b\r\n"}, 5000}});
  ConnectionSettings settings = Settings(server.port());
  // A path with a space, a CR LF and a header line, checked at the end against the escaped request
  // line.
  settings.streamPath = "cam 1\r\nX-Injected: yes";
  RecordingSink idleRecorder(false);
  // No frame event; a unique_ptr so reset can destroy the client, joining its worker, before the
  // time is taken.
  auto client = std::make_unique<IPCameraHTTP>(settings, nullptr, &idleRecorder);
  ASSERT_TRUE(client->Start());
  ASSERT_TRUE(WaitUntil([&] { return client->PictureCount() == 1; }, 2000));
  EXPECT_EQ(client->State(), IPCameraHTTP::ConnectionState::kStreaming);
  EXPECT_TRUE(idleRecorder.Frames().empty()) << "a recorder that is not recording gets nothing";
  const uint32_t start = platform::TickCount();
  client->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !client->Running(); }, 2000));
  client.reset();  // joins the worker
  // Stop plus destruction within 2.5 s, while the server would have held the connection for 5 s.
  EXPECT_LT(platform::TickDiff(platform::TickCount(), start), 2500u) << "it waited for the camera instead";
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  // The page's path cannot break the request line or add headers.
  EXPECT_EQ(requests[0].rfind("GET /cam%201%0D%0AX-Injected:%20yes HTTP/1.1\r\n", 0), 0u) << requests[0];
}

}  // namespace
}  // namespace velo
