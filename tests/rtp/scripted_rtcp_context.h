#pragma once
// A receiver report context for tests: SSRCs from a list (the last repeats),
// a clock the test sets, a fixed name.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/rtp/rtcp_receiver_report.h"

namespace velo::test {

class ScriptedRtcpContext final : public RtcpReportContext {
 public:
  explicit ScriptedRtcpContext(std::vector<uint32_t> ssrcs = {0x5EED0001}, std::string name = "testhost")
      : ssrcs_(std::move(ssrcs)), name_(std::move(name)) {}

  uint32_t NewSsrc() override {
    ++ssrcsDrawn;
    return ssrcs_[std::min(next_++, ssrcs_.size() - 1)];
  }
  uint64_t NowMs() override { return nowMs; }
  std::string Cname() override { return name_; }

  uint64_t nowMs = 0;
  int ssrcsDrawn = 0;

 private:
  std::vector<uint32_t> ssrcs_;
  size_t next_ = 0;
  std::string name_;
};

}  // namespace velo::test
