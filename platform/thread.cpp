/*
 * Starts and stops a worker on a std::thread, setting the running flag before the body can run and
 * clearing it before any join.
 */
#include "platform/thread.h"

#include <system_error>

#include "platform/sync.h"

namespace velo::platform {

Thread::~Thread() { Stop(); }

bool Thread::Start(std::function<void()> body, const std::string& name) {
  if (thread_.joinable()) return false;
  // The flag is set before the thread exists, so a body that loops on Running() never sees it
  // false at its start.
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([body = std::move(body), name] {
      if (!name.empty()) NameCurrentThread(name);
      body();
    });
  } catch (const std::system_error&) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void Thread::Stop(Event* wake) {
  RequestStop();
  if (wake != nullptr) wake->Set();
  if (!thread_.joinable()) return;
  // A thread cannot join itself (std::thread::join throws), so the worker detaches its own thread
  // and finishes alone.
  if (IsCurrent()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace velo::platform
