// Window events, close handling and the desktop theme, seen from outside: the fake
// settings portal on the session's bus, the window manager's close and move requests,
// and the test variant's window probe (tests/support/window_probe.hpp), which writes
// what the window's observers receive to a log file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

// The probe's log, read afresh on every look.
class EventLog {
public:
    explicit EventLog(fs::path path) : path_(std::move(path)) {}
    [[nodiscard]] const fs::path& path() const { return path_; }

    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    [[nodiscard]] bool has(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Waits until `ready` holds for the lines so far; a failure shows the last of them.
    ::testing::AssertionResult wait(const std::function<bool(const std::vector<std::string>&)>& ready,
                                    std::chrono::milliseconds timeout = 30s) const {
        return eventually(
            [&](std::string& seen) {
                const auto all = lines();
                seen = std::to_string(all.size()) + " lines, the last: " + (all.empty() ? "none" : all.back());
                return ready(all);
            },
            timeout);
    }
    ::testing::AssertionResult wait_line(const std::string& line, std::chrono::milliseconds timeout = 30s) const {
        return wait([&](const auto& all) { return std::find(all.begin(), all.end(), line) != all.end(); }, timeout);
    }

private:
    fs::path path_;
};

bool is_window_event(const std::string& line) {
    for (const char* kind : {"Moved", "Resized", "CloseRequested", "Destroyed", "Focused", "DragDrop"}) {
        if (line.rfind(kind, 0) == 0) return true;
    }
    return false;
}

std::vector<std::string> window_events(const std::vector<std::string>& lines, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (is_window_event(lines[i])) out.push_back(lines[i]);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "  " + l + "\n";
    return s;
}

::testing::AssertionResult wait_output(Process& p, const std::string& text, std::chrono::milliseconds timeout = 30s) {
    return eventually(
        [&](std::string& seen) {
            seen = p.stdout_text();
            return seen.find(text) != std::string::npos;
        },
        timeout, 20ms);
}

AppOptions with_log(const EventLog& log, Env more = {}) {
    AppOptions options;
    options.env = std::move(more);
    options.env["ORVIK_TEST_EVENT_LOG"] = log.path().string();
    return options;
}

// The X geometry of a window as "WxH".
std::string x_size(Session& s, const std::string& window) {
    auto g = s.run({"xdotool", "getwindowgeometry", window}).output;
    std::smatch m;
    if (std::regex_search(g, m, std::regex("Geometry: (\\d+x\\d+)"))) return m[1];
    return "?" + g;
}

std::optional<std::string> last_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind(prefix, 0) == 0) return *it;
    }
    return std::nullopt;
}

// Where the X server has the window: its frame's origin on the root window, as "Moved x
// y", and its client size, as "Resized w h" (what the observers hear, at scale 1).
std::pair<std::string, std::string> x_place(Session& s, const std::string& window) {
    const auto info = s.run({"xwininfo", "-id", window}).output;
    auto field = [&](const char* name) -> long {
        std::smatch m;
        if (!std::regex_search(info, m, std::regex(std::string(name) + ":\\s+(-?\\d+)"))) return -1;
        return std::stol(m[1]);
    };
    return {"Moved " + std::to_string(field("Absolute upper-left X") - field("Relative upper-left X")) + " " +
                std::to_string(field("Absolute upper-left Y") - field("Relative upper-left Y")),
            "Resized " + std::to_string(field("Width")) + " " + std::to_string(field("Height"))};
}

// Waits until the observers have heard where the window manager put the window: the
// last move and size in the log are the X server's.
::testing::AssertionResult wait_placed(Session& s, const std::string& window, const EventLog& log) {
    return eventually(
        [&](std::string& seen) {
            const auto [moved, resized] = x_place(s, window);
            const auto lines = log.lines();
            const auto last_moved = last_starting(lines, "Moved");
            const auto last_resized = last_starting(lines, "Resized");
            seen = "X: " + moved + ", " + resized + "; heard: " + last_moved.value_or("no move") + ", " +
                   last_resized.value_or("no size");
            return last_moved == moved && last_resized == resized;
        },
        30s, 100ms);
}

// ------------------------------------------------------------------------- theme

struct StartTheme {
    const char* what;
    const char* portal;  // none: no portal on the bus
    const char* window_theme;
    bool page_dark;
    const char* preference_set;  // the probe's "prefer-dark" line, or none when nothing was set
};

TEST(WindowTheme, ReadFromThePortalBeforeTheWebViewExists) {
    const StartTheme cases[] = {
        {"dark desktop", "dark", "dark", true, "prefer-dark 1"},
        {"light desktop", "light", "light", false, "prefer-dark 0"},
        {"no preference (0) counts as light", "0", "light", false, "prefer-dark 0"},
        {"no portal", nullptr, "unknown", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.origin().serve_page("/", "theme.html");
        std::unique_ptr<Process> portal;
        if (c.portal != nullptr) portal = start_fake_portal(s, c.portal);
        EventLog log(s.dir() / "events.log");
        auto app = s.start_app(with_log(log));
        auto verdict = s.wait_verdict(30s, app.get());
        ASSERT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
        EXPECT_EQ(s.results().value("dark_at_load"), boost::json::value(c.page_dark));

        const auto lines = log.lines();
        EXPECT_TRUE(log.has(std::string("window-theme ") + c.window_theme)) << joined(lines);
        // The preference already holds when the web context (and so the web view) is made.
        EXPECT_TRUE(log.has(std::string("web-context prefer-dark ") + (c.page_dark ? "1" : "0"))) << joined(lines);
        if (c.preference_set != nullptr) {
            auto set = std::find(lines.begin(), lines.end(), c.preference_set);
            auto context =
                std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("web-context", 0) == 0; });
            EXPECT_TRUE(set < context) << "the preference must be set before the web view exists\n" << joined(lines);
            EXPECT_TRUE(wait_output(*portal, "read org.freedesktop.appearance color-scheme\n"));
        } else {
            // No portal: nothing is set at all, and the program says nothing about it.
            for (const auto& l : lines) EXPECT_NE(l.rfind("prefer-dark", 0), 0u) << l;
            EXPECT_EQ(app->own_stderr_text(), "") << app->stderr_text();
        }
        EXPECT_TRUE(app->running());
    }
}

// ------------------------------------------------------------------------- host set-up

TEST(WindowHost, WebContextKeepsItsOwnScrollBars) {
    Session s;
    s.origin().serve_page("/", "theme.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log));
    auto verdict = s.wait_verdict(30s, app.get());
    ASSERT_TRUE(verdict.ok()) << verdict.summary();
    EXPECT_TRUE(log.has("web-context system-scrollbars 0")) << joined(log.lines());
}

// The data directory comes before the native window: when it cannot be made, start-up
// stops with the I/O error, no window is built and the desktop's settings are never read.
TEST(WindowHost, DataDirectoryThatCannotBeMadeStopsStartUpBeforeAnyWindow) {
    Session s;
    s.origin().serve_page("/", "theme.html");
    auto portal = start_fake_portal(s, "dark");
    const auto blocked = s.dir() / "blocked";
    std::ofstream(blocked) << "a file where a directory should go";
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log, {{"XDG_DATA_HOME", blocked.string()}}));
    EXPECT_EQ(app->wait(30s), std::optional<int>(101)) << app->stderr_text();
    EXPECT_NE(app->stderr_text().find("Failed to setup app: "), std::string::npos) << app->stderr_text();
    EXPECT_EQ(portal->stdout_text().find("read "), std::string::npos) << portal->stdout_text();
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.rfind("window-theme", 0), 0u) << line;
        EXPECT_NE(line.rfind("web-context", 0), 0u) << line;
    }
}

TEST(WindowTheme, LiveSwitchFlipsThePreferenceAndReportsNoEvent) {
    Session s;
    s.origin().serve_page("/", "theme.html");
    auto portal = start_fake_portal(s, "dark");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log));
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).ok());
    ASSERT_EQ(s.results().value("dark_at_load"), boost::json::value(true));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    // The window is placed and focused: nothing more comes from its start. On Wayland
    // the compositor focuses a new window itself and places it where no client can see;
    // the window is settled once its observers heard the size it opened with.
    if (wayland_desktop()) {
        ASSERT_TRUE(log.wait_line("Focused 1"));
        ASSERT_TRUE(log.wait_line("Resized 1200 800")) << joined(log.lines());
    } else {
        ASSERT_EQ(s.run({"wmctrl", "-i", "-a", *window}).status, 0);
        ASSERT_TRUE(log.wait_line("Focused 1"));
        ASSERT_TRUE(wait_placed(s, *window, log));
    }
    const auto before = log.lines();

    portal->write_stdin("light\n");
    auto changes = [&] {
        auto v = s.results().value("scheme_changes");
        return v ? boost::json::serialize(*v) : std::string("none");
    };
    ASSERT_TRUE(s.results().wait_until([&] { return s.results().values.contains("scheme_changes"); }, 30s));
    EXPECT_EQ(changes(), R"(["light"])");
    EXPECT_TRUE(log.wait_line("prefer-dark 0")) << joined(log.lines());

    // Other settings are not the colour scheme: they change nothing.
    portal->write_stdin("other\n");
    ASSERT_TRUE(wait_output(*portal, "emitted other\n"));
    portal->write_stdin("dark\n");
    EXPECT_TRUE(log.wait([](const auto& l) { return std::count(l.begin(), l.end(), "prefer-dark 1") == 2; }))
        << joined(log.lines());
    EXPECT_TRUE(s.results().wait_until(
        [&] {
            auto it = s.results().values.find("scheme_changes");
            return it != s.results().values.end() && boost::json::serialize(it->second) == R"(["light","dark"])";
        },
        30s))
        << changes();

    // The window's observers heard nothing about any of it (the page heard the last
    // change, which the program tells it in the same turn as anything it tells them).
    const auto after = log.lines();
    EXPECT_EQ(window_events(after, before.size()), std::vector<std::string>{}) << joined(after);
    EXPECT_TRUE(app->running());
}

// ------------------------------------------------------------------------ events

TEST(WindowEvents, MoveOnlyConfigureReportsMovedAndResized) {
    ORVIK_E2E_X11_ONLY("it moves the window from outside");
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    ASSERT_TRUE(wait_placed(s, *window, log));
    const auto before = log.lines();
    const auto size_before = last_starting(before, "Resized");
    ASSERT_TRUE(size_before) << joined(before);
    EXPECT_EQ(*size_before, "Resized 1200 800");

    ASSERT_EQ(s.run({"xdotool", "windowmove", *window, "237", "141"}).status, 0);
    // Done when the observers have heard the new place, and the size that follows it.
    ASSERT_TRUE(log.wait([&](const auto& l) {
        const auto events = window_events(l, before.size());
        return !events.empty() && events.back().rfind("Resized", 0) == 0 &&
               last_starting(events, "Moved") == x_place(s, *window).first;
    }));
    const auto events = window_events(log.lines(), before.size());
    ASSERT_FALSE(events.empty());
    // Every Moved is followed at once by a Resized, here with the unchanged size.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind("Moved", 0) != 0) continue;
        ASSERT_LT(i + 1, events.size()) << joined(events);
        EXPECT_EQ(events[i + 1], *size_before) << joined(events);
    }
    EXPECT_NE(last_starting(events, "Moved"), last_starting(before, "Moved")) << "the position changed\n"
                                                                              << joined(events);
    EXPECT_EQ(last_starting(events, "Resized"), size_before);
}

TEST(WindowEvents, SizesArePhysicalPixelsAtScaleTwo) {
    ORVIK_E2E_X11_ONLY("GDK_SCALE scales X11 windows; a Wayland window takes its scale from the compositor's output");
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log, {{"GDK_SCALE", "2"}}));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    // The X window is in device pixels; GTK's logical size is half of it. The last size
    // heard comes to be the X window's.
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            const auto x = x_size(s, *window);
            const auto resized = last_starting(log.lines(), "Resized");
            seen = "X " + x + ", heard " + resized.value_or("nothing");
            return resized == "Resized " + x.substr(0, x.find('x')) + " " + x.substr(x.find('x') + 1);
        },
        30s, 100ms));
}

TEST(WindowEvents, MinimiseAndRestoreReportPositionAndFocus) {
    ORVIK_E2E_X11_ONLY("it minimises and activates the window through the window manager");
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    ASSERT_EQ(s.run({"wmctrl", "-i", "-a", *window}).status, 0);
    ASSERT_TRUE(log.wait_line("Focused 1")) << joined(log.lines());
    ASSERT_TRUE(wait_placed(s, *window, log));
    const auto mark = log.lines().size();

    ASSERT_EQ(s.run({"xdotool", "windowminimize", *window}).status, 0);
    EXPECT_TRUE(log.wait([&](const auto& l) {
        auto e = window_events(l, mark);
        return std::find(e.begin(), e.end(), "Focused 0") != e.end() &&
               std::any_of(e.begin(), e.end(), [](const auto& x) { return x.rfind("Moved", 0) == 0; });
    })) << joined(log.lines());

    const auto restored = log.lines().size();
    ASSERT_EQ(s.run({"wmctrl", "-i", "-a", *window}).status, 0);
    EXPECT_TRUE(log.wait([&](const auto& l) {
        auto e = window_events(l, restored);
        return std::find(e.begin(), e.end(), "Focused 1") != e.end();
    })) << joined(log.lines());
}

// ------------------------------------------------------------------------- close

TEST(WindowClose, CloseButtonDestroysTheWindowAndExitsZero) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);

    // The window manager's close action, as the title bar's close button sends it.
    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
    const auto lines = log.lines();
    auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(at("CloseRequested"), lines.end()) << joined(lines);
    ASSERT_NE(at("Destroyed"), lines.end()) << joined(lines);
    ASSERT_NE(at("exit"), lines.end()) << joined(lines);
    EXPECT_TRUE(at("CloseRequested") < at("Destroyed") && at("Destroyed") < at("exit")) << joined(lines);
    EXPECT_EQ(app->own_stderr_text(), "") << app->stderr_text();
}

TEST(WindowClose, VetoingObserverKeepsTheWindowOpen) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    EventLog log(s.dir() / "events.log");
    auto app = s.start_app(with_log(log, {{"ORVIK_TEST_VETO_CLOSE", "1"}}));
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(s.close_window(*window));
        EXPECT_TRUE(log.wait([&](const auto& l) { return std::count(l.begin(), l.end(), "vetoed") == attempt; }))
            << joined(log.lines());
        // The close request has been dealt with once a later input has been through.
        ASSERT_TRUE(s.round_trip(*window));
        EXPECT_TRUE(app->running());
        EXPECT_TRUE(s.wait_window("Mirevault Orvik", 30s));
    }
    EXPECT_FALSE(log.has("Destroyed")) << joined(log.lines());
    EXPECT_FALSE(log.has("exit")) << joined(log.lines());
}

}  // namespace
}  // namespace orvik::e2e
