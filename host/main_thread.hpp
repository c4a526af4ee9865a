#pragma once
// Crossing onto the main thread, which alone may touch GTK and WebKit. GLib-only, so
// portable code may use it too.
#include <functional>
#include <future>
#include <type_traits>

namespace orvik::host {

// Records the calling thread as the main thread (start-up does this before the loop).
void mark_main_thread();
bool on_main_thread();

// Runs `task` on the main loop: at once when called there, otherwise as soon as the
// loop is free. Never blocks.
void post_to_main(std::function<void()> task);

// Posts `task` without running it inline, even from the main thread.
void post_to_main_later(std::function<void()> task);

// Runs `task` on the main thread and waits for its result (a one-shot reply). Called
// on the main thread it simply runs the task.
template <typename F>
auto call_on_main(F&& task) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) {
        return task();
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_main([promise, t = std::forward<F>(task)]() mutable {
        if constexpr (std::is_void_v<R>) {
            t();
            promise->set_value();
        } else {
            promise->set_value(t());
        }
    });
    return future.get();
}

}  // namespace orvik::host
