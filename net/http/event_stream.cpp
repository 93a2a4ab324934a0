#include "net/http/event_stream.h"

#include <sys/socket.h>


#include "common/debug_log.h"
#include "common/limits.h"
#include "net/http/request_text.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

namespace {

using limits::kMaxDrainRounds;

}  // namespace

EventStreamClient::EventStreamClient(std::string host, std::string path, const ConnectionSettings& settings,
                                     EventStreamSink& sink)
    : host_(std::move(host)),
      path_(path.empty() ? std::string() : RequestPath(path)),
      settings_(settings),
      sink_(sink) {
  reader_.ReadTextParts(kMaxPartBytes);
}

EventStreamClient::~EventStreamClient() { Stop(); }

bool EventStreamClient::Start() {
  if (thread_.Running()) return false;
  thread_.Stop();  // joins a worker that ended by itself
  tls_ = settings_.useHttps && !TokenMode();
  httpPort_ = tls_ ? settings_.httpsPort : settings_.httpPort;
  hostHeader_ = HeaderSafe(host_);
  if (httpPort_ != (tls_ ? 443 : 80)) hostHeader_ += ":" + std::to_string(httpPort_);
  user_ = HeaderSafe(settings_.user);
  password_ = HeaderSafe(settings_.password);
  authAttempts_ = 1;
  authActive_ = false;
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
      CloseConnection();
      if (TokenMode()) {
        DebugLog("EventStreamClient %s:%u: no connection", host_.c_str(), static_cast<unsigned>(kTokenPort));
        thread_.RequestStop();
        break;
      }
      Pause(kRetryPauseMs);
      continue;
    }
    Serve();
    CloseConnection();
    // The answer to a 401 goes out at once on a new connection; anything
    // else waits a little, so that a camera that closes every connection at
    // once is not hammered.
    if (State() != ConnectionState::kAwaitingResponse) {
      // A new connection may answer one challenge again: a Digest nonce
      // goes stale while a stream runs.
      authAttempts_ = 1;
      Pause(kRetryPauseMs);
    }
  }
}

bool EventStreamClient::OpenConnection() {
  connections_.fetch_add(1, std::memory_order_relaxed);
  reader_.Reset();
  tokenText_.clear();
  PrepareRequest();
  if (socket_.Create(AF_INET, SOCK_STREAM, 0) != 0) return false;
  if (tls_ && socket_.StartTls({host_, settings_.tlsAcceptUntrusted}) != 0) return false;
  if (socket_.Select(socketEvent_, kFdRead | kFdWrite | kFdConnect | kFdClose) != 0) return false;
  return socket_.ConnectByName(host_, TokenMode() ? kTokenPort : httpPort_) == 0;
}

void EventStreamClient::CloseConnection() {
  socket_.Shutdown(SHUT_RDWR);
  socket_.Close();
}

void EventStreamClient::PrepareRequest() {
  request_.clear();
  requestSent_ = 0;
  if (TokenMode()) return;
  request_ = StreamGetRequest(path_, hostHeader_, authActive_ ? auth_.BuildHeader("GET") : std::string());
}

bool EventStreamClient::SendPending() {
  // What is left goes out on the next kFdWrite.
  return socket_.SendRemaining(request_, requestSent_);
}

void EventStreamClient::OnSendFailed() {
  if (State() == ConnectionState::kAuthRetryPending) {
    SetState(ConnectionState::kFinished);
    return;
  }
  DebugLog("EventStreamClient %s: the request could not be sent", host_.c_str());
  thread_.RequestStop();
}

void EventStreamClient::Serve() {
  platform::Waitable* waitables[] = {&socketEvent_, &wake_};
  while (thread_.Running() && State() != ConnectionState::kFinished) {
    if (platform::WaitForAny(waitables, kWaitMs) != 0) continue;
    const platform::NetworkEvents events = socketEvent_.Enumerate();
    if (events.Has(kFdConnect) && events.connectError != 0) {
      if (TokenMode()) thread_.RequestStop();
      SetState(ConnectionState::kFinished);
      return;
    }
    if (events.Has(kFdWrite) && !SendPending() && !socket_.TlsFailed()) OnSendFailed();
    if (events.Has(kFdRead) && !ReceiveAndParse(false)) {
      SetState(ConnectionState::kFinished);
      return;
    }
    if (socket_.TlsFailed()) {
      // As a connection that cannot be made: logged, and tried again later.
      refusalLog_("EventStreamClient %s:%u: %s", host_.c_str(), static_cast<unsigned>(httpPort_),
                  socket_.TlsFailure().c_str());
      SetState(ConnectionState::kFinished);
      return;
    }
    if (events.Has(kFdClose)) {
      ReceiveAndParse(true);
      SetState(State() == ConnectionState::kAuthRetryPending ? ConnectionState::kAwaitingResponse
                                                              : ConnectionState::kFinished);
      return;
    }
  }
}

bool EventStreamClient::ReceiveAndParse(bool drain) {
  const int rounds = drain ? kMaxDrainRounds : 1;
  for (int round = 0; round < rounds; ++round) {
    receive_.Clear();
    if (!socket_.ReceiveAppend(receive_, kReceiveChunk)) break;
    if (TokenMode()) {
      ParseTokens();
    } else if (!reader_.Append(receive_.View()) || !ParseHttp()) {
      return false;
    }
  }
  return true;
}

void EventStreamClient::ParseTokens() {
  tokenText_.append(reinterpret_cast<const char*>(receive_.Data()), static_cast<size_t>(receive_.Length()));
  const MotionTokenScan scan = ScanMotionTokens(tokenText_);
  if (!scan.tokens.empty()) sink_.OnMotionTokens(scan.tokens);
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
        return false;
    }
  }
}

void EventStreamClient::OnResponse() {
  const ResponseHead& head = reader_.Head();
  if (head.statusCode >= 200 && head.statusCode < 300) {
    auth_.Accepted();
    SetState(ConnectionState::kStreaming);
    return;
  }
  if (head.statusCode == 401 && authAttempts_ == 1 && !user_.empty()) {
    SetState(ConnectionState::kAuthRetryPending);
    authAttempts_ = 2;
    authActive_ = true;
    auth_.ParseChallenges(head.challenges);
    auth_.SetUri(path_);
    auth_.SetCredentials(user_, password_);
    PrepareRequest();
    if (!SendPending()) OnSendFailed();
    return;
  }
  if (head.statusCode == 401 && authActive_ && auth_.TakeStaleChallenge(head.challenges)) {
    // A stale nonce, not a wrong password: the same request with the new one.
    SetState(ConnectionState::kAuthRetryPending);
    PrepareRequest();
    if (!SendPending()) OnSendFailed();
    return;
  }
  // A refusal: the connection stays silent until the camera closes it.
  refusalLog_("EventStreamClient %s%s: status %d", host_.c_str(), path_.c_str(), static_cast<int>(head.statusCode));
}

}  // namespace velo
