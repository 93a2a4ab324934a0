#pragma once
// The pieces the RTSP attempt's loopback tests share: a driver on a stepping
// clock, a sink that counts, an attempt with its router, and datagram
// sockets on loopback addresses.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "net/rtsp/rtsp_attempt.h"
#include "platform/net.h"
#include "tests/rtp/scripted_rtcp_context.h"

namespace velo::test {

// A driver whose tick moves `step` ms each time it is read.
class SteppingDriver final : public AttemptDriver {
 public:
  explicit SteppingDriver(uint32_t step) : step_(step) {}
  bool Running() const override { return true; }
  uint32_t Now() override { return now_ += step_; }
  uint32_t LastTouch() const override { return now_; }
  void EndClient() override {}
  void OnDescribed(const SessionDescription&) override {}
  void MediaStep() override {}

 private:
  uint32_t step_;
  uint32_t now_ = 0;
};

class NullSink final : public RtpMediaSink {
 public:
  void OnVideoRtp(std::span<const uint8_t>) override { ++videoPackets; }
  void OnAudioRtp(std::span<const uint8_t>) override { ++audioPackets; }
  const RtpSequenceTracker& VideoTracker() const override { return tracker_; }
  const RtpSequenceTracker& AudioTracker() const override { return tracker_; }

  int videoPackets = 0;
  int audioPackets = 0;

 private:
  RtpSequenceTracker tracker_;
};

struct Fixture {
  explicit Fixture(uint32_t step, AttemptTarget target = {})
      : driver(step), router(sink, context), attempt(std::move(target), driver, policy, router, wake) {}
  SteppingDriver driver;
  NullSink sink;
  test::ScriptedRtcpContext context;
  AttemptPolicy policy;
  RtspMediaRouter router;
  platform::Event wake{platform::Event::Mode::kAutoReset};
  RtspAttempt attempt;
};

// A UDP socket bound to `address` on a free port.
inline platform::SocketHandle DatagramSocket(const char* address) {
  const platform::SocketHandle socket = platform::OpenSocket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  EXPECT_TRUE(platform::ParseIpv4Address(address, local.sin_addr)) << address;
  EXPECT_EQ(platform::BindSocket(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << address;
  return socket;
}

}  // namespace velo::test
