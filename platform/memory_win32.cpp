#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace velo::platform {

// The C run-time's heap hands its free blocks back, then the process heap
// under it decommits what is free.
void ReturnFreeHeap() {
  ::_heapmin();
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace velo::platform
