#pragma once
// IPCamera_Http_Cmd_Handler: one-shot HTTP GET requests to a camera's CGI (the
// page's own through SendHttpRequest, and the PTZ commands), with the status
// code and the whole response of the last one kept for the page.
//
// One worker thread, started by the first request, sleeps while there is
// nothing to do. It keeps its connection for the next request to the same
// target (host, port, user name and password) and remakes it when the target
// changes or the camera closes it. A 401 is answered once per request with
// the request's credentials; a second 401 ends the request with status 401.
//
// Interim answers (100 Continue and the like) are passed over by the
// response reader, so the page sees the final status and the next answer on
// a kept connection is the next request's; a 101 (an upgrade nobody asked
// for) ends the request with status 101 and the connection with it.
//
// Every request has a time budget. When it runs out before a response is
// complete (the camera is unreachable, silent, or never ends its answer), the
// request ends with kStatusTimedOut and the connection is dropped, so that a
// late answer cannot be taken for the next request's.
//
// A request marked tls goes over TLS (SocketEndpoint::StartTls) to its port;
// TLS is part of the target, so a kept connection is never shared between
// HTTPS and HTTP.
//
// Request states: waiting (the newest one replaces an older waiting one) ->
// current (the worker sends it, connecting first when needed) -> finished
// (status and response stored). Connection states: none -> connecting ->
// open -> none.
//
// Threads: SendRequest, Status, Response and Busy on any thread (the UI
// thread in this system); the worker owns the exchange (the socket and the
// authentication state) and the reader. The waiting request, the status and
// the response are shared under requestLock_.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/debug_log.h"
#include "common/lock.h"
#include "net/http/command_request.h"
#include "net/http/command_response.h"
#include "net/http/http_exchange.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

namespace velo {

class IPCamera_Http_Cmd_Handler final : public HttpCommandSender {
 public:
  // Status values of our own beside the camera's status codes.
  static constexpr int32_t kStatusPending = 0;
  static constexpr int32_t kStatusNoResponse = -1;   // the worker ended before any response
  static constexpr int32_t kStatusTimedOut = -2;     // the time budget ran out first
  static constexpr int32_t kStatusBadResponse = -3;  // unreadable, or longer than the reader's limit

  // A request given no budget (0 or less) gets this one.
  static constexpr int32_t kDefaultBudgetMs = 10000;
  // The worker's wait, and the pause before connecting again after a failure.
  static constexpr uint32_t kWaitMs = 40;
  static constexpr uint32_t kReconnectPauseMs = 300;
  static constexpr int32_t kReceiveChunk = 16 * 1024;

  using Clock = std::function<uint32_t()>;
  explicit IPCamera_Http_Cmd_Handler(Clock clock = {});
  ~IPCamera_Http_Cmd_Handler() override;
  IPCamera_Http_Cmd_Handler(const IPCamera_Http_Cmd_Handler&) = delete;
  IPCamera_Http_Cmd_Handler& operator=(const IPCamera_Http_Cmd_Handler&) = delete;

  bool SendRequest(const CommandRequest& request) override;
  bool Busy() const override;
  std::string Response() const override;
  // The last finished request's status, or kStatusPending while one is
  // waiting or in flight.
  int32_t Status() const;

 private:
  void Run();
  // Makes the waiting request current; false when none waits.
  bool TakeNext();
  void Finish(int32_t status, std::string response);
  bool CurrentActive() const;
  // Sleeps until a request comes, watching a kept connection meanwhile.
  void WaitIdle();
  bool Open();
  void CloseConnection();
  // One bounded wait on the connection and what its events ask for.
  void ServeOnce();
  // The exchange's reader: false once the response is complete or unreadable.
  bool OnBytes(std::span<const uint8_t> bytes);
  // Acts on the complete (or unreadable) response in reader_; `closed` when
  // the camera has closed the connection. False when the connection ended.
  bool OnAnswer(bool closed);
  // The camera closed the connection: what it sent before is weighed, and
  // the request (if still current) goes out again on a new one.
  void OnClosed();
  // A failed TLS handshake (a refused certificate among others) is handled
  // as a failed connect: logged, dropped, retried after the pause until the
  // budget runs out; never sent in plain text.
  void DropForTls();
  // The current request goes out on the connection (or waits for it to come
  // up); false when the send failed.
  bool SendCurrent();
  bool BudgetSpent() const;
  void PauseBeforeRetry();

  Clock clock_;
  platform::Thread thread_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};

  mutable CLFXCriticalSection requestLock_;
  CommandRequest waiting_ VELO_GUARDED_BY(requestLock_);
  bool hasWaiting_ VELO_GUARDED_BY(requestLock_) = false;
  bool hasCurrent_ VELO_GUARDED_BY(requestLock_) = false;
  int32_t lastStatus_ VELO_GUARDED_BY(requestLock_) = 0;
  bool statusSet_ VELO_GUARDED_BY(requestLock_) = false;
  std::string lastResponse_ VELO_GUARDED_BY(requestLock_);

  // Worker-owned.
  CommandRequest current_;
  uint32_t startTick_ = 0;
  // Open while there is a connection to connectedTarget_ (current_'s target
  // while a request is current).
  HttpExchange exchange_{kReceiveChunk, [this](std::span<const uint8_t> bytes) { return OnBytes(bytes); }};
  CommandRequest connectedTarget_;
  CommandResponseReader reader_;
  CommandResponseReader::Result result_ = CommandResponseReader::Result::kNeedMore;  // the reader's last
  bool reusedConnection_ = false;  // kept from an earlier request
  // A failed request (no answer in time, a refused certificate, an
  // unreadable answer) can come once per page call, in a loop: its lines are
  // collapsed.
  CollapsedDebugLog failureLog_;
};

}  // namespace velo
