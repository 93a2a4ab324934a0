#pragma once
// The receiver reports' context in the running system: the kernel's random
// source, the steady clock and the host name. Stateless, so one object serves
// every report on every thread.

#include "net/rtp/rtcp_receiver_report.h"

namespace velo {

RtcpReportContext& SystemRtcpReportContext();

}  // namespace velo
