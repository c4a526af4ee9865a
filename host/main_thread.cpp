/*
 * Remembers one thread's id and hands heap-allocated tasks to GLib's default main context, which
 * runs each once and then frees it; post_to_main skips that trip when its caller is already the
 * marked thread.
 */
#include "host/main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

namespace orvik::host {
namespace {

// Until mark_main_thread runs, this matches no running thread, so on_main_thread is false
// everywhere.
std::atomic<std::thread::id> g_main_id{};

gboolean run_task(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    // Ends the source after one run; free_task then deletes the task.
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_id = std::this_thread::get_id(); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    post_to_main_later(std::move(task));
}

void post_to_main_later(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, heap, free_task);
}

}  // namespace orvik::host
