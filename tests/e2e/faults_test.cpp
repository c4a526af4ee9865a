// Faults of a real desktop: the page's web process dying (crash, out-of-memory killer), the
// session ending by signal, a home directory that is not a usable path.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"
#include "tests/e2e/processes.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

// The program's web content process and its network process.
std::optional<pid_t> web_process_of(pid_t root) {
    return descendant_named(root, "WebKitWebProces");
}
std::optional<pid_t> network_process_of(pid_t root) {
    return descendant_named(root, "WebKitNetworkPr");
}

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The program's diagnostics (G_MESSAGES_DEBUG=orvik): GLib writes them to standard output.
bool diagnostics_say(Process& app, std::string_view needle, std::size_t times = 1) {
    return eventually(
        [&](std::string& seen) {
            seen = app.stdout_text();
            return count_of(seen, needle) >= times;
        },
        30s);
}

std::size_t page_loads(Server& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request == "GET " + path ? 1 : 0;
    return n;
}

void serve_crash_pages(Session& s, const std::string& page) {
    s.origin().serve_page("/", page);
    s.origin().serve_page("/crash_page.js", "crash_page.js");
    s.origin().serve_page("/event_api.js", "event_api.js");
    Server::Response stall;
    stall.hold = true;
    s.origin().serve("/stall", stall);
}

const AppOptions kDiagnostics{.env = {{"G_MESSAGES_DEBUG", "orvik"}}};

// Killed after the application had loaded (as the out-of-memory killer does): the shell
// lets go of what the dead page held and loads the application again by itself.
TEST(Faults, AWebProcessKilledAfterTheLoadIsReplacedByAReloadOfTheApplication) {
    Session s;
    serve_crash_pages(s, "crash_page.html");
    auto app = s.start_app(kDiagnostics);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
    ASSERT_TRUE(diagnostics_say(*app, "page load finished")) << app->stdout_text();
    const auto first = web_process_of(app->pid());
    ASSERT_TRUE(first) << "no web process under " << app->pid();

    s.results().reset();
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(diagnostics_say(*app, "ended: it crashed")) << app->stderr_text();
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << app->stderr_text();
    EXPECT_EQ(page_loads(s.origin(), "/"), 2u);
    const auto second = web_process_of(app->pid());
    EXPECT_TRUE(second && *second != *first);
    EXPECT_EQ(count_of(app->stdout_text(), "showing the crash page"), 0u) << app->stdout_text();
}

// Killed before the page ever finished loading: no reload by itself (a page that dies at
// once would reload for ever); the window says what happened, the Navigate menu's Reload
// loads the application again, and the dead page's hold on the close request is gone.
TEST(Faults, AWebProcessKilledBeforeThePageLoadedShowsWhatHappenedAndReloadWorks) {
    Session s;
    serve_crash_pages(s, "crash_page_stalled.html");
    auto app = s.start_app(kDiagnostics);
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("listening")) << app->stderr_text();
    auto process = web_process_of(app->pid());
    ASSERT_TRUE(process);
    ASSERT_EQ(::kill(*process, SIGKILL), 0);
    ASSERT_TRUE(diagnostics_say(*app, "showing the crash page")) << app->stdout_text();
    // Shown: the user's Reload goes to it, not to the dead page.
    ASSERT_TRUE(diagnostics_say(*app, "is shown")) << app->stdout_text();
    EXPECT_EQ(page_loads(s.origin(), "/"), 1u);

    s.results().reset();
    choose_navigate_item(s, *window, 3);
    ASSERT_TRUE(s.wait_value("listening")) << "Reload did not load the application again\n" << app->stderr_text();
    EXPECT_EQ(page_loads(s.origin(), "/"), 2u);

    // Again before it finished: the page again, and the close is not held by the dead page.
    process = web_process_of(app->pid());
    ASSERT_TRUE(process);
    ASSERT_EQ(::kill(*process, SIGKILL), 0);
    ASSERT_TRUE(diagnostics_say(*app, "showing the crash page", 2)) << app->stdout_text();
    ASSERT_TRUE(diagnostics_say(*app, "is shown", 2)) << app->stdout_text();
    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
}

// The network process killed: the engine starts a new one for the next load, which has
// forgotten the variant's trust in the loopback certificate; the trust is set again on the
// failure, and the load and the page's bridge calls and reports work as before.
TEST(Faults, AKilledNetworkProcessIsReplacedAndTheNextLoadAndCallWork) {
    Session s;
    serve_crash_pages(s, "crash_page.html");
    auto app = s.start_app(kDiagnostics);
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
    const auto first = network_process_of(app->pid());
    ASSERT_TRUE(first) << "no network process under " << app->pid();

    s.results().reset();
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(eventually(
        [&](std::string& seen) {
            const auto now = network_process_of(app->pid());
            seen = now ? std::to_string(*now) : "none";
            return now != first;
        },
        30s));
    choose_navigate_item(s, *window, 3);
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\n" << app->stdout_text();
    EXPECT_EQ(page_loads(s.origin(), "/"), 2u);
    const auto second = network_process_of(app->pid());
    EXPECT_TRUE(second && *second != *first);
    EXPECT_EQ(count_of(app->stdout_text(), "offline page for"), 0u) << app->stdout_text();
}

// A logout (SIGHUP), a kill (SIGTERM) or Ctrl+C (SIGINT) ends the program as closing its
// window does: status 0, and the cookie and local storage are there at the next start.
class SessionSignals : public ::testing::TestWithParam<int> {};

TEST_P(SessionSignals, EndTheProgramAsClosingItsWindowDoes) {
    Session s;
    s.origin().serve_page("/", "session_data.html");
    const fs::path storage = s.home() / ".local/share/com.mirevault.orvik/localstorage";
    {
        auto app = s.start_app();
        ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
        // The engine writes local storage on a timer of its own, whatever ends the program
        // (the close button too): the value is on disk before the signal comes.
        ASSERT_TRUE(eventually(
            [&](std::string& seen) {
                seen = "no storage file holds the value yet";
                if (!fs::is_directory(storage)) return false;
                for (const auto& entry : fs::recursive_directory_iterator(storage)) {
                    if (entry.is_regular_file() && read_text(entry.path()).find("orvik_kept") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            30s));
        ASSERT_EQ(::kill(app->pid(), GetParam()), 0);
        EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
    }
    s.results().reset();
    auto again = s.start_app();
    ASSERT_TRUE(s.wait_verdict(30s, again.get()).ok());
    auto found = s.results().value("found");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("cookie").as_string(), "orvik_session=kept");
    EXPECT_EQ(found->at("stored"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& tested) { return std::string(sigabbrev_np(tested.param)); });

// A HOME that is relative is no home: the account's home stands in, so the data stays in
// one place whatever the working directory, and pages are told an absolute home.
TEST(Faults, ARelativeHomeIsTakenAsMissing) {
    Session s;
    s.origin().serve_page("/", "session_data.html");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path data = s.dir() / "data";
    // Every base directory is absolute, so that the account's real home gets nothing.
    auto app = s.start_app({.env = {{"HOME", "rel/home"},
                                    {"XDG_DATA_HOME", data.string()},
                                    {"XDG_CACHE_HOME", (s.dir() / "cache").string()},
                                    {"XDG_CONFIG_HOME", (s.dir() / "config").string()}}});
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
    EXPECT_EQ(s.results().value("home")->as_string(), account->pw_dir);
    EXPECT_TRUE(fs::is_directory(data / "com.mirevault.orvik"));
    EXPECT_FALSE(fs::exists("rel")) << "something was made under the working directory " << fs::current_path();
}

// Storage that cannot be written: the program's data directory on a full disk, or kept
// from an earlier run in a home that is now read-only. The program works as before (its page loads and calls the
// bridge), and the user is told once, in words, that the session will not be kept. The file systems are small tmpfs
// mounts in a mount namespace of the program's own.
struct StorageCase {
    const char* name;
    const char* prepare;  // shell commands run on the mounted "$XDG_DATA_HOME"
    const char* words;
};

void PrintTo(const StorageCase& tested, std::ostream* out) {
    *out << tested.name;
}

class UnwritableStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(UnwritableStorage, IsToldOnceAndTheProgramKeepsWorking) {
    Session s;
    if (!mount_namespaces_usable(s)) {
        GTEST_SKIP() << "no mount namespace for this test (it mounts a small file system for the program)";
    }
    auto notifications = start_fake_notifications(s);
    ASSERT_TRUE(notifications);
    // The engine's network process warns that it cannot keep its HSTS database there,
    // which is the very condition under test.
    s.allow_log("hsts");
    s.allow_log("Failed to execute query: database or disk is full");
    s.origin().serve_page("/", "session_data.html");
    const fs::path data = s.dir() / "data";
    fs::create_directories(data);
    const std::string script = std::string("mount -t tmpfs -o size=512k tmpfs \"$XDG_DATA_HOME\" && ") +
                               GetParam().prepare + " && exec \"$@\"";
    auto app = s.start_app({.env = {{"XDG_DATA_HOME", data.string()}},
                            .wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"}});
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << app->stderr_text();
    const auto told = [&] { return count_of(notifications->stdout_text(), "notify Your session will not be kept"); };
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = notifications->stdout_text();
            return told() >= 1 && seen.find(GetParam().words) != std::string::npos;
        },
        30s));
    EXPECT_EQ(told(), 1u) << notifications->stdout_text();
    EXPECT_TRUE(app->running());
}

INSTANTIATE_TEST_SUITE_P(
    Storage, UnwritableStorage,
    ::testing::Values(
        StorageCase{"DiskFull", "(cat /dev/zero > \"$XDG_DATA_HOME/fill\" 2>/dev/null; true)", "the disk is full"},
        StorageCase{"ReadOnlyHome",
                    "mkdir \"$XDG_DATA_HOME/com.mirevault.orvik\" && mount -o remount,ro \"$XDG_DATA_HOME\"",
                    "the disk is read-only"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A read-only home on the first start: the data directory cannot be made, so no window
// appears and the program ends with its start-up failure, and the user, who may have
// started it from a launcher, is told why by the desktop before it ends.
TEST(Faults, ADataDirectoryThatCannotBeMadeIsToldBeforeTheProgramEnds) {
    Session s;
    if (!mount_namespaces_usable(s)) {
        GTEST_SKIP() << "no mount namespace for this test (it mounts a small file system for the program)";
    }
    auto notifications = start_fake_notifications(s);
    ASSERT_TRUE(notifications);
    s.origin().serve_page("/", "session_data.html");
    const fs::path data = s.dir() / "data";
    fs::create_directories(data);
    const std::string script = "mount -t tmpfs -o size=512k,ro tmpfs \"$XDG_DATA_HOME\" && exec \"$@\"";
    auto app = s.start_app({.env = {{"XDG_DATA_HOME", data.string()}},
                            .wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"}});
    EXPECT_EQ(app->wait(30s), 101);
    EXPECT_EQ(app->stderr_text().find("Failed to setup app: failed to create " + data.string() +
                                      "/com.mirevault.orvik: Read-only file system"),
              0u)
        << app->stderr_text();
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = notifications->stdout_text();
            return seen.find("notify Mirevault Orvik cannot start\tMirevault Orvik cannot keep its data in " +
                             data.string() + "/com.mirevault.orvik: the disk is read-only.") != std::string::npos;
        },
        10s));
}

// A data directory too long for the engine's storage files is said once in the diagnostics.
TEST(Faults, ADataDirectoryTooLongForStorageIsReported) {
    Session s;
    s.origin().serve_page("/", "session_data.html");
    fs::path data = s.dir();
    while (data.string().size() < 360) data /= std::string(40, 'd');
    auto app = s.start_app({.env = {{"XDG_DATA_HOME", data.string()}, {"G_MESSAGES_DEBUG", "orvik"}}});
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
    EXPECT_EQ(count_of(app->stdout_text(), "local storage and IndexedDB need it within"), 1u) << app->stdout_text();
}

}  // namespace
}  // namespace orvik::e2e
