#include "model/main_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <glib.h>

namespace orvik::model {
namespace {

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(MainThread, PostLaterNeverRunsInline) {
    mark_main_thread();
    GMainContext* context = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(context));  // as the running loop does
    int runs = 0;
    post_to_main_later([&] { ++runs; });
    EXPECT_EQ(runs, 0) << "ran inside the caller";
    drain();
    EXPECT_EQ(runs, 1);
    g_main_context_release(context);
}

TEST(MainThread, WorkersPostToTheMainThreadEvenWhenTheLoopIsIdle) {
    mark_main_thread();
    std::atomic<bool> ran_on_main{false};
    std::atomic<bool> ran{false};
    // Nobody owns the context while the worker posts: the task must still wait for the
    // main thread instead of running on the worker.
    std::thread worker([&] {
        post_to_main([&] {
            ran_on_main = on_main_thread();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran.load());
    drain();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(ran_on_main.load());
}

TEST(MainThread, CallOnMainWaitsForTheResult) {
    mark_main_thread();
    GMainContext* context = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(context));
    std::atomic<int> result{0};
    std::thread worker([&] { result = call_on_main([] { return on_main_thread() ? 42 : -1; }); });
    while (result.load() == 0) g_main_context_iteration(context, FALSE);
    worker.join();
    EXPECT_EQ(result.load(), 42);
    g_main_context_release(context);
}

}  // namespace
}  // namespace orvik::model
