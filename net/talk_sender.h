#pragma once
// Where talk-back packets go: the camera, over RTP/UDP or in the body of a
// long HTTP POST. The talk-back thread drives one sender through a stream:
// Open at start, BeginStream whenever the audio format (re)starts, Send for
// every packet, Service at every turn of its loop (connections progress and
// queued bytes leave there), Close at stop.
//
// Threads: a sender is owned and called by one talk-back thread only. No
// call blocks for longer than a bounded connect wait; a camera that does
// not take the bytes costs dropped packets, never a blocked caller.

#include <cstdint>
#include <span>

namespace velo {

class TalkSender {
 public:
  virtual ~TalkSender() = default;
  virtual void Open(uint32_t now) = 0;
  virtual void Close() = 0;
  virtual void BeginStream(int32_t format) = 0;
  virtual void Send(std::span<const uint8_t> packet, uint32_t timestampStep, uint32_t now) = 0;
  virtual void Service(uint32_t now) = 0;
};

}  // namespace velo
