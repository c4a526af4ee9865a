// The portal reader and the theme listener against a real, private D-Bus daemon and the
// fake settings portal of the test support.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "model/theme_portal.hpp"

// posix_spawn needs the child's whole environment, and POSIX leaves it to the program to declare
// this variable.
extern char** environ;

namespace orvik::model {
namespace {

using namespace std::chrono_literals;
using app::Theme;

// A child with pipes on stdin and stdout; killed (by its pid) when it goes away.
class Child {
public:
    // argv[0] must be a path, because posix_spawn does not search PATH. A failed start does not
    // throw; it leaves pid_ at -1, which started() reports. quiet discards the child's stderr.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, bool quiet = false) {
        int in[2];
        int out[2];
        // Close-on-exec keeps the original pipe ends out of this child and later ones. A stray
        // copy of a write end would stop the reader from seeing end of file. The copies made by
        // dup2 on 0 and 1 do not carry the flag, so they stay open in the child.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_text(extra_env);
        for (char** e = environ; *e != nullptr; ++e) {
            // The session bus of the machine running the tests must not leak in; a child gets a
            // bus address only through extra_env.
            if (std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
            env_text.emplace_back(*e);
        }
        std::vector<char*> env;
        // Pointers are taken only once env_text is complete, since growing the vector can move its
        // strings and leave them dangling.
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept out[1], read_line would not see end of
        // file when the child exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Child() {
        kill_now();
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }
    [[nodiscard]] bool started() const { return pid_ > 0; }
    // waitpid reaps the child, so it is gone when this returns. Resetting pid_ makes a second
    // call, such as the destructor's, do nothing instead of signalling a pid that may belong to
    // another process by then.
    void kill_now() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line of output, or empty after the timeout.
    std::string read_line(std::chrono::milliseconds timeout = 5s) {
        // One deadline covers the whole call, so output arriving in small pieces cannot stretch
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // A single read may bring several lines; the rest waits in buffer_ for the next call.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return {};
            pollfd fd{stdout_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(stdout_, chunk, sizeof chunk);
            // End of file or an error also gives an empty string, without waiting for the
            // deadline.
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

class PortalBus : public ::testing::Test {
protected:
    // --nofork keeps the daemon under the pid that Child kills. The first line it prints is the
    // address that the portal and the listeners connect to.
    void SetUp() override {
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
            std::vector<std::string>{}, /*quiet=*/true);
        ASSERT_TRUE(bus_->started());
        address_ = bus_->read_line();
        ASSERT_FALSE(address_.empty()) << "dbus-daemon printed no address";
    }

    // Waits for "ready" so that a test does not use the portal before it is up. The portal is
    // killed when the returned pointer goes away, so the caller must keep it.
    std::unique_ptr<Child> start_portal(const std::string& scheme) {
        auto portal = std::make_unique<Child>(std::vector<std::string>{ORVIK_FAKE_PORTAL, "--scheme", scheme},
                                              std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
        EXPECT_EQ(portal->read_line(), "ready");
        return portal;
    }

    std::unique_ptr<Child> bus_;
    std::string address_;
};

TEST_F(PortalBus, ReadWithoutPortalFailsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    auto theme = read_portal_theme(address_);
    EXPECT_FALSE(theme.has_value());
    // The call's timeout is 5 s; a missing service is an immediate error reply instead.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "a missing service must not wait for the timeout";
}

TEST_F(PortalBus, ReadAnswersThePortalsScheme) {
    struct Case {
        const char* scheme;
        Theme want;
    };
    // The portal of one round is killed and reaped before the next starts. A scheme of 0, neither
    // dark (1) nor light (2), reads as Light.
    for (const auto& c : {Case{"dark", Theme::Dark}, Case{"light", Theme::Light}, Case{"0", Theme::Light}}) {
        auto portal = start_portal(c.scheme);
        auto theme = read_portal_theme(address_);
        ASSERT_TRUE(theme.has_value()) << c.scheme << ": " << theme.error();
        EXPECT_EQ(*theme, c.want) << c.scheme;
        EXPECT_EQ(portal->read_line(), "read org.freedesktop.appearance color-scheme");
    }
}

// Collects themes on the listener's thread, so themes is read under the mutex. The sink holds
// this; the tests declare it before the listener so that it is destroyed after it.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Theme> themes;

    ThemeSink sink() {
        return [this](Theme theme) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            themes.push_back(theme);
            changed.notify_all();
            return {};
        };
    }
    // The predicate is checked before waiting, so themes that arrived earlier count too. Returns
    // false on timeout.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return themes.size() >= count; });
    }
};

// Polls for about 5 s (500 times 10 ms). Tests wait for this before they emit anything, because a
// signal sent before the subscription would be missed.
bool wait_subscribed(const ThemeListener& listener) {
    for (int i = 0; i < 500 && !listener.subscribed(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return listener.subscribed();
}

TEST_F(PortalBus, ListenerForwardsColourSchemeChangesOnly) {
    auto portal = start_portal("dark");
    Received received;
    ThemeListener listener;
    listener.start(received.sink(), address_);
    ASSERT_TRUE(wait_subscribed(listener));

    portal->send("light");
    EXPECT_EQ(portal->read_line(), "emitted 2");
    // This change lies between two that count, so forwarding it would put an extra entry in the
    // list.
    portal->send("other");
    EXPECT_EQ(portal->read_line(), "emitted other");
    portal->send("dark");
    EXPECT_EQ(portal->read_line(), "emitted 1");
    ASSERT_TRUE(received.wait_for(2));
    std::this_thread::sleep_for(200ms);  // room for a wrongly forwarded third value
    EXPECT_TRUE(listener.running());
    listener.stop();  // wakes the idle thread; a missed wake-up hangs here
    EXPECT_FALSE(listener.running());
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.themes, (std::vector<Theme>{Theme::Light, Theme::Dark}));
}

TEST_F(PortalBus, ListenerEndsWhenTheBusGoesAway) {
    Received received;
    ThemeListener listener;
    listener.start(received.sink(), address_);
    ASSERT_TRUE(wait_subscribed(listener));
    bus_->kill_now();
    // It must notice the hang-up and end by itself, not spin on the dead socket.
    for (int i = 0; i < 500 && listener.running(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(listener.running());
    EXPECT_FALSE(listener.subscribed());
    // The thread has already ended by itself here, and stop must still return.
    listener.stop();
}

TEST_F(PortalBus, ListeningGoesOnWhenTheSinkFails) {
    auto portal = start_portal("light");
    std::mutex mutex;
    std::condition_variable changed;
    // Used from the listener's thread, so it is declared before the listener and changed only
    // under the mutex.
    int calls = 0;
    ThemeListener listener;
    listener.start(
        [&](Theme) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            ++calls;
            changed.notify_all();
            return std::unexpected("nobody takes it");
        },
        address_);
    ASSERT_TRUE(wait_subscribed(listener));
    portal->send("dark");
    portal->send("light");
    // Declared after the listener, so the mutex is released before the listener is destroyed and a
    // callback waiting for it can finish.
    std::unique_lock lock(mutex);
    // A second call shows that the error returned by the first did not end the listening.
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return calls == 2; })) << calls;
}

// Any client on the session bus can send a signal with the portal's names; only the
// portal's own count, so nobody else can flip the window's colour scheme.
TEST_F(PortalBus, ListenerTakesSettingChangedOnlyFromThePortal) {
    auto portal = start_portal("light");
    Received received;
    ThemeListener listener;
    listener.start(received.sink(), address_);
    ASSERT_TRUE(wait_subscribed(listener));

    Child forger({"/usr/bin/dbus-send", "--bus=" + address_, "--type=signal", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.Settings.SettingChanged", "string:org.freedesktop.appearance",
                  "string:color-scheme", "variant:uint32:1"},
                 {}, /*quiet=*/true);
    ASSERT_TRUE(forger.started());
    EXPECT_EQ(forger.read_line(), "");  // it has sent and exited
    // Gives a wrongly accepted signal time to reach the sink before the portal sends its own.
    std::this_thread::sleep_for(300ms);
    // The portal's own signal carries the same value as the forged one, so the list must hold one
    // Dark, not two.
    portal->send("dark");
    EXPECT_EQ(portal->read_line(), "emitted 1");
    ASSERT_TRUE(received.wait_for(1));
    std::this_thread::sleep_for(200ms);
    listener.stop();
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.themes, (std::vector<Theme>{Theme::Dark})) << "the forged signal was taken";
}

TEST(ThemeListenerStart, NoThreadIsLoggedAndTheProgramGoesOn) {
    int attempts = 0;
    // The thread is made by a function passed to the constructor, which lets the test fail with
    // the error std::thread gives when the system has no thread left.
    ThemeListener listener([&](std::function<void()>) -> std::thread {
        ++attempts;
        throw std::system_error(EAGAIN, std::generic_category(), "cannot create a thread");
    });
    EXPECT_NO_THROW(listener.start([](Theme) -> std::expected<void, std::string> { return {}; }, "unix:path=/nowhere"));
    // start gives up after one failed attempt instead of retrying.
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(listener.running());
    EXPECT_FALSE(listener.subscribed());
    listener.stop();  // nothing to join
}

}  // namespace
}  // namespace orvik::model
