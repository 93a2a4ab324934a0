// The receiver reports themselves (net/rtp) stay free of platform calls so
// that they can be tested with a fixed clock, SSRC and name; this is where the
// running system's answers come from.
#include "session/system_rtcp_context.h"

#include <chrono>
#include <string>

#include "platform/random.h"
#include "platform/shell.h"

namespace velo {
namespace {

class SystemContext final : public RtcpReportContext {
 public:
  uint32_t NewSsrc() override { return platform::CryptoRandomU32(); }
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  std::string Cname() override { return platform::ComputerName(); }
};

}  // namespace

RtcpReportContext& SystemRtcpReportContext() {
  // Stateless, so one object serves every report on every thread.
  static SystemContext context;
  return context;
}

}  // namespace velo
