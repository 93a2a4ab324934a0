#include "net/http/http_cmd_handler.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "common/debug_log.h"
#include "net/http/request_text.h"
#include "platform/clock.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

namespace {

// After the camera closes, what it sent before is still read, up to this many
// receive chunks (the reader's own limit ends a longer response first).
constexpr int kMaxDrainRounds = 80;

}  // namespace

IPCamera_Http_Cmd_Handler::IPCamera_Http_Cmd_Handler(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&platform::TickCount)) {}

IPCamera_Http_Cmd_Handler::~IPCamera_Http_Cmd_Handler() { thread_.Stop(&wake_); }

bool IPCamera_Http_Cmd_Handler::SendRequest(const CommandRequest& request) {
  bool started;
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
  authAttempts_ = 1;
  reader_.Reset();
  if (connected_ && !current_.SameTarget(connectedTarget_)) CloseConnection();
  if (!connected_) {
    // A new target answers its own challenge.
    authActive_ = false;
    auth_ = HttpAuth();
    return true;
  }
  reusedConnection_ = true;
  PrepareRequest();
  if (canSend_ && !SendPending()) CloseConnection();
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
  request_.clear();
  requestSent_ = 0;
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
    if (!connected_) {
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
  if (!connected_) {
    wake_.Wait(platform::kInfinite);
    return;
  }
  // An idle connection stays open for the next request; the camera closing
  // it (or sending what nobody asked for) ends it.
  platform::Waitable* waitables[] = {&wake_, &socketEvent_};
  if (platform::WaitForAny(waitables, platform::kInfinite) != 1) return;
  const platform::NetworkEvents events = socketEvent_.Enumerate();
  if (events.Has(kFdWrite)) canSend_ = true;
  if (events.Has(kFdRead) || events.Has(kFdClose) || (events.Has(kFdConnect) && events.connectError != 0)) {
    CloseConnection();
  }
}

bool IPCamera_Http_Cmd_Handler::Open() {
  connected_ = true;
  reusedConnection_ = false;
  canSend_ = false;
  connectedTarget_ = current_;
  reader_.Reset();
  PrepareRequest();
  if (socket_.Create(AF_INET, SOCK_STREAM, 0) != 0) return false;
  if (current_.tls && socket_.StartTls({current_.host, current_.tlsAcceptUntrusted}) != 0) return false;
  if (socket_.Select(socketEvent_, kFdRead | kFdWrite | kFdConnect | kFdClose) != 0) return false;
  // Non-blocking: the outcome arrives as kFdConnect, the request goes out on
  // the first kFdWrite.
  return socket_.ConnectByName(current_.host, current_.port) == 0;
}

void IPCamera_Http_Cmd_Handler::CloseConnection() {
  if (socket_.IsOpen()) {
    socket_.Shutdown(SHUT_RDWR);
    socket_.Close();
  }
  connected_ = false;
  canSend_ = false;
}

void IPCamera_Http_Cmd_Handler::PrepareRequest() {
  const std::string path = RequestPath(current_.path);
  std::string authLine;
  if (authActive_) {
    auth_.SetUri(path);
    authLine = auth_.BuildHeader("GET");
  }
  request_ = CommandRequestText(current_.host, current_.port, path, authLine);
  requestSent_ = 0;
}

bool IPCamera_Http_Cmd_Handler::SendPending() {
  while (requestSent_ < request_.size()) {
    const int n = socket_.Send(request_.data() + requestSent_, static_cast<int>(request_.size() - requestSent_));
    if (n < 0) {
      const int error = platform::LastSocketError();
      // The rest goes out on the next kFdWrite.
      return error == EAGAIN || error == EWOULDBLOCK;
    }
    if (n == 0) return false;
    requestSent_ += static_cast<size_t>(n);
  }
  return true;
}

void IPCamera_Http_Cmd_Handler::ServeOnce() {
  platform::Waitable* waitables[] = {&socketEvent_};
  if (platform::WaitForAny(waitables, kWaitMs) != 0) return;  // the budget is looked at by Run
  const platform::NetworkEvents events = socketEvent_.Enumerate();
  if (events.Has(kFdConnect) && events.connectError != 0) {
    CloseConnection();
    PauseBeforeRetry();
    return;
  }
  if (events.Has(kFdWrite)) {
    canSend_ = true;
    if (!SendPending()) {
      if (!DroppedForTls()) CloseConnection();
      return;
    }
  }
  if (events.Has(kFdRead) && !Receive(false)) return;
  if (DroppedForTls()) return;
  if (events.Has(kFdClose)) {
    if (!Receive(true)) return;
    const bool stale = reusedConnection_ && !reader_.Received();
    CloseConnection();
    // A kept connection the camera had already given up is expected: send
    // again at once. A new connection closed without an answer waits first.
    if (CurrentActive() && !stale) PauseBeforeRetry();
  }
}

bool IPCamera_Http_Cmd_Handler::DroppedForTls() {
  if (!socket_.TlsFailed()) return false;
  failureLog_("http-cmd %s:%u: %s", current_.host.c_str(), current_.port, socket_.TlsFailure().c_str());
  CloseConnection();
  PauseBeforeRetry();
  return true;
}

bool IPCamera_Http_Cmd_Handler::Receive(bool closed) {
  CommandResponseReader::Result result = CommandResponseReader::Result::kNeedMore;
  const int rounds = closed ? kMaxDrainRounds : 1;
  for (int round = 0; round < rounds && result == CommandResponseReader::Result::kNeedMore; ++round) {
    receive_.Clear();
    if (!socket_.ReceiveAppend(receive_, kReceiveChunk)) break;
    result = reader_.Append(receive_.View());
  }
  if (closed && result == CommandResponseReader::Result::kNeedMore) result = reader_.Close();
  switch (result) {
    case CommandResponseReader::Result::kNeedMore:
      return true;
    case CommandResponseReader::Result::kError:
      failureLog_("http-cmd %s:%u: unreadable or too long response", current_.host.c_str(), current_.port);
      CloseConnection();
      Finish(kStatusBadResponse, {});
      return false;
    case CommandResponseReader::Result::kDone:
      break;
  }
  const ResponseHead& head = reader_.Head();
  bool again = false;
  if (head.statusCode == 401 && authAttempts_ == 1 && !current_.user.empty()) {
    // The one retry of this request, with a fresh challenge.
    authAttempts_ = 2;
    authActive_ = true;
    auth_ = HttpAuth();
    auth_.ParseChallenges(head.challenges);
    auth_.SetCredentials(current_.user, current_.password);
    again = true;
  } else if (head.statusCode == 401 && authActive_) {
    // A stale nonce is no wrong password: sent again with the new one.
    again = auth_.TakeStaleChallenge(head.challenges);
  }
  if (again) {
    reader_.Reset();
    PrepareRequest();
    if (!closed && canSend_ && !SendPending()) {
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
