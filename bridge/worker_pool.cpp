/*
 * Hands tasks to a GLib thread pool that the first call to either public function creates. Each
 * task travels as a heap-allocated function pointer, which run_on_worker allocates and run_task
 * frees.
 */
#include "bridge/worker_pool.hpp"

#include <glib.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "app/log.hpp"

namespace orvik::bridge {
namespace {

// Owns the task from its first line, so it is freed even when it throws. Exceptions end here
// because they must not unwind into GLib's C thread code.
void run_task(gpointer data, gpointer /*pool_data*/) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    try {
        (*task)();
    } catch (const std::exception& e) {
        log::warning("worker task failed: {}", e.what());
    } catch (...) {
        log::warning("worker task failed");
    }
}

struct Pool {
    GThreadPool* pool = nullptr;
    unsigned workers = 0;
};

// The static's initialiser runs once even if several threads make the first call together.
Pool& pool() {
    // Leaked on purpose: see the header.
    static Pool* instance = [] {
        auto* p = new Pool;
        p->workers = std::max(1u, g_get_num_processors());
        GError* error = nullptr;
        // TRUE makes the pool exclusive: its threads start now and are not shared, so a failure to
        // start them shows here rather than at a later push.
        p->pool = g_thread_pool_new(run_task, nullptr, static_cast<gint>(p->workers), TRUE, &error);
        if (p->pool == nullptr) {
            // Without workers the program cannot answer asynchronous calls at all.
            log::warning("cannot start the worker pool: {}", error != nullptr ? error->message : "unknown error");
            std::abort();
        }
        return p;
    }();
    return *instance;
}

}  // namespace

void run_on_worker(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_thread_pool_push(pool().pool, heap, nullptr);
}

unsigned worker_count() {
    return pool().workers;
}

}  // namespace orvik::bridge
