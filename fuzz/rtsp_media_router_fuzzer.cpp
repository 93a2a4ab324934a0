// Camera bytes through the RTSP media router as the interleaved workers feed
// it (pieces whose size the first input byte chooses, erased as consumed) and
// as the datagram workers do (the same frames by channel): every RTP packet
// reaches the sink within its frame, every RTCP packet is answered once with
// a receiver report, and the buffer never holds more than one frame's worth.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "net/rtsp/interleaved_framing.h"
#include "net/rtsp/rtsp_media_router.h"
#include "tests/rtp/scripted_rtcp_context.h"

namespace {

class Sink final : public velo::RtpMediaSink {
 public:
  void OnVideoRtp(std::span<const uint8_t> packet) override { video_.Track(packet); }
  void OnAudioRtp(std::span<const uint8_t> packet) override { audio_.Track(packet); }
  const velo::RtpSequenceTracker& VideoTracker() const override { return video_; }
  const velo::RtpSequenceTracker& AudioTracker() const override { return audio_; }

 private:
  velo::RtpSequenceTracker video_;
  velo::RtpSequenceTracker audio_;
};

class Writer final : public velo::RtcpAnswerWriter {
 public:
  bool WriteRtcpAnswer(velo::MediaChannel channel,
                       std::span<const uint8_t, velo::RtcpReceiverReport::kReportSize> report) override {
    if (channel != velo::MediaChannel::kVideoRtcp && channel != velo::MediaChannel::kAudioRtcp) __builtin_trap();
    if (report[0] != 0x81 || report[1] != 201) __builtin_trap();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 4 + 1;
  const std::span<const uint8_t> stream(data + 1, size - 1);

  Sink sink;
  velo::test::ScriptedRtcpContext context;
  Writer writer;
  velo::RtspMediaRouter router(sink, context);
  router.Reset({}, &writer);
  velo::ByteBuffer buffer;
  for (size_t at = 0; at < stream.size(); at += step) {
    const size_t n = std::min(step, stream.size() - at);
    if (!buffer.Append(stream.data() + at, static_cast<int32_t>(n))) return 0;
    router.TakeInterleaved(buffer);
    if (static_cast<size_t>(buffer.Length()) > velo::kInterleavedMaxFrame) __builtin_trap();
  }
  const int32_t framedReports = router.ReportsSent();

  // The same stream on channels a server named (pairs the first byte picks):
  // as bounded, and every frame taken is one of the map's.
  velo::InterleavedChannelMap named;
  (void)named.SetUp(true, (data[0] & 0x0F) * 2, (data[0] & 0x0F) * 2 + 1);
  (void)named.SetUp(false, (data[0] >> 4) * 2 + 1, (data[0] >> 4) * 2);
  velo::RtspMediaRouter renamed(sink, context);
  renamed.Reset({}, &writer);
  renamed.SetChannels(named);
  buffer.Clear();
  for (size_t at = 0; at < stream.size(); at += step) {
    const size_t n = std::min(step, stream.size() - at);
    if (!buffer.Append(stream.data() + at, static_cast<int32_t>(n))) return 0;
    renamed.TakeInterleaved(buffer);
    if (static_cast<size_t>(buffer.Length()) > velo::kInterleavedMaxFrame) __builtin_trap();
  }
  int32_t namedRtcp = 0;
  velo::ParseInterleaved(
      stream,
      [&](uint8_t channel, std::span<const uint8_t>) {
        const auto found = named.Find(channel);
        if (!found) __builtin_trap();
        namedRtcp += *found == velo::MediaChannel::kVideoRtcp || *found == velo::MediaChannel::kAudioRtcp;
      },
      named);
  if (renamed.ReportsSent() != namedRtcp) __builtin_trap();

  // The same frames as datagrams of their channel's socket.
  velo::RtspMediaRouter datagrams(sink, context);
  datagrams.Reset({}, &writer);
  velo::ParseInterleaved(stream, [&](uint8_t channel, std::span<const uint8_t> payload) {
    datagrams.OnPacket(channel, payload);
  });
  if (datagrams.ReportsSent() != framedReports) __builtin_trap();
  return 0;
}
