/*
 * Connects to a camera over HTTP or HTTPS on a worker thread, sends one GET and feeds each
 * received read through OnBytes into an MjpegStreamReader. The reader's events (response head,
 * picture, dropped part, end, error) drive the connection state and the authentication retry. Run
 * loops over connections, and Serve waits on the exchange's event and the wake event, servicing
 * the exchange and checking the idle limit. Apart from a stop by the owner, every way out of the
 * loops passes through EndClient, which keeps only the first reason and asks the thread to stop.
 * Start fills in the strings the worker reads before the thread exists.
 */
#include "net/http/mjpeg_client.h"

#include <optional>

#include "common/debug_log.h"
#include "net/http/request_text.h"
#include "platform/clock.h"

namespace velo {

namespace {

// Gives the log text for each end reason; "?" is reached only by a value outside the enum.
const char* EndReasonText(IPCameraHTTP::EndReason reason) {
  switch (reason) {
    case IPCameraHTTP::EndReason::kNone:
      return "stopped";
    case IPCameraHTTP::EndReason::kConnectFailed:
      return "connect failed";
    case IPCameraHTTP::EndReason::kClosedByCamera:
      return "closed by the camera";
    case IPCameraHTTP::EndReason::kRefused:
      return "request refused";
    case IPCameraHTTP::EndReason::kBadResponse:
      return "unreadable response";
    case IPCameraHTTP::EndReason::kIdle:
      return "nothing received";
    case IPCameraHTTP::EndReason::kSendFailed:
      return "send failed";
    case IPCameraHTTP::EndReason::kCertificateRefused:
      return "certificate refused";
  }
  return "?";
}

}  // namespace

IPCameraHTTP::IPCameraHTTP(const ConnectionSettings& settings, platform::Event* frameEvent, VideoFrameSink* sink)
    : settings_(settings), sink_(sink), newest_(frameEvent) {}

IPCameraHTTP::~IPCameraHTTP() { thread_.Stop(&wake_); }

// A second Start returns false at once, so the copied fields are written only before the worker
// thread exists.
bool IPCameraHTTP::Start() {
  if (thread_.Started()) return false;
  host_ = settings_.host;
  tls_ = settings_.useHttps;
  port_ = tls_ ? settings_.httpsPort : settings_.mjpegPort;
  path_ = RequestPath(settings_.streamPath);
  // The port is added only when it differs from the scheme's default: HTTP on 8080 gives
  // "host:8080", and HTTP on 80 gives plain "host".
  hostHeader_ = HeaderSafe(settings_.urlHost.empty() ? settings_.host : settings_.urlHost);
  if (port_ != (tls_ ? 443 : 80)) hostHeader_ += ":" + std::to_string(port_);
  user_ = HeaderSafe(settings_.user);
  password_ = HeaderSafe(settings_.password);

  reader_.Reset();
  SetState(ConnectionState::kAwaitingResponse);
  exchange_.Auth().Reset(user_, password_);
  // The reason is cleared before the thread starts, so that the worker's first EndClient can store
  // its reason.
  endReason_.store(EndReason::kNone, std::memory_order_release);
  return thread_.Start([this] { Run(); }, "mjpeg-client");
}

void IPCameraHTTP::Stop() {
  // Setting the wake event makes a worker blocked in WaitForAny return at once instead of after
  // kWaitMs.
  thread_.RequestStop();
  wake_.Set();
}

LinkSnapshot IPCameraHTTP::Snapshot() const {
  LinkSnapshot snapshot;
  const EndReason end = Ended();
  // Only a stored reason counts as an ended attempt; a stop by the owner leaves kNone and counts
  // 0.
  snapshot.endedAttempts = end == EndReason::kNone ? 0 : 1;
  snapshot.lastStatus = LastStatus();
  snapshot.pictures = PictureCount();
  snapshot.unplayable = end == EndReason::kBadResponse;
  snapshot.certificateRefused = end == EndReason::kCertificateRefused;
  return snapshot;
}

void IPCameraHTTP::EndClient(EndReason reason) {
  EndReason none = EndReason::kNone;
  // Only the first reason is kept. A later call still logs and requests the stop, but does not
  // overwrite the reason; for example, kSendFailed stored during OpenConnection survives Run's
  // kConnectFailed.
  endReason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
  DebugLog("IPCameraHTTP %s:%u: %s", host_.c_str(), port_, EndReasonText(reason));
  thread_.RequestStop();
}

void IPCameraHTTP::Run() {
  while (thread_.Running()) {
    SetState(ConnectionState::kAwaitingResponse);
    if (!OpenConnection()) {
      exchange_.Close();
      EndClient(EndReason::kConnectFailed);
      break;
    }
    const Outcome outcome = Serve();
    exchange_.Close();
    // kReconnect loops back to a fresh connection while the thread still runs.
    if (outcome == Outcome::kEnd) break;
  }
}

bool IPCameraHTTP::OpenConnection() {
  // This counts every connection attempt, including the reconnect for an authentication retry.
  connections_.fetch_add(1, std::memory_order_relaxed);
  reader_.Reset();
  // The idle time counts from each new connection, and the handshake flag is cleared so it is
  // noted again for this connection.
  lastReceiveTick_ = platform::TickCount();
  handshakeNoted_ = false;
  std::optional<TlsOptions> tls;
  if (tls_) tls = TlsOptions{host_, settings_.tlsAcceptUntrusted};
  // The request waits for the connection.
  return exchange_.Open(host_, port_, tls) && SendRequest();
}

bool IPCameraHTTP::EndedByTls() {
  if (!exchange_.TlsFailed()) return false;
  // The TLS failure text goes to the log before the generic end reason.
  DebugLog("IPCameraHTTP %s:%u: %s", host_.c_str(), port_, exchange_.TlsFailure().c_str());
  EndClient(exchange_.TlsCertificateRefused() ? EndReason::kCertificateRefused : EndReason::kConnectFailed);
  return true;
}

void IPCameraHTTP::NoteHandshakeDone() {
  if (handshakeNoted_ || !exchange_.TlsHandshakeDone()) return;
  handshakeNoted_ = true;
  // The idle clock restarts once the handshake completes, because the handshake itself may have
  // waited a long time.
  lastReceiveTick_ = platform::TickCount();
}

bool IPCameraHTTP::SendRequest() {
  // OnSendFailed runs only when Send returns false.
  return exchange_.Send(StreamGetRequest(path_, hostHeader_, exchange_.Auth().Line("GET", path_))) ||
         OnSendFailed();
}

// False when the client ends; a failed send of the retried request instead
// ends only this connection (the next one carries the credentials).
bool IPCameraHTTP::OnSendFailed() {
  // A TLS failure is checked first, so that it is reported as a connect or certificate failure
  // rather than as a failed send.
  if (EndedByTls()) return false;
  if (State() == ConnectionState::kAuthRetryPending) {
    SetState(ConnectionState::kRetrySendFailed);
    return true;
  }
  EndClient(EndReason::kSendFailed);
  return false;
}

IPCameraHTTP::Outcome IPCameraHTTP::Serve() {
  platform::Waitable* waitables[] = {&exchange_.Event(), &wake_};
  // Index 0 of waitables is the exchange's event, so only a result of 0 means socket activity. The
  // loop also leaves when a retry's send failed, which yields kReconnect below.
  while (thread_.Running() && State() != ConnectionState::kRetrySendFailed) {
    const int signalled = platform::WaitForAny(waitables, kWaitMs);
    if (signalled != 0) {
      // A time-out, or Stop's wake-up: look at the flag and the idle time.
      if (idleLimitMs_ != 0 && platform::TickExpired(platform::TickCount(), lastReceiveTick_, idleLimitMs_)) {
        EndClient(EndReason::kIdle);
        return Outcome::kEnd;
      }
      continue;
    }
    switch (exchange_.Service()) {
      case HttpExchange::Outcome::kOpen:
        NoteHandshakeDone();
        break;
      case HttpExchange::Outcome::kConnectFailed:
        EndClient(EndReason::kConnectFailed);
        return Outcome::kEnd;
      case HttpExchange::Outcome::kSendFailed:
        if (!OnSendFailed()) return Outcome::kEnd;
        break;
      case HttpExchange::Outcome::kTlsFailed:
        EndedByTls();
        return Outcome::kEnd;
      case HttpExchange::Outcome::kStopped:
        return Outcome::kEnd;  // the reader ended the client
      case HttpExchange::Outcome::kClosed:
        // A close that follows bytes which already ended the client (for example a refused status)
        // keeps that reason rather than kClosedByCamera.
        if (!thread_.Running()) return Outcome::kEnd;  // what came before the close ended it
        if (State() == ConnectionState::kAuthRetryPending) {
          // The camera closed after its 401: reconnect at once, with credentials.
          SetState(ConnectionState::kAwaitingResponse);
          return Outcome::kReconnect;
        }
        EndClient(EndReason::kClosedByCamera);
        return Outcome::kEnd;
    }
  }
  // The loop is left either by kRetrySendFailed, which reconnects while running, or by a stop,
  // which ends the client.
  return thread_.Running() ? Outcome::kReconnect : Outcome::kEnd;
}

bool IPCameraHTTP::OnBytes(std::span<const uint8_t> bytes) {
  // The idle clock restarts on every read. The byte counter includes heads and chunk framing, not
  // only picture bytes.
  lastReceiveTick_ = platform::TickCount();
  receivedBytes_.fetch_add(static_cast<uint32_t>(bytes.size()), std::memory_order_relaxed);
  // Append fails when the unparsed input would exceed the reader's pending limit.
  if (!reader_.Append(bytes)) {
    EndClient(EndReason::kBadResponse);
    return false;
  }
  return HandleEvents();
}

bool IPCameraHTTP::HandleEvents() {
  // All events are drained until kNeedMore, so one read can deliver several pictures, or a head
  // followed by pictures.
  for (;;) {
    const MjpegStreamReader::Event event = reader_.Next();
    switch (event.kind) {
      case MjpegStreamReader::EventKind::kNeedMore:
        return true;
      case MjpegStreamReader::EventKind::kResponse:
        if (!OnResponse()) return false;
        break;
      case MjpegStreamReader::EventKind::kPicture:
        OnPicture(event.picture);
        break;
      case MjpegStreamReader::EventKind::kPartDropped: {
        // A corrupt picture is skipped; the stream goes on. A camera that
        // sends nothing but such parts is logged now and then, not per part.
        const int32_t dropped = droppedParts_.fetch_add(1, std::memory_order_relaxed) + 1;
        droppedPartLog_("IPCameraHTTP: part dropped (reason %d, %d so far)", static_cast<int>(event.dropReason),
                        static_cast<int>(dropped));
        break;
      }
      case MjpegStreamReader::EventKind::kEnd:
        EndClient(EndReason::kClosedByCamera);
        return false;
      case MjpegStreamReader::EventKind::kError:
        DebugLog("IPCameraHTTP: unreadable response (%d)", static_cast<int>(event.error));
        EndClient(EndReason::kBadResponse);
        return false;
    }
  }
}

bool IPCameraHTTP::OnResponse() {
  const ResponseHead& head = reader_.Head();
  // The status is stored before the authentication step, so LastStatus also shows a 401 that is
  // being answered.
  lastStatus_.store(head.statusCode, std::memory_order_relaxed);
  if (exchange_.Auth().Take(head) == HttpAuthStep::Verdict::kResend) {
    // Answered on this connection at once; if the camera closes instead, the
    // next connection carries the answer.
    SetState(ConnectionState::kAuthRetryPending);
    // The resent request goes out on the same connection; the reader skips the 401's body before
    // reading the next head.
    return SendRequest();
  }
  // Any 2xx status is accepted as the stream.
  if (head.statusCode >= 200 && head.statusCode < 300) {
    SetState(ConnectionState::kStreaming);
    return true;
  }
  // Nothing more will be asked on this connection: waiting for the camera to
  // close it would only keep a dead connection open.
  DebugLog("IPCameraHTTP: status %d", static_cast<int>(head.statusCode));
  EndClient(EndReason::kRefused);
  return false;
}

void IPCameraHTTP::OnPicture(std::span<const uint8_t> picture) {
  if (!newest_.Store(picture)) return;  // no memory for it: the previous picture stays
  // The sink receives only pictures the newest-picture store accepted, and only while it records.
  if (sink_ != nullptr && sink_->IsRecording()) sink_->AddVideoFrame(picture);
}

}  // namespace velo
