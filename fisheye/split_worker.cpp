/*
 * Splits a job between the calling thread, which runs half 0, and a helper thread started on first
 * use, which runs half 1. Run publishes the job in job_ under mutex_ and signals wake_. Loop runs
 * the job without the lock, then clears job_ and signals done_, which is what Run waits for.
 */
#include "fisheye/split_worker.h"

#include <system_error>

namespace velo::fisheye {

SplitWorker::~SplitWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (helper_.joinable()) helper_.join();
}

bool SplitWorker::StartHelper() {
  if (helper_.joinable()) return true;
  if (failed_) return false;
  try {
    helper_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    failed_ = true;  // no thread to be had: the caller does all the work
  }
  return !failed_;
}

void SplitWorker::Run(const std::function<void(int)>& half) {
  if (!StartHelper()) {
    half(0);
    half(1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &half;
  }
  wake_.notify_one();
  half(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return job_ == nullptr; });
}

void SplitWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
    if (job_ != nullptr) {
      const std::function<void(int)>* job = job_;
      lock.unlock();
      (*job)(1);
      lock.lock();
      job_ = nullptr;
      done_.notify_one();
    }
    // Checked only after any job is finished, so a stop never cuts off a half that is already
    // running.
    if (stop_) return;
  }
}

}  // namespace velo::fisheye
