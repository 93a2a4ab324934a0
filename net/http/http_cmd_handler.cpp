#include "net/http/http_cmd_handler.h"

#include <optional>
#include <utility>

#include "common/debug_log.h"
#include "common/limits.h"
#include "net/http/request_text.h"
#include "platform/clock.h"

namespace velo {

// After the camera closes, what it sent before is still read within the
// exchange's bound; the longest response the reader takes fits it whole.
static_assert(int64_t{limits::kMaxDrainRounds} * IPCamera_Http_Cmd_Handler::kReceiveChunk >=
              int64_t{CommandResponseReader::kMaxResponseBytes});

IPCamera_Http_Cmd_Handler::IPCamera_Http_Cmd_Handler(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&platform::TickCount)) {}

IPCamera_Http_Cmd_Handler::~IPCamera_Http_Cmd_Handler() { thread_.Stop(&wake_); }

bool IPCamera_Http_Cmd_Handler::SendRequest(const CommandRequest& request) {
  bool started = false;
  {
    CLFXAutoLock hold(requestLock_);
    waiting_ = request;
    if (waiting_.budgetMs <= 0) waiting_.budgetMs = kDefaultBudgetMs;
    hasWaiting_ = true;
    started = thread_.Started();
  }
  if (started) {
    wake_.Set();
    return true;
  }
  return thread_.Start([this] { Run(); }, "http-cmd");
}

bool IPCamera_Http_Cmd_Handler::Busy() const {
  CLFXAutoLock hold(requestLock_);
  return hasWaiting_ || hasCurrent_;
}

int32_t IPCamera_Http_Cmd_Handler::Status() const {
  CLFXAutoLock hold(requestLock_);
  return hasWaiting_ || hasCurrent_ ? kStatusPending : lastStatus_;
}

std::string IPCamera_Http_Cmd_Handler::Response() const {
  CLFXAutoLock hold(requestLock_);
  return lastResponse_;
}

bool IPCamera_Http_Cmd_Handler::TakeNext() {
  {
    CLFXAutoLock hold(requestLock_);
    if (!hasWaiting_) return false;
    current_ = std::move(waiting_);
    hasWaiting_ = false;
    hasCurrent_ = true;
  }
  startTick_ = clock_();
  exchange_.Auth().NewAttempt();
  reader_.Reset();
  result_ = CommandResponseReader::Result::kNeedMore;
  if (exchange_.IsOpen() && !current_.SameTarget(connectedTarget_)) CloseConnection();
  if (!exchange_.IsOpen()) {
    // A new target answers its own challenge.
    exchange_.Auth().Reset(current_.user, current_.password);
    return true;
  }
  reusedConnection_ = true;
  if (!SendCurrent()) CloseConnection();
  return true;
}

void IPCamera_Http_Cmd_Handler::Finish(int32_t status, std::string response) {
  {
    CLFXAutoLock hold(requestLock_);
    lastStatus_ = status;
    statusSet_ = true;
    lastResponse_ = std::move(response);
    hasCurrent_ = false;
  }
  reader_.Reset();
  result_ = CommandResponseReader::Result::kNeedMore;
}

bool IPCamera_Http_Cmd_Handler::CurrentActive() const {
  CLFXAutoLock hold(requestLock_);
  return hasCurrent_;
}

bool IPCamera_Http_Cmd_Handler::BudgetSpent() const {
  return platform::TickExpired(clock_(), startTick_, static_cast<uint32_t>(current_.budgetMs));
}

void IPCamera_Http_Cmd_Handler::PauseBeforeRetry() {
  // Stop's wake-up ends the pause early; a new request's wake-up too, which
  // only costs an earlier attempt.
  wake_.Wait(kReconnectPauseMs);
}

void IPCamera_Http_Cmd_Handler::Run() {
  while (thread_.Running()) {
    if (!CurrentActive() && !TakeNext()) {
      WaitIdle();
      continue;
    }
    if (BudgetSpent()) {
      failureLog_("http-cmd %s:%u: no response within %d ms", current_.host.c_str(), current_.port,
                  static_cast<int>(current_.budgetMs));
      CloseConnection();
      Finish(kStatusTimedOut, {});
      continue;
    }
    if (!exchange_.IsOpen()) {
      if (!Open()) {
        CloseConnection();
        PauseBeforeRetry();
      }
      continue;
    }
    ServeOnce();
  }
  CloseConnection();
  CLFXAutoLock hold(requestLock_);
  if (!statusSet_) lastStatus_ = kStatusNoResponse;
}

void IPCamera_Http_Cmd_Handler::WaitIdle() {
  if (!exchange_.IsOpen()) {
    wake_.Wait(platform::kInfinite);
    return;
  }
  // An idle connection stays open for the next request; the camera closing
  // it (or sending what nobody asked for) ends it.
  platform::Waitable* waitables[] = {&wake_, &exchange_.Event()};
  if (platform::WaitForAny(waitables, platform::kInfinite) != 1) return;
  if (!exchange_.KeepIdle()) CloseConnection();
}

bool IPCamera_Http_Cmd_Handler::Open() {
  reusedConnection_ = false;
  connectedTarget_ = current_;
  reader_.Reset();
  result_ = CommandResponseReader::Result::kNeedMore;
  std::optional<TlsOptions> tls;
  if (current_.tls) tls = TlsOptions{current_.host, current_.tlsAcceptUntrusted};
  // The request waits for the connection.
  return exchange_.Open(current_.host, current_.port, tls) && SendCurrent();
}

void IPCamera_Http_Cmd_Handler::CloseConnection() { exchange_.Close(); }

bool IPCamera_Http_Cmd_Handler::SendCurrent() {
  const std::string path = RequestPath(current_.path);
  return exchange_.Send(
      CommandRequestText(current_.host, current_.port, path, exchange_.Auth().Line("GET", path)));
}

void IPCamera_Http_Cmd_Handler::ServeOnce() {
  platform::Waitable* waitables[] = {&exchange_.Event()};
  if (platform::WaitForAny(waitables, kWaitMs) != 0) return;  // the budget is looked at by Run
  switch (exchange_.Service()) {
    case HttpExchange::Outcome::kOpen:
      return;
    case HttpExchange::Outcome::kConnectFailed:
      CloseConnection();
      PauseBeforeRetry();
      return;
    case HttpExchange::Outcome::kSendFailed:
      CloseConnection();
      return;
    case HttpExchange::Outcome::kTlsFailed:
      DropForTls();
      return;
    case HttpExchange::Outcome::kStopped:
      OnAnswer(false);
      return;
    case HttpExchange::Outcome::kClosed:
      OnClosed();
      return;
  }
}

void IPCamera_Http_Cmd_Handler::DropForTls() {
  failureLog_("http-cmd %s:%u: %s", current_.host.c_str(), current_.port, exchange_.TlsFailure().c_str());
  CloseConnection();
  PauseBeforeRetry();
}

bool IPCamera_Http_Cmd_Handler::OnBytes(std::span<const uint8_t> bytes) {
  result_ = reader_.Append(bytes);
  return result_ == CommandResponseReader::Result::kNeedMore;
}

void IPCamera_Http_Cmd_Handler::OnClosed() {
  // A body that runs to the close ends here.
  if (result_ == CommandResponseReader::Result::kNeedMore) result_ = reader_.Close();
  if (result_ != CommandResponseReader::Result::kNeedMore && !OnAnswer(true)) return;
  const bool stale = reusedConnection_ && !reader_.Received();
  CloseConnection();
  // A kept connection the camera had already given up is expected: send
  // again at once. A new connection closed without an answer waits first.
  if (CurrentActive() && !stale) PauseBeforeRetry();
}

bool IPCamera_Http_Cmd_Handler::OnAnswer(bool closed) {
  if (result_ == CommandResponseReader::Result::kError) {
    failureLog_("http-cmd %s:%u: unreadable or too long response", current_.host.c_str(), current_.port);
    CloseConnection();
    Finish(kStatusBadResponse, {});
    return false;
  }
  const ResponseHead& head = reader_.Head();
  if (exchange_.Auth().Take(head) == HttpAuthStep::Verdict::kResend) {
    reader_.Reset();
    result_ = CommandResponseReader::Result::kNeedMore;
    // On a closed connection the next one carries the answer.
    if (!closed && !SendCurrent()) {
      CloseConnection();
      return false;
    }
    return true;
  }
  Finish(head.statusCode, reader_.Text());
  if (head.statusCode == 101) {
    // The camera switched the connection to another protocol nobody asked
    // for: nothing it sends on it can answer the next request.
    CloseConnection();
    return false;
  }
  return true;
}

}  // namespace velo
