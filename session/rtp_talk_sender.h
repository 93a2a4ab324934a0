#pragma once
// Talk-back as RTP over UDP: one datagram per packet to the camera's audio
// port (the port the camera's description announced, read when the sender
// opens). A socket that cannot be made or connected leaves the sender
// silent; capture goes on.
//
// Threads: owned and driven by the talk-back thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/connection_settings.h"
#include "net/rtp/talk_rtp_packetizer.h"
#include "net/socket_endpoint.h"
#include "net/talk_sender.h"

namespace velo {

class RtpTalkSender final : public TalkSender {
 public:
  RtpTalkSender(std::string host, const StreamFacts* facts) : host_(std::move(host)), facts_(facts) {}
  ~RtpTalkSender() override { Close(); }

  void Open(uint32_t now) override;
  void Close() override;
  void BeginStream(int32_t format) override { packetizer_.Begin(format); }
  void Send(std::span<const uint8_t> packet, uint32_t timestampStep, uint32_t now) override;
  void Service(uint32_t) override {}

 private:
  const std::string host_;
  const StreamFacts* facts_;
  SocketEndpoint socket_;
  bool connected_ = false;
  TalkRtpPacketizer packetizer_;
  std::vector<uint8_t> datagram_;
};

}  // namespace velo
