/*
 * Runs EventStreamClient's worker: Start snapshots the port, Host header and credentials on the
 * owner's thread, then Run loops: it connects, lets Serve wait on the exchange's event and the
 * wake event while servicing the exchange, and reconnects. The exchange hands received bytes back
 * through OnBytes. In token mode they pass through ScanMotionTokens; in HTTP mode they go to the
 * multipart reader, whose parts reach the sink. OnResponse and Serve set the atomic connection
 * state, and after Serve returns, Run reads it to choose between reconnecting at once and pausing
 * first.
 */
#include "net/http/event_stream.h"

#include <optional>

#include "common/debug_log.h"
#include "net/http/request_text.h"

namespace velo {

// An empty path stays empty, because TokenMode is decided by path_ being empty.
EventStreamClient::EventStreamClient(std::string host, std::string path, const ConnectionSettings& settings,
                                     EventStreamSink& sink)
    : host_(std::move(host)),
      path_(path.empty() ? std::string() : RequestPath(path)),
      settings_(settings),
      sink_(sink) {
  // Parts larger than kMaxPartBytes are counted as dropped instead of delivered.
  reader_.ReadTextParts(kMaxPartBytes);
}

EventStreamClient::~EventStreamClient() { Stop(); }

bool EventStreamClient::Start() {
  if (thread_.Running()) return false;
  // Running is false here, but a worker that ended on its own must still be joined before a new
  // thread starts.
  thread_.Stop();  // joins a worker that ended by itself
  // The token stream is plain TCP, so TLS applies only in HTTP mode.
  tls_ = settings_.useHttps && !TokenMode();
  httpPort_ = tls_ ? settings_.httpsPort : settings_.httpPort;
  hostHeader_ = HeaderSafe(host_);
  // The Host header omits the scheme's default port: HTTPS on 8443 gives "host:8443", HTTP on 80
  // gives just "host".
  if (httpPort_ != (tls_ ? 443 : 80)) hostHeader_ += ":" + std::to_string(httpPort_);
  user_ = HeaderSafe(settings_.user);
  password_ = HeaderSafe(settings_.password);
  exchange_.Auth().Reset(user_, password_);
  // Resets the state so that a kFinished left over from an earlier run is not read as this run's
  // outcome.
  SetState(ConnectionState::kAwaitingResponse);
  return thread_.Start([this] { Run(); }, "event-stream");
}

void EventStreamClient::Stop() { thread_.Stop(&wake_); }

void EventStreamClient::Pause(uint32_t ms) {
  if (thread_.Running()) wake_.Wait(ms);
}

void EventStreamClient::Run() {
  while (thread_.Running()) {
    SetState(ConnectionState::kAwaitingResponse);
    if (!OpenConnection()) {
      exchange_.Close();
      if (TokenMode()) {
        DebugLog("EventStreamClient %s:%u: no connection", host_.c_str(), static_cast<unsigned>(kTokenPort));
        thread_.RequestStop();
        break;
      }
      Pause(kRetryPauseMs);
      continue;
    }
    Serve();
    exchange_.Close();
    // The answer to a 401 goes out at once on a new connection; anything
    // else waits a little, so that a camera that closes every connection at
    // once is not hammered.
    if (State() != ConnectionState::kAwaitingResponse) {
      // A new connection may answer one challenge again: a Digest nonce
      // goes stale while a stream runs.
      exchange_.Auth().NewAttempt();
      // Reached after a 2xx stream ends, a refusal, or a failure; only kAwaitingResponse, which
      // kClosed restores from kAuthRetryPending, reconnects without the pause.
      Pause(kRetryPauseMs);
    }
  }
}

bool EventStreamClient::OpenConnection() {
  // Counts every attempt, including those that fail to connect.
  connections_.fetch_add(1, std::memory_order_relaxed);
  // Leftover bytes from the previous connection must not join the new stream.
  reader_.Reset();
  tokenText_.clear();
  std::optional<TlsOptions> tls;
  if (tls_) tls = TlsOptions{host_, settings_.tlsAcceptUntrusted};
  if (!exchange_.Open(host_, TokenMode() ? kTokenPort : httpPort_, tls)) return false;
  SendRequest();  // it waits for the connection
  return true;
}

void EventStreamClient::SendRequest() {
  if (TokenMode()) return;
  if (!exchange_.Send(StreamGetRequest(path_, hostHeader_, exchange_.Auth().Line("GET", path_)))) OnSendFailed();
}

void EventStreamClient::OnSendFailed() {
  // If the resend after a 401 cannot go out, the camera has likely closed; finishing this
  // connection lets Run try again. Any other send failure stops the client.
  if (State() == ConnectionState::kAuthRetryPending) {
    SetState(ConnectionState::kFinished);
    return;
  }
  DebugLog("EventStreamClient %s: the request could not be sent", host_.c_str());
  thread_.RequestStop();
}

void EventStreamClient::Serve() {
  platform::Waitable* waitables[] = {&exchange_.Event(), &wake_};
  while (thread_.Running() && State() != ConnectionState::kFinished) {
    // Unless WaitForAny returns 0, the loop only rechecks Running and State, so a stop request is
    // noticed within kWaitMs.
    if (platform::WaitForAny(waitables, kWaitMs) != 0) continue;
    switch (exchange_.Service()) {
      case HttpExchange::Outcome::kOpen:
        break;
      case HttpExchange::Outcome::kConnectFailed:
        if (TokenMode()) thread_.RequestStop();
        SetState(ConnectionState::kFinished);
        return;
      case HttpExchange::Outcome::kSendFailed:
        OnSendFailed();
        break;
      case HttpExchange::Outcome::kTlsFailed:
        // As a connection that cannot be made: logged, and tried again later.
        refusalLog_("EventStreamClient %s:%u: %s", host_.c_str(), static_cast<unsigned>(httpPort_),
                    exchange_.TlsFailure().c_str());
        SetState(ConnectionState::kFinished);
        return;
      case HttpExchange::Outcome::kStopped:
        SetState(ConnectionState::kFinished);
        return;
      case HttpExchange::Outcome::kClosed:
        // A close while an auth resend is pending returns to kAwaitingResponse, which makes Run
        // reconnect at once with the Authorization line.
        SetState(State() == ConnectionState::kAuthRetryPending ? ConnectionState::kAwaitingResponse
                                                                : ConnectionState::kFinished);
        return;
    }
  }
}

bool EventStreamClient::OnBytes(std::span<const uint8_t> bytes) {
  if (TokenMode()) {
    ParseTokens(bytes);
    return true;
  }
  return reader_.Append(bytes) && ParseHttp();
}

void EventStreamClient::ParseTokens(std::span<const uint8_t> bytes) {
  tokenText_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const MotionTokenScan scan = ScanMotionTokens(tokenText_);
  if (!scan.tokens.empty()) sink_.OnMotionTokens(scan.tokens);
  // What stays behind is at most two hexadecimal digits awaiting their "$", so tokenText_ stays
  // small.
  tokenText_.erase(0, scan.consumed);
}

bool EventStreamClient::ParseHttp() {
  for (;;) {
    const MjpegStreamReader::Event event = reader_.Next();
    switch (event.kind) {
      case MjpegStreamReader::EventKind::kNeedMore:
        return true;
      case MjpegStreamReader::EventKind::kResponse:
        OnResponse();
        break;
      case MjpegStreamReader::EventKind::kPicture:
        parts_.fetch_add(1, std::memory_order_relaxed);
        sink_.OnEventPart({reinterpret_cast<const char*>(event.picture.data()), event.picture.size()});
        break;
      case MjpegStreamReader::EventKind::kPartDropped:
        droppedParts_.fetch_add(1, std::memory_order_relaxed);
        break;
      case MjpegStreamReader::EventKind::kEnd:
      case MjpegStreamReader::EventKind::kError:
        // Returning false tells the exchange this connection is done.
        return false;
    }
  }
}

void EventStreamClient::OnResponse() {
  const ResponseHead& head = reader_.Head();
  if (exchange_.Auth().Take(head) == HttpAuthStep::Verdict::kResend) {
    // Answered on this connection at once; if the camera closes instead, the
    // next connection carries the answer.
    SetState(ConnectionState::kAuthRetryPending);
    // The resend travels on the same connection, so the reader's next response is the answer to
    // it.
    SendRequest();
    return;
  }
  if (head.statusCode >= 200 && head.statusCode < 300) {
    SetState(ConnectionState::kStreaming);
    return;
  }
  // A refusal: the connection stays silent until the camera closes it.
  refusalLog_("EventStreamClient %s%s: status %d", host_.c_str(), path_.c_str(), static_cast<int>(head.statusCode));
}

}  // namespace velo
