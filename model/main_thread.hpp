#pragma once
// Crossing onto the main thread, which alone may touch GTK and WebKit. GLib-only, so
// portable code may use it too.
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvik::model {

// Records the calling thread as the main thread (start-up does this before the loop).
void mark_main_thread();
bool on_main_thread();

// Runs `task` on the main loop: at once when called there, otherwise as soon as the
// loop is free. Never blocks.
void post_to_main(std::function<void()> task);

// Posts `task` without running it inline, even from the main thread.
void post_to_main_later(std::function<void()> task);

// Like post_to_main from another thread, but refused (false, `task` dropped) once the
// main loop has ended and takes no more work.
bool post_to_main_if_open(std::function<void()> task);
// Marks the end of the main loop: later posts through post_to_main_if_open are refused.
void close_main_queue();

// Why a main-thread query got no answer.
inline constexpr std::string_view kMainUnreachable = "failed to send message to the webview";
inline constexpr std::string_view kMainDroppedQuery = "failed to receive message from webview";

// From a worker: runs `query` on the main thread and waits for its one-shot reply. On
// the main thread it runs `query` at once (the main thread never waits on itself). An
// exception thrown by `query` is rethrown here. Fails with kMainUnreachable when the
// loop has ended, with kMainDroppedQuery when the query was dropped without running.
template <typename F>
auto ask_main(F&& query) -> std::expected<std::invoke_result_t<F>, std::string> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) {
        if constexpr (std::is_void_v<R>) {
            query();
            return {};
        } else {
            return query();
        }
    }
    std::future<R> reply;
    {
        // Only the task holds the promise: dropping the task unrun breaks it.
        auto promise = std::make_shared<std::promise<R>>();
        reply = promise->get_future();
        const bool posted = post_to_main_if_open([promise = std::move(promise), q = std::forward<F>(query)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    q();
                    promise->set_value();
                } else {
                    promise->set_value(q());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        if (!posted) {
            return std::unexpected(std::string(kMainUnreachable));
        }
    }
    try {
        if constexpr (std::is_void_v<R>) {
            reply.get();
            return {};
        } else {
            return reply.get();
        }
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kMainDroppedQuery));
    }
}

// Runs `task` on the main thread and waits for its result (a one-shot reply). Called
// on the main thread it simply runs the task. Once the main loop has ended nothing would
// ever run it, so instead of waiting forever this throws std::runtime_error with
// kMainUnreachable (command handlers turn that into the call's error answer).
template <typename F>
auto call_on_main(F&& task) -> std::invoke_result_t<F> {
    auto answer = ask_main(std::forward<F>(task));
    if (!answer) {
        throw std::runtime_error(answer.error());
    }
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) {
        return std::move(*answer);
    }
}

}  // namespace orvik::model
