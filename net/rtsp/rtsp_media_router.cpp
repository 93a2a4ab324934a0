/*
 * Sends each datagram or interleaved frame through Route, which passes video and audio RTP to the
 * sink when that stream is enabled. When answerRtcp is set, Route answers RTCP with that stream's
 * receiver report through the writer. Datagram channel numbers are MediaChannel values as they
 * stand, while frame channels are looked up in channels_. Reset replaces the options, writer,
 * channel map and report state for each attempt.
 */
#include "net/rtsp/rtsp_media_router.h"

namespace velo {

void RtspMediaRouter::Reset(Options options, RtcpAnswerWriter* writer) {
  options_ = options;
  writer_ = writer;
  channels_ = InterleavedChannelMap();
  videoReport_.Reset();
  audioReport_.Reset();
}

void RtspMediaRouter::OnPacket(uint8_t channel, std::span<const uint8_t> packet) {
  // Socket numbers from kInterleavedChannels up are dropped; smaller ones are cast straight to
  // MediaChannel.
  if (channel < kInterleavedChannels) Route(static_cast<MediaChannel>(channel), packet);
}

void RtspMediaRouter::OnFrame(uint8_t channel, std::span<const uint8_t> payload) {
  if (const std::optional<MediaChannel> stream = channels_.Find(channel)) Route(*stream, payload);
}

void RtspMediaRouter::Route(MediaChannel channel, std::span<const uint8_t> packet) {
  switch (channel) {
    case MediaChannel::kVideoRtp:
      if (options_.video) sink_.OnVideoRtp(packet);
      break;
    case MediaChannel::kAudioRtp:
      if (options_.audio) sink_.OnAudioRtp(packet);
      break;
    case MediaChannel::kVideoRtcp:
    case MediaChannel::kAudioRtcp:
      if (options_.answerRtcp) OnRtcp(channel, packet);
      break;
  }
}

void RtspMediaRouter::TakeInterleaved(ByteBuffer& buffer) {
  const size_t used = ParseInterleaved(
      buffer.View(), [this](uint8_t channel, std::span<const uint8_t> payload) { OnFrame(channel, payload); },
      channels_);
  // Only the bytes ParseInterleaved reports as used are erased, so a partial frame stays at the
  // front for the next read.
  buffer.Erase(0, static_cast<int32_t>(used));
}

void RtspMediaRouter::OnRtcp(MediaChannel channel, std::span<const uint8_t> packet) {
  const bool video = channel == MediaChannel::kVideoRtcp;
  RtcpReceiverReport& report = video ? videoReport_ : audioReport_;
  const std::span<const uint8_t, RtcpReceiverReport::kReportSize> answer =
      report.Answer(packet, video ? sink_.VideoTracker() : sink_.AudioTracker());
  // With no writer, the report is still built but not sent, and the counter does not grow.
  if (writer_ != nullptr && writer_->WriteRtcpAnswer(channel, answer)) {
    reportsSent_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace velo
