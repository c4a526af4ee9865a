#pragma once
// A very large call (tens of MiB of JSON) leaves the allocator holding its peak: the
// freed blocks stay in the process's heaps, where nothing else of this program will
// reuse most of them. After such a call the freed memory goes back to the system.
#include <cstddef>

namespace orvik::bridge {

// Calls at least this large are followed by a release.
inline constexpr std::size_t kReleaseHeapAfterBytes = std::size_t{8} * 1024 * 1024;

// Schedules one release of freed heap memory on the main loop, shortly after now (when the
// call's payload and answer are gone). Several large calls in a row share one release.
void release_heap_after_call(std::size_t call_bytes);

}  // namespace orvik::bridge
