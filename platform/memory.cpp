/*
 * Returns the C allocator's free pages to the system, under glibc only.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace velo::platform {

// A zero pad leaves no spare memory at the heap's top.
void ReturnFreeHeap() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace velo::platform
