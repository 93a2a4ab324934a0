// Any RTCP packet from the camera into the receiver report, with a tracker
// fed from the same bytes: every answer is one 52-byte RR + SDES compound in
// its fixed layout, and the SSRC we send is never the camera's. Input: a
// byte n, n bytes of RTP headers for the tracker (12 at a time), then the
// RTCP packets, each behind a 16-bit big-endian length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/rtp/rtcp_receiver_report.h"

namespace {

// The same SSRC every time, so that a camera using it tests the collision path.
class FixedContext final : public velo::RtcpReportContext {
 public:
  uint32_t NewSsrc() override { return 0x0BADCAFE; }
  uint64_t NowMs() override { return now_ += 997; }
  std::string Cname() override { return "fuzzhost"; }

 private:
  uint64_t now_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t trackerBytes = std::min<size_t>(data[0], size - 1);
  velo::RtpSequenceTracker tracker;
  for (size_t at = 0; at + 12 <= trackerBytes; at += 12) tracker.Track(std::span<const uint8_t>(data + 1 + at, 12));
  FixedContext context;
  velo::RtcpReceiverReport report(90000, context);
  std::span<const uint8_t> rest(data + 1 + trackerBytes, size - 1 - trackerBytes);
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    const auto packet = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    const auto r = report.Answer(packet, tracker);
    if (r[0] != 0x81 || r[1] != 201 || r[2] != 0 || r[3] != 7) __builtin_trap();
    if (r[32] != 0x81 || r[33] != 202 || r[34] != 0 || r[35] != 4 || r[40] != 1) __builtin_trap();
    if (r[41] > velo::RtcpReceiverReport::kMaxNameLength) __builtin_trap();
    if (!std::equal(r.begin() + 4, r.begin() + 8, r.begin() + 36)) __builtin_trap();
    const uint32_t ours = uint32_t{r[4]} << 24 | uint32_t{r[5]} << 16 | uint32_t{r[6]} << 8 | r[7];
    if (ours == report.CameraSsrc() && report.CameraSsrc() != 0) __builtin_trap();
  }
  return 0;
}
