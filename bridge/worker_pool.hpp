#pragma once
// The pool that runs asynchronous page commands: created on first use with one worker per
// logical processor, alive until the process exits (workers may be waiting on the main
// thread when the loop ends, so the pool is never joined).
#include <functional>

namespace orvik::bridge {

void run_on_worker(std::function<void()> task);

// Number of workers, creating the pool if needed.
unsigned worker_count();

}  // namespace orvik::bridge
