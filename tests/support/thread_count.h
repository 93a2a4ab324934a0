#pragma once
// How many threads this process has now, as the system counts them (the
// run-time's and the system's own threads included): a test compares counts
// taken at two moments to find threads left behind.

#include <cstddef>

namespace velo::test {

size_t ThreadCount();

}  // namespace velo::test
