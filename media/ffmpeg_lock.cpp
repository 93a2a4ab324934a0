#include "media/ffmpeg_lock.h"

#include "common/lock.h"

namespace velo::media {

namespace {
// Process-wide by nature: every control in the process and every codec
// context share it, as they would share the fisheye library's.
CLFXCriticalSection& ProcessCodecLock() {
  static CLFXCriticalSection lock;
  return lock;
}
}  // namespace

// Taken in one call and released in another, as the exported lock is: the
// analysis follows it through FFmpegLock's annotations instead.
extern "C" int ProcessFFmpegLock(int acquire) VELO_NO_THREAD_SAFETY_ANALYSIS {
  if (acquire != 0) {
    ProcessCodecLock().Enter();
  } else {
    ProcessCodecLock().Leave();
  }
  return 0;
}

}  // namespace velo::media
