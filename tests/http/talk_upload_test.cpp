#include "net/http/talk_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback.h"

namespace velo {
namespace {

TEST(TalkUpload, RequestHeaderNamesTheHost) {
  EXPECT_EQ(TalkRequestHeader("cam.local", 7878, 9999360),
            "POST /cgi-bin/audio/transmit.cgi HTTP/1.1\r\n"
            "Host: cam.local:7878\r\n"
            "User-Agent: Audio client\r\n"
            "Content-Length: 9999360\r\n"
            "Content-Type: audio/basic\r\n\r\n");
  // Port 80 is implied; a host from the page cannot add header lines.
  const std::string header = TalkRequestHeader("[::1]\r\nX: y", 80, 5);
  EXPECT_NE(header.find("Host: [::1]X: y\r\n"), std::string::npos) << header;
}

// A camera that stops reading costs dropped packets: Send never waits for
// it (the loop would hang otherwise) and what waits stays within the
// queue's bound.
TEST(TalkUpload, CameraThatStopsReadingDropsPackets) {
  test::LoopbackListener camera(4096);  // takes the connection, never reads
  TalkUpload upload("127.0.0.1", "127.0.0.1", camera.Port());
  uint32_t now = 1000;
  upload.Open(now);
  for (int i = 0; i < 200 && upload.CurrentState() != TalkUpload::State::kSending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    upload.Service(now += 5);
  }
  ASSERT_EQ(upload.CurrentState(), TalkUpload::State::kSending);
  const std::vector<uint8_t> packet(1436, 0x55);
  // Some 20 MB offered: far beyond socket buffers and the queue.
  for (int i = 0; i < 15000; ++i) {
    upload.Send(packet, 718, now);
    if (i % 100 == 0) upload.Service(now += 15);
  }
  EXPECT_GT(upload.Dropped(), 10000u);
  EXPECT_EQ(upload.CurrentState(), TalkUpload::State::kSending);
}

// A refused connection is retried at the pace, not in a busy loop: over 5 s
// of (injected) time there are a handful of attempts.
TEST(TalkUpload, RefusedConnectRetriesAtAPace) {
  const uint16_t port = test::FreeTcpPort();
  TalkUpload upload("127.0.0.1", "127.0.0.1", port);
  uint32_t now = 50000;
  upload.Open(now);
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    upload.Service(now += 10);
    upload.Send(std::vector<uint8_t>(160, 1), 160, now);
  }
  EXPECT_GE(upload.Failures(), 2u);
  EXPECT_LE(upload.Requests(), 1 + 5000 / TalkUpload::kRetryPaceMs + 1);
  EXPECT_GE(upload.Dropped(), 400u);
}

}  // namespace
}  // namespace velo
