#pragma once
// The process's heap as the system sees it.
//
// Threads: any.

namespace velo::platform {

// Gives the free pages the C allocator holds back to the system. Every
// thread allocates from one of several arenas; threads that come and go
// (a camera session's) leave free but resident pages scattered over them,
// which only this returns. Costs a walk over the arenas: for after a large
// release, not for a loop.
void ReturnFreeHeap();

}  // namespace velo::platform
