#include "media/ffmpeg_lock.h"

#include <mutex>

namespace velo::media {

namespace {
// Process-wide by nature: every control in the process and every codec
// context share it, as they would share the fisheye library's.
std::mutex& ProcessCodecMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

extern "C" int ProcessFFmpegLock(int acquire) {
  if (acquire != 0) {
    ProcessCodecMutex().lock();
  } else {
    ProcessCodecMutex().unlock();
  }
  return 0;
}

}  // namespace velo::media
