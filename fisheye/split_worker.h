#pragma once
// Two cores for one job: the caller runs one half while a helper thread runs
// the other. The helper is started on first use and lives as long as the
// worker, so a frame costs one wake-up, not a thread.
//
// Threads: Run is called by one thread at a time (the owning object's lock
// ensures it); the helper only runs the halves it is given.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velo::fisheye {

class SplitWorker {
 public:
  SplitWorker() = default;
  ~SplitWorker();
  SplitWorker(const SplitWorker&) = delete;
  SplitWorker& operator=(const SplitWorker&) = delete;

  // Runs half(1) on the helper and half(0) here, and returns when both are
  // done. Without a helper (it could not be started) both run here.
  void Run(const std::function<void(int half)>& half);

 private:
  void Loop();
  bool StartHelper();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;  // set while the helper has work
  bool stop_ = false;
  bool failed_ = false;
  std::thread helper_;
};

}  // namespace velo::fisheye
