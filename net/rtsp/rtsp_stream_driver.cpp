/*
 * Runs the connection loop on the driver's own thread. Each pass builds an AttemptTarget from the
 * current settings and switches, tells the media side an attempt begins, and runs one RtspAttempt
 * through its transport's worker until the attempt ends. It then records how the attempt ended and
 * pauses as AttemptPolicy says. The driver is also the attempt's AttemptDriver, giving it the
 * tick, the last Touch and a way to stop the loop.
 */
#include "net/rtsp/rtsp_stream_driver.h"

#include "common/debug_log.h"
#include "net/rtsp/transport_worker.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace velo {

namespace {

// The pause is waited for in steps, so that a Stop ends it early.
constexpr uint32_t kPauseStepMs = 50;

}  // namespace

AttemptTarget AttemptTargetOf(const ConnectionSettings& settings, const LiveSwitches& live) {
  AttemptTarget target;
  target.host = settings.host;
  target.port = settings.rtspPort;
  target.transport = TypeInfo(settings.streamType).transport;
  // An empty urlHost falls back to host for the URL.
  target.rtsp.urlHost = settings.urlHost.empty() ? settings.host : settings.urlHost;
  target.rtsp.port = settings.rtspPort;
  target.rtsp.streamPath = settings.streamPath;
  target.rtsp.user = settings.user;
  target.rtsp.password = settings.password;
  target.rtsp.videoEnabled = live.VideoEnabled();
  target.rtsp.audioEnabled = live.AudioEnabled();
  target.playoutDelayMs = settings.playoutDelay;
  // TLS options are set only when streamingSsl is on, built from host and tlsAcceptUntrusted.
  if (settings.streamingSsl) target.tls = TlsOptions{settings.host, settings.tlsAcceptUntrusted};
  return target;
}

RtspStreamDriver::RtspStreamDriver(const ConnectionSettings& settings, const LiveSwitches& live, RtspMediaSide& media,
                                   Clock clock)
    : settings_(settings), live_(live), media_(media), clock_(std::move(clock)), router_(media, media.ReportContext()) {
  // A Clock given with empty functions gets the platform's tick and crypto random number.
  if (!clock_.tick) clock_.tick = [] { return platform::TickCount(); };
  if (!clock_.random) clock_.random = [] { return platform::CryptoRandomU32(); };
}

RtspStreamDriver::~RtspStreamDriver() { Stop(); }

bool RtspStreamDriver::Start() {
  if (thread_.Started()) return false;
  // Touching before the thread starts leaves the start time in lastTouch_ instead of 0 when the
  // first attempt reads it.
  Touch();
  return thread_.Start([this] { Run(); }, "rtsp-client");
}

void RtspStreamDriver::Stop() { thread_.Stop(&wake_); }

void RtspStreamDriver::Touch() { lastTouch_.store(clock_.tick(), std::memory_order_relaxed); }

void RtspStreamDriver::OnDescribed(const SessionDescription& description) {
  media_.OnDescribed(description, transport_);
}

void RtspStreamDriver::Run() {
  while (thread_.Running()) {
    // source_, once set by FollowSettings, is called anew on every pass, so changed settings reach
    // the next attempt.
    AttemptTarget target = AttemptTargetOf(source_ ? source_() : settings_, live_);
    const std::string host = target.host;
    // transport_ is set before the attempt runs, so OnDescribed, called from within it, passes
    // this attempt's transport.
    transport_ = target.transport;
    media_.BeginAttempt(target);
    attempts_.fetch_add(1, std::memory_order_relaxed);
    AttemptEnd end = AttemptEnd::kNoData;
    int32_t rtspStatus = 0;
    {
      // The attempt lives only in this block, so it and its worker are destroyed before the router
      // is reset.
      RtspAttempt attempt(std::move(target), *this, policy_, router_, wake_);
      end = MakeTransportWorker(attempt)->Run();
      rtspStatus = attempt.Conversation().LastStatus();
    }
    // The worker that wrote the answers is gone.
    router_.Reset({}, nullptr);
    lastEnd_.store(end, std::memory_order_relaxed);
    lastStatus_.store(rtspStatus, std::memory_order_relaxed);
    // The count is released after the end and status are stored. A reader who acquires
    // EndedAttempts first then sees the matching LastStatus.
    endedAttempts_.fetch_add(1, std::memory_order_release);
    DebugLog("RTSP client %s: attempt ended with status %d (%s, RTSP %d)", host.c_str(), static_cast<int>(end),
             AttemptEndName(end), static_cast<int>(rtspStatus));
    Pause(AttemptPolicy::PauseMs(end, clock_.random()));
  }
}

void RtspStreamDriver::Pause(uint32_t ms) {
  const uint32_t start = clock_.tick();
  while (thread_.Running() && !platform::TickExpired(clock_.tick(), start, ms)) wake_.Wait(kPauseStepMs);
}

}  // namespace velo
