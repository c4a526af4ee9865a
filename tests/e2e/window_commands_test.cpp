// The window, web view and app commands asked from a page in the real window, and their
// answers compared with what the X server says about that window, its monitors and the
// pointer (xwininfo, xprop, xrandr, xdotool).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"

namespace orvik::e2e {
namespace {

namespace json = boost::json;

struct Rect {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
};

long field(const std::string& text, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + R"(:\s*(-?\d+))"))) {
        ADD_FAILURE() << "no " << label << " in: " << text;
        return -1;
    }
    return std::stol(m[1]);
}

// The client area of the window on the desktop, in the X server's pixels.
Rect client_area(Session& s, const std::string& window) {
    auto info = s.run({"xwininfo", "-id", window});
    return Rect{field(info.output, "Absolute upper-left X"), field(info.output, "Absolute upper-left Y"),
                field(info.output, "Width"), field(info.output, "Height")};
}

// Numbers of a root or window property such as _NET_FRAME_EXTENTS or _NET_WORKAREA.
std::vector<long> cardinals(Session& s, std::vector<std::string> argv) {
    auto out = s.run(argv).output;
    std::vector<long> numbers;
    auto eq = out.find('=');
    if (eq == std::string::npos) return numbers;
    std::istringstream in(out.substr(eq + 1));
    for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stol(item));
    return numbers;
}

struct XMonitor {
    std::string name;
    std::vector<std::string> outputs;
    Rect rect;
};

// `xrandr --listmonitors`: " 0: +*left 800/211x1000/264+0+0  screen".
std::vector<XMonitor> x_monitors(Session& s) {
    std::vector<XMonitor> out;
    std::istringstream lines(s.run({"xrandr", "--listmonitors"}).output);
    const std::regex row(R"(^\s*\d+:\s*[+*]*(\S+)\s+(\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)\s*(.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        XMonitor monitor{m[1], {}, {std::stol(m[4]), std::stol(m[5]), std::stol(m[2]), std::stol(m[3])}};
        std::istringstream outputs(m[6].str());
        for (std::string o; outputs >> o;) monitor.outputs.push_back(o);
        out.push_back(monitor);
    }
    return out;
}

json::value position(long x, long y) {
    return json::object{{"x", x}, {"y", y}};
}
json::value size(long width, long height) {
    return json::object{{"width", width}, {"height", height}};
}

// The monitor record the page should get for a monitor the X server reports: GDK names a
// monitor by its output, and clips the desktop's work area to it.
json::value expected_monitor(const std::string& name, const Rect& r, const std::vector<long>& workarea, long scale) {
    const long wx = std::max(r.x, workarea[0]);
    const long wy = std::max(r.y, workarea[1]);
    const long wr = std::min(r.x + r.width, workarea[0] + workarea[2]);
    const long wb = std::min(r.y + r.height, workarea[1] + workarea[3]);
    return json::object{
        {"name", name},
        {"size", size(r.width, r.height)},
        {"position", position(r.x, r.y)},
        {"workArea", json::object{{"position", position(wx, wy)}, {"size", size(wr - wx, wb - wy)}}},
        {"scaleFactor", scale},
    };
}

// The last "Moved <x> <y>" line of the window probe's log.
std::optional<std::pair<long, long>> last_moved(const std::filesystem::path& log) {
    std::istringstream lines(read_text(log));
    std::optional<std::pair<long, long>> last;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(Moved (-?\d+) (-?\d+))")))
            last = {std::stol(m[1]), std::stol(m[2])};
    }
    return last;
}

class WindowCommands : public ::testing::Test {
protected:
    // Starts the program on the page with `part`. On X11 it then waits until the window
    // manager has placed the window and the program has heard where (its last move, in the
    // window probe's log, is the frame's place on the X server, give or take the rounding
    // of a scaled desktop), and points the mouse at (x, y) on the desktop; a Wayland
    // compositor tells its clients no place.
    std::string start(const std::string& part, AppOptions options = {}, int mouse_x = 321, int mouse_y = 123) {
        s.origin().serve_page("/", "window_commands.html");
        s.origin().serve("/part", {.content_type = "text/plain", .body = part});
        const auto log = s.dir() / "events.log";
        options.env["ORVIK_TEST_EVENT_LOG"] = log.string();
        app = s.start_app(options);
        auto window = s.wait_window();
        if (!window) {
            ADD_FAILURE() << "no window; stderr: " << app->stderr_text();
            return "";
        }
        if (wayland_desktop()) return *window;
        const auto placed = eventually(
            [&](std::string& seen) {
                const auto frame = cardinals(s, {"xprop", "-id", *window, "_NET_FRAME_EXTENTS"});
                const Rect client = client_area(s, *window);
                const auto moved = last_moved(log);
                seen = "frame extents " + std::to_string(frame.size()) + ", client at " + std::to_string(client.x) +
                       "," + std::to_string(client.y) + ", last move " +
                       (moved ? std::to_string(moved->first) + "," + std::to_string(moved->second) : "none");
                return frame.size() == 4 && moved && std::abs(moved->first - (client.x - frame[0])) <= 1 &&
                       std::abs(moved->second - (client.y - frame[2])) <= 1;
            },
            20s, 100ms);
        if (!placed) {
            ADD_FAILURE() << "the window was not placed: " << placed.message();
            return "";
        }
        s.run({"xdotool", "mousemove", std::to_string(mouse_x), std::to_string(mouse_y)});
        return *window;
    }
    void open_gate(const std::string& name) { s.origin().serve("/gate/" + name, {.body = "ok"}); }
    json::object answers() {
        auto value = s.wait_value("answers");
        if (!value || !value->is_object()) {
            ADD_FAILURE() << "no answers: " << s.results().verdict().summary();
            return {};
        }
        return value->as_object();
    }

    Session s;
    std::unique_ptr<Process> app;
};

TEST_F(WindowCommands, QueriesMatchTheXServer) {
    ORVIK_E2E_X11_ONLY("it compares the answers with the X server and its window manager");
    const auto window = start("queries");
    ASSERT_FALSE(window.empty());
    open_gate("start");
    auto a = answers();
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    const Rect client = client_area(s, window);
    EXPECT_EQ(a["inner_position"], position(client.x, client.y));
    EXPECT_EQ(a["inner_size"], size(client.width, client.height));
    // 1200 × 800 logical at scale 1 fits the 1600 × 1000 desktop.
    EXPECT_EQ(a["inner_size"], size(1200, 800));
    const auto frame = cardinals(s, {"xprop", "-id", window, "_NET_FRAME_EXTENTS"});  // left, right, top, bottom
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(a["outer_position"], position(client.x - frame[0], client.y - frame[2]));
    EXPECT_EQ(a["outer_size"], size(client.width + frame[0] + frame[1], client.height + frame[2] + frame[3]));

    EXPECT_EQ(a["scale_factor"], json::value(1));
    EXPECT_EQ(a["cursor_position"], position(321, 123));
    const std::string active = s.run({"xdotool", "getactivewindow"}).output;
    EXPECT_EQ(a["is_focused"], json::value(active.find(window) != std::string::npos)) << active;
    const std::string state = s.run({"xprop", "-id", window, "_NET_WM_STATE"}).output;
    EXPECT_EQ(a["is_maximized"], json::value(state.find("MAXIMIZED") != std::string::npos)) << state;
    EXPECT_EQ(a["is_fullscreen"], json::value(false));
    EXPECT_EQ(a["is_minimized"], json::value(false));
    EXPECT_EQ(a["is_always_on_top"], json::value(false));
    EXPECT_EQ(a["is_decorated"], json::value(true));
    EXPECT_EQ(a["is_resizable"], json::value(true));
    EXPECT_EQ(a["is_closable"], json::value(true));
    EXPECT_EQ(a["is_visible"], json::value(true));
    EXPECT_EQ(a["is_enabled"], json::value(true));
    // No settings portal on this session's bus: the theme cannot be read.
    EXPECT_EQ(a["theme"], json::value("light"));

    const auto monitors = x_monitors(s);
    ASSERT_EQ(monitors.size(), 1u);
    const auto workarea = cardinals(s, {"xprop", "-root", "_NET_WORKAREA"});
    ASSERT_GE(workarea.size(), 4u);
    const auto screen = expected_monitor(monitors[0].outputs.at(0), monitors[0].rect, workarea, 1);
    EXPECT_EQ(a["available_monitors"], json::value(json::array{screen}));
    EXPECT_EQ(a["primary_monitor"], screen);
    EXPECT_EQ(a["current_monitor"], screen);
    EXPECT_EQ(a["point_10_10"], screen);
    EXPECT_EQ(a["point_500_10"], screen);
}

// Two monitors made with xrandr on the virtual screen, and everything doubled by
// GDK_SCALE=2: physical answers must match the X server's pixels, not GTK's units.
TEST_F(WindowCommands, MonitorsAndDoubleScale) {
    ORVIK_E2E_X11_ONLY("it makes monitors with xrandr and scales the window by GDK_SCALE");
    s.run({"xrandr", "--setmonitor", "left", "800/211x1000/264+0+0", "screen"});
    s.run({"xrandr", "--setmonitor", "right", "800/211x1000/264+800+0", "none"});
    const auto monitors = x_monitors(s);
    ASSERT_EQ(monitors.size(), 2u) << s.run({"xrandr", "--listmonitors"}).output;

    AppOptions options;
    options.env["GDK_SCALE"] = "2";
    const auto window = start("queries", options, 1001, 303);
    ASSERT_FALSE(window.empty());
    open_gate("start");
    auto a = answers();
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    EXPECT_EQ(a["scale_factor"], json::value(2));
    const Rect client = client_area(s, window);
    // GTK keeps positions in its own units, here half pixels rounded down: an odd pixel
    // position comes back as the even one below it.
    EXPECT_EQ(a["inner_position"], position(client.x / 2 * 2, client.y / 2 * 2));
    EXPECT_EQ(a["inner_size"], size(client.width, client.height));
    EXPECT_EQ(a["cursor_position"], position(1001, 303));
    EXPECT_EQ(a["viewport"].as_object().at("ratio"), json::value(2));

    // GDK knows a monitor by its output: the one the `left` monitor took. The `right`
    // one has none, so GDK does not list it and a point on it has no monitor.
    const auto workarea = cardinals(s, {"xprop", "-root", "_NET_WORKAREA"});
    ASSERT_GE(workarea.size(), 4u);
    const auto left = expected_monitor("screen", monitors[0].rect, workarea, 2);
    EXPECT_EQ(a["available_monitors"], json::value(json::array{left}));
    EXPECT_EQ(a["primary_monitor"], left);
    EXPECT_EQ(a["point_10_10"], left);
    // 500 is in GTK's units: 1000 pixels, on `right`.
    EXPECT_EQ(a["point_500_10"], json::value(nullptr));
}

// The page checks its own answers (is_maximized follows each toggle); on X11 the window
// manager's state and the maximised size are compared as well, which a Wayland compositor
// does not show its clients.
TEST_F(WindowCommands, ToggleMaximizeByCommandAndByDoubleClickOnTheDragRegion) {
    const auto window = start("maximize");
    ASSERT_FALSE(window.empty());
    const bool x11 = !wayland_desktop();
    auto maximized = [&] {
        return s.run({"xprop", "-id", window, "_NET_WM_STATE"}).output.find("_NET_WM_STATE_MAXIMIZED_VERT") !=
               std::string::npos;
    };
    if (x11) {
        EXPECT_FALSE(maximized());
    }
    open_gate("start");

    ASSERT_TRUE(s.wait_value("maximized_size")) << s.results().verdict().summary();
    if (x11) {
        EXPECT_TRUE(maximized());
        // What the page reads comes to be the maximised window's size on the X server.
        EXPECT_TRUE(eventually(
            [&](std::string& seen) {
                const Rect client = client_area(s, window);
                const auto read = s.results().value("maximized_size");
                seen = "page " + (read ? json::serialize(*read) : std::string("nothing")) + ", X " +
                       std::to_string(client.width) + "x" + std::to_string(client.height);
                return read == size(client.width, client.height);
            },
            30s, 100ms));
    }
    open_gate("checked-maximized");

    ASSERT_TRUE(s.wait_value("restored")) << s.results().verdict().summary();
    if (x11) {
        EXPECT_FALSE(maximized());
    }

    // A real double click, 40 pixels into the page's drag region, its two clicks sent to
    // the X server together (double_click): whether the program sees a double click
    // depends only on the time between the clicks as the desktop stamps them, which is
    // then no longer what a loaded machine makes of a sleep between two requests. The
    // page's place is taken once two screenshots agree on it: the restored window may
    // still be drawn maximised in the first.
    std::optional<ScreenPoint> origin = page_origin(s);
    ASSERT_TRUE(origin);
    ASSERT_TRUE(eventually(
        [&](std::string& seen) {
            const auto again = page_origin(s);
            const bool same = again && again->x == origin->x && again->y == origin->y;
            seen = again ? "page at " + std::to_string(again->x) + "," + std::to_string(again->y) : "no page";
            if (again) origin = again;
            return same;
        },
        30s));
    double_click(s, {origin->x + 300, origin->y + 40});
    open_gate("double-clicked");
    ASSERT_TRUE(s.wait_value("maximized_by_drag_region")) << s.results().verdict().summary();
    if (x11) {
        EXPECT_TRUE(maximized());
    }
    open_gate("checked-drag");
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
}

}  // namespace
}  // namespace orvik::e2e
