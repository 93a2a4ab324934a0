/*
 * Fills the buffer from getrandom in a loop, because one call may return fewer bytes than asked or
 * be interrupted.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace velo::platform {

void CryptoRandom(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();
    }
  }
}

}  // namespace velo::platform
