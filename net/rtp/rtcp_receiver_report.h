#pragma once
// Our answer to each RTCP packet of the camera: a compound receiver report
// (RFC 3550, 6.4.2) and SDES with our CNAME (6.5), 52 bytes, big-endian:
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  0|V=2|P|  RC=1   |   PT=RR=201   |          length = 7           |
//  4|                         our SSRC                              |
//  8|                 camera's SSRC (its last SR)                   |
// 12| fraction lost |       cumulative packets lost (24 bits)       |
// 16|            cycles             |    highest sequence number    |
// 20|                     interarrival jitter                       |
// 24|          LSR: middle 32 bits of the last SR's NTP time        |
// 28|         DLSR: delay since that SR, 1/65536 s (ms x 65)        |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// 32|V=2|P|  SC=1   |  PT=SDES=202  |          length = 4           |
// 36|                         our SSRC                              |
// 40|  CNAME = 1    |  length n<=10 |  n name bytes, then zeros ... |
// 44|  ... 10 bytes of name in all                                  |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// One object per received stream (video at 90000 Hz, audio at 8000 Hz),
// owned by the RTSP client and used only on its thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

// What a report needs from outside the packets: a fresh random SSRC of ours,
// a millisecond clock (only differences count) and our CNAME. Called on the
// thread of the report that holds it.
class RtcpReportContext {
 public:
  virtual ~RtcpReportContext() = default;
  virtual uint32_t NewSsrc() = 0;
  virtual uint64_t NowMs() = 0;
  virtual std::string Cname() = 0;
};

class RtcpReceiverReport {
 public:
  static constexpr size_t kReportSize = 52;
  static constexpr size_t kMaxNameLength = 10;
  // Sent as the CNAME when the computer has no name.
  static constexpr std::string_view kDefaultName = "localhost";

  // `context` must outlive the report.
  RtcpReceiverReport(uint32_t clockRate, RtcpReportContext& context);
  virtual ~RtcpReceiverReport() = default;

  // A new connection: forgets the camera's reports and the loss baseline, and
  // picks a new SSRC of our own.
  void Reset();

  // Takes the camera's RTCP packet (its sender report values when it is one)
  // and builds our report from `tracker`, with the context's clock and name
  // and our SSRC.
  std::span<const uint8_t, kReportSize> Answer(std::span<const uint8_t> rtcp, const RtpSequenceTracker& tracker);
  // The same with the clock, SSRC and name given. `nowMs` is a millisecond
  // clock (only differences count); `ourSsrc` is altered when it equals the
  // camera's.
  std::span<const uint8_t, kReportSize> Answer(std::span<const uint8_t> rtcp, const RtpSequenceTracker& tracker,
                                               uint64_t nowMs, uint32_t ourSsrc, std::string_view computerName);

  uint32_t CameraSsrc() const { return cameraSsrc_; }
  uint32_t Jitter() const { return jitter_; }
  std::span<const uint8_t, kReportSize> Report() const { return report_; }

 private:
  void TakeSenderReport(std::span<const uint8_t> rtcp, uint64_t nowMs);
  uint8_t FractionLost(const RtpSequenceTracker& tracker);
  void Build(const RtpSequenceTracker& tracker, uint64_t nowMs, uint32_t ourSsrc, std::string_view name);

  uint32_t clockRate_;
  RtcpReportContext* context_;
  std::array<uint8_t, kReportSize> report_{};
  uint32_t ourSsrc_ = 0;
  uint32_t cameraSsrc_ = 0;
  // Loss at the previous report, for the fraction lost in the interval.
  int64_t previousExpected_ = 0;
  int64_t previousLost_ = 0;
  // The latest sender report: its NTP middle bits, RTP time and arrival.
  bool haveSenderReport_ = false;
  uint32_t lastSrNtpMiddle_ = 0;
  uint32_t lastSrRtpTime_ = 0;
  uint64_t lastSrArrivalMs_ = 0;
  uint32_t jitter_ = 0;
};

}  // namespace velo
