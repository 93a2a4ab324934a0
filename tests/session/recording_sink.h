#pragma once
// A recorder for the depacketizer tests: keeps every frame it is given. The
// decode threads call it, the test reads it, so it locks.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "common/frame_sink.h"

namespace velo::test {

class RecordingSink : public VideoFrameSink {
 public:
  bool IsRecording() override { return true; }
  void AddVideoFrame(std::span<const uint8_t> frame) override {
    std::lock_guard<std::mutex> hold(mutex_);
    frames_.emplace_back(frame.begin(), frame.end());
  }
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace velo::test
