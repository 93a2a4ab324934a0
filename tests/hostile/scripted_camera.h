#pragma once
// A camera that misbehaves on purpose: a TCP listener on loopback whose every
// accepted connection runs a script (what to answer, how fast, what to leave
// out). It records what the client did: its connections, the request heads it
// sent and when it closed each connection.
//
// Every wait is bounded: a script's sends and reads give up when the camera
// stops, and the number of connections served is capped.
//
// Threads: the owner constructs and destroys the camera and reads Log() from
// any thread; the listener has one thread, every served connection its own
// (a script runs on that connection's thread only).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velo::test {

// What one connection saw, as the camera recorded it.
struct ConnectionRecord {
  std::vector<std::string> heads;  // the request heads the client sent, in order
  double closedAfter = -1;         // seconds from the camera's start to the client's close; -1 while open
  int64_t closedAtMs = -1;         // the wall clock at the close, in ms since 1970 (as a page's Date.now())
  size_t bytesSent = 0;            // what the camera got out to the client
};

class CameraConnection {
 public:
  CameraConnection(int fd, std::chrono::steady_clock::time_point start, const std::atomic<bool>& stopping,
                   std::mutex& lock, ConnectionRecord& record);
  ~CameraConnection();
  CameraConnection(const CameraConnection&) = delete;
  CameraConnection& operator=(const CameraConnection&) = delete;

  // The next request head (up to and including the blank line; at most
  // 64 KiB), within `ms`; empty when none came or the client went.
  std::string ReadHead(int ms);
  // `count` body bytes that follow a head (fewer when the client stops).
  std::string ReadBody(size_t count, int ms);
  // Sends everything; false once the client has gone or the camera stops.
  bool Send(std::string_view bytes);
  // Sends `unit` again and again for `ms`, at most `bytesPerSecond`; false
  // when the client went before the time was up.
  bool Flood(std::string_view unit, int ms, size_t bytesPerSecond);
  // The same with a new unit from `next` each time (numbered packets).
  bool FloodWith(const std::function<std::string()>& next, int ms, size_t bytesPerSecond);
  // Sends `bytes` one at a time, `intervalMs` apart; false when the client went.
  bool Trickle(std::string_view bytes, int intervalMs);
  // Reads and drops what the client sends until it closes (true) or `ms`
  // pass (false); heads seen meanwhile are recorded.
  bool WaitClosed(int ms);
  bool Closed() const { return closed_; }

 private:
  // Waits up to `ms` for a readable socket and reads it into `pending_`.
  void Receive(int ms);
  void MarkClosed();
  void RecordHeads();

  int fd_;
  std::chrono::steady_clock::time_point start_;
  const std::atomic<bool>& stopping_;
  std::mutex& lock_;
  ConnectionRecord& record_;
  std::string pending_;   // received bytes not yet taken by ReadHead/ReadBody
  size_t scanned_ = 0;    // where WaitClosed's search for heads resumes
  bool closed_ = false;
};

// Where a camera listens: by default 127.0.0.1 at a port the system picks;
// a camera with a fixed port (the command channel's 80) listens inside a
// network namespace the test made, where the client runs too.
struct CameraPlace {
  std::string netns;                 // empty: the test's own network
  std::string address = "127.0.0.1";
  uint16_t port = 0;                 // 0: a free one
};

class ScriptedCamera {
 public:
  using Script = std::function<void(CameraConnection&)>;

  // Listens at `place`; connections past `maxConnections` are closed
  // unserved (and still counted). Port() is 0 when it could not listen.
  explicit ScriptedCamera(Script script, size_t maxConnections = 8, const CameraPlace& place = {});
  ~ScriptedCamera();
  ScriptedCamera(const ScriptedCamera&) = delete;
  ScriptedCamera& operator=(const ScriptedCamera&) = delete;

  uint16_t Port() const { return port_; }
  // A copy of what every connection so far recorded.
  std::vector<ConnectionRecord> Log() const;

 private:
  void Listen();
  // Opens the listening socket (in the calling thread's network namespace).
  bool OpenListener(const CameraPlace& place);

  Script script_;
  size_t maxConnections_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<ConnectionRecord>> records_;  // guarded by lock_
  std::vector<std::thread> served_;                          // the listener's thread only
  std::thread listener_thread_;
};

// The header value `name` (matched without regard to case) of a head, or "".
std::string HeaderValue(std::string_view head, std::string_view name);

}  // namespace velo::test
