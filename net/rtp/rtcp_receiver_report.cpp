#include "net/rtp/rtcp_receiver_report.h"

#include <algorithm>
#include <cstdlib>

#include "common/byte_reader.h"

namespace velo {
namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kCname = 1;
// A sender report without report blocks: header and sender info.
constexpr size_t kSenderReportSize = 28;
// RFC 3550's cumulative loss is a signed 24-bit field: larger counts are
// clamped, not wrapped.
constexpr int64_t kMaxCumulativeLost = 0x7FFFFF;

void Put16(std::span<uint8_t> p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}

void Put32(std::span<uint8_t> p, size_t at, uint32_t v) {
  Put16(p, at, v >> 16);
  Put16(p, at + 2, v);
}

}  // namespace

RtcpReceiverReport::RtcpReceiverReport(uint32_t clockRate, RtcpReportContext& context)
    : clockRate_(clockRate), context_(&context) {
  Reset();
}

void RtcpReceiverReport::Reset() {
  report_.fill(0);
  ourSsrc_ = context_->NewSsrc();
  cameraSsrc_ = 0;
  previousExpected_ = 0;
  previousLost_ = 0;
  haveSenderReport_ = false;
  lastSrNtpMiddle_ = 0;
  lastSrRtpTime_ = 0;
  lastSrArrivalMs_ = 0;
  jitter_ = 0;
}

std::span<const uint8_t, RtcpReceiverReport::kReportSize> RtcpReceiverReport::Answer(
    std::span<const uint8_t> rtcp, const RtpSequenceTracker& tracker) {
  // One SSRC for the whole session (RFC 3550, 8): the camera keeps one set of
  // reception statistics for us. Only a collision with its own asks for another.
  if (rtcp.size() >= kSenderReportSize && rtcp[1] == kSenderReport) {
    // Bounded: a context whose source repeats itself must not hold the
    // thread; the complement differs for certain.
    const uint32_t theirs = ReadU32(rtcp, 4).value_or(0);
    for (int tries = 0; tries < 4 && ourSsrc_ == theirs; ++tries) ourSsrc_ = context_->NewSsrc();
    if (ourSsrc_ == theirs) ourSsrc_ = ~ourSsrc_;
  }
  return Answer(rtcp, tracker, context_->NowMs(), ourSsrc_, context_->Cname());
}

std::span<const uint8_t, RtcpReceiverReport::kReportSize> RtcpReceiverReport::Answer(
    std::span<const uint8_t> rtcp, const RtpSequenceTracker& tracker, uint64_t nowMs, uint32_t ourSsrc,
    std::string_view computerName) {
  if (rtcp.size() >= kSenderReportSize && rtcp[1] == kSenderReport) TakeSenderReport(rtcp, nowMs);
  if (ourSsrc == cameraSsrc_) ourSsrc = ~ourSsrc;
  Build(tracker, nowMs, ourSsrc, computerName.empty() ? kDefaultName : computerName);
  return report_;
}

void RtcpReceiverReport::TakeSenderReport(std::span<const uint8_t> rtcp, uint64_t nowMs) {
  const uint32_t rtpTime = ReadU32(rtcp, 16).value_or(0);
  if (haveSenderReport_) {
    // RFC 3550, 6.4.1 and A.8, over sender reports: how far the camera's RTP
    // clock moved against how far ours did between their arrivals.
    const int64_t rtpDelta = static_cast<int32_t>(rtpTime - lastSrRtpTime_);
    // A day bounds the product; reports hours apart say nothing about jitter.
    const int64_t elapsedMs = std::clamp<int64_t>(static_cast<int64_t>(nowMs - lastSrArrivalMs_), -86400000, 86400000);
    const int64_t arrivalDelta = elapsedMs * clockRate_ / 1000;
    const int64_t d = std::llabs(rtpDelta - arrivalDelta);
    const int64_t jitter = int64_t{jitter_} + (d - int64_t{jitter_}) / 16;
    jitter_ = static_cast<uint32_t>(std::clamp<int64_t>(jitter, 0, UINT32_MAX));
  }
  cameraSsrc_ = ReadU32(rtcp, 4).value_or(0);
  lastSrNtpMiddle_ = ReadU32(rtcp, 10).value_or(0);
  lastSrRtpTime_ = rtpTime;
  lastSrArrivalMs_ = nowMs;
  haveSenderReport_ = true;
}

uint8_t RtcpReceiverReport::FractionLost(const RtpSequenceTracker& tracker) {
  const int64_t expected = int64_t{tracker.Cycles()} * 65536 + tracker.HighestSequence();
  const int64_t lost = tracker.Lost();
  const int64_t expectedInterval = expected - previousExpected_;
  const int64_t lostInterval = lost - previousLost_;
  previousExpected_ = expected;
  previousLost_ = lost;
  if (expectedInterval <= 0 || lostInterval <= 0) return 0;
  return static_cast<uint8_t>(std::min<int64_t>(lostInterval * 256 / expectedInterval, 255));
}

void RtcpReceiverReport::Build(const RtpSequenceTracker& tracker, uint64_t nowMs, uint32_t ourSsrc,
                               std::string_view name) {
  std::span<uint8_t> r(report_);
  r[0] = 0x81;
  r[1] = kReceiverReport;
  Put16(r, 2, 7);
  Put32(r, 4, ourSsrc);
  Put32(r, 8, cameraSsrc_);
  r[12] = FractionLost(tracker);
  const uint32_t lost = static_cast<uint32_t>(std::min<int64_t>(tracker.Lost(), kMaxCumulativeLost));
  r[13] = static_cast<uint8_t>(lost >> 16);
  Put16(r, 14, lost);
  Put16(r, 16, tracker.Cycles());
  Put16(r, 18, tracker.HighestSequence());
  Put32(r, 20, jitter_);
  // Without a sender report yet, LSR and DLSR are zero (RFC 3550, 6.4.1).
  Put32(r, 24, haveSenderReport_ ? lastSrNtpMiddle_ : 0);
  const uint64_t sinceSr = haveSenderReport_ ? nowMs - lastSrArrivalMs_ : 0;
  Put32(r, 28, static_cast<uint32_t>(std::min<uint64_t>(sinceSr * 65, UINT32_MAX)));

  r[32] = 0x81;
  r[33] = kSourceDescription;
  Put16(r, 34, 4);
  Put32(r, 36, ourSsrc);
  r[40] = kCname;
  const size_t n = std::min(name.size(), kMaxNameLength);
  r[41] = static_cast<uint8_t>(n);
  std::fill(r.begin() + 42, r.end(), 0);
  std::copy_n(name.begin(), n, r.begin() + 42);
}

}  // namespace velo
