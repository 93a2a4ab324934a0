#pragma once
// The face a camera session sees of its transport client, whichever protocol
// carries the stream (the MJPEG client over HTTP, the RTSP client for every
// other playable type; the connection-type table says which): start and stop,
// the byte and loss counters the statistics read, the newest picture the
// window takes, and the counters from which the session tells what became of
// the connection.
//
// Threads: Start, Stop and destruction on the session's owner (the UI
// thread); the counters, Touch, SetAudioPlay and Newest from the window's
// threads (its timer and its render thread); each client runs its own worker
// behind them.

#include <cstdint>

#include "common/newest_picture.h"
#include "net/link_snapshot.h"

namespace velo {

class CameraStreamClient {
 public:
  virtual ~CameraStreamClient() = default;

  // Starts the client's thread; false when none was started (one was
  // started before, or no thread could be made).
  virtual bool Start() = 0;
  // Asks the client to end; its thread is gone at the latest when the client
  // is destroyed.
  virtual void Stop() = 0;

  // Statistics: bytes received since the previous call (read and reset in
  // one step), packets lost so far. A stream without audio or without packet
  // sequence numbers reports 0 for what it lacks.
  virtual int32_t TakeVideoBytes() = 0;
  virtual int32_t TakeAudioBytes() = 0;
  virtual int32_t VideoLost() const = 0;
  virtual int32_t AudioLost() const = 0;

  // The session's sign of life, once a second from the window's timer, for
  // a client that ends itself when it stops coming.
  virtual void Touch() {}
  // Received audio goes to the speaker only while this is on.
  virtual void SetAudioPlay(bool on) { (void)on; }

  // The newest picture, for the window.
  virtual const NewestPicture& Newest() const = 0;
  int32_t PictureCount() const { return Newest().Count(); }

  // The transport's counters as they stand, for the session's outcome.
  virtual LinkSnapshot Snapshot() const = 0;
};

}  // namespace velo
