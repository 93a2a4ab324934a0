/*
 * Names threads with pthread_setname_np, cutting names to 15 bytes so they fit with the
 * terminator.
 */
#include "platform/thread.h"

#include <pthread.h>

namespace velo::platform {

void NameCurrentThread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace velo::platform
