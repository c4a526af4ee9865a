#include "model/main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

#include "app/glib_ptr.hpp"

namespace orvik::model {
namespace {

std::atomic<std::thread::id> g_main_id{};
std::atomic<bool> g_open{true};

gboolean run_task(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
    g_main_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return g_main_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    post_to_main_later(std::move(task));
}

bool post_to_main_if_open(std::function<void()> task) {
    if (!g_open.load()) {
        return false;
    }
    post_to_main(std::move(task));
    return true;
}

void close_main_queue() {
    g_open = false;
}

void post_to_main_later(std::function<void()> task) {
    // Always a queued source: g_main_context_invoke would run the task at once on the
    // calling thread whenever that thread owns the context, or can acquire it because
    // the loop is not running at that moment.
    auto* heap = new std::function<void()>(std::move(task));
    glib::Source source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_task, heap, free_task);
    g_source_attach(source.get(), nullptr);
}

}  // namespace orvik::model
