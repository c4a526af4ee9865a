#include "model/session_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <utility>

#include "app/log.hpp"

namespace orvik::model {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_received{0};
int g_wake[2] = {-1, -1};

// Runs in the signal's context: only async-signal-safe calls. The first signal wakes the
// main loop; a second one means the user (or the session) will not wait for the ending,
// which may be stuck: the default action, now.
void on_signal(int number) {
    if (g_received.fetch_add(1) > 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(g_wake[1], &byte, 1);
}

struct Ending {
    std::function<void()> end;
};

gboolean on_wake(gint fd, GIOCondition /*condition*/, gpointer data) {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(fd, &byte, 1);
    log::debug("ending on signal {}", static_cast<int>(byte));
    auto* ending = static_cast<Ending*>(data);
    if (ending->end) {
        std::exchange(ending->end, nullptr)();
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void end_on_session_signals(std::function<void()> end) {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::warning("no pipe for the session's signals; they end the program by their default action");
        return;
    }
    g_unix_fd_add_full(G_PRIORITY_HIGH, g_wake[0], G_IO_IN, on_wake, new Ending{std::move(end)},
                       [](gpointer p) { delete static_cast<Ending*>(p); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace orvik::model
