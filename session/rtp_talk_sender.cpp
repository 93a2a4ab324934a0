/*
 * Sends talk-back audio as RTP datagrams over a connected UDP socket to the camera host. Open
 * makes and connects the socket. BeginStream and Send pass each packet through the packetizer into
 * datagram_. A failed open only logs and leaves connected_ false, so later sends are built but
 * dropped.
 */
#include "session/rtp_talk_sender.h"

#include "common/debug_log.h"

namespace velo {

void RtpTalkSender::Open(uint32_t /*now*/) {
  Close();
  const uint16_t port = facts_ != nullptr ? facts_->Info().udpAudioPort : 7878;
  socket_.SetAddress(host_, port);
  if (socket_.Create(0, SOCK_DGRAM, 0) != 0) {
    DebugLog("talk-back RTP: no socket for %s:%u", host_.c_str(), port);
    socket_.Close();
    return;
  }
  connected_ = socket_.Connect() == 0;
  if (!connected_) DebugLog("talk-back RTP: cannot reach %s:%u", host_.c_str(), port);
}

void RtpTalkSender::Close() {
  if (socket_.IsOpen()) {
    socket_.Shutdown();
    socket_.Close();
  }
  connected_ = false;
}

void RtpTalkSender::Send(std::span<const uint8_t> packet, uint32_t timestampStep, uint32_t /*now*/) {
  if (!packetizer_.Build(packet, timestampStep, datagram_) || !connected_) return;
  // A datagram the network refuses is lost like any other: no retry.
  socket_.Send(datagram_.data(), static_cast<int>(datagram_.size()));
}

}  // namespace velo
