#pragma once
// A worker thread with a running flag: the shape of every worker of the system.
// Start sets the flag and runs the body; Stop clears the flag, signals the
// worker's wake event when it has one, and waits for the body to return.
//
// Threads: Start, Stop and the destructor are called by the owner's thread;
// Running() is read by the worker (and anyone else).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velo::platform {

class Event;

// Names the calling thread for debuggers and the system's thread lists (at
// most 15 characters are kept, the shortest limit among the systems).
void NameCurrentThread(const std::string& name);

class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs body on a new thread named `name` (see NameCurrentThread).
  // False when a thread is already running or could not be created.
  bool Start(std::function<void()> body, const std::string& name = {});

  // Clears the running flag, sets `wake` when given, and joins. Called from the
  // worker itself, it only clears the flag and lets the thread finish alone.
  void Stop(Event* wake = nullptr);

  // Clears the flag without waiting.
  void RequestStop() { running_.store(false, std::memory_order_release); }

  bool Running() const { return running_.load(std::memory_order_acquire); }
  bool Started() const { return thread_.joinable(); }
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace velo::platform
