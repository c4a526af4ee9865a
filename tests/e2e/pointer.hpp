#pragma once
// The real pointer and keyboard on the test desktop, for tests that drive the program as a
// user does (xdotool): where a window is, clicks, drags, and the window's Navigate menu.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The top-left corner of a window's client area on the screen (xwininfo, because
// xdotool counts the frame of a reparented window twice).
inline std::optional<ScreenPoint> client_origin(Session& s, const std::string& window) {
    auto r = s.run({"xwininfo", "-id", window});
    std::optional<int> x;
    std::optional<int> y;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](std::string_view label) -> std::optional<int> {
            auto at = line.find(label);
            if (at == std::string::npos) return std::nullopt;
            return std::stoi(line.substr(at + label.size()));
        };
        if (auto v = value("Absolute upper-left X:")) x = v;
        if (auto v = value("Absolute upper-left Y:")) y = v;
    }
    if (!x || !y) return std::nullopt;
    return ScreenPoint{*x, *y};
}

// A colour that nothing on the test desktops has but a marker painted on purpose.
using MarkColour = std::array<unsigned char, 3>;
// The square that harness.markOrigin() paints at the top-left corner of a page's viewport.
inline constexpr MarkColour kOriginMark = {255, 0, 254};
// The drag source's window (tests/support/drag_source.cpp), all of it.
inline constexpr MarkColour kDragSourceMark = {0, 254, 1};
inline constexpr int kMarkSize = 8;

// The screenshot in which find_mark last looked for a mark.
inline std::filesystem::path mark_shot(Session& s) {
    return s.dir() / "marks.ppm";
}

// The top-left corner of the first square of kMarkSize pixels of `colour` on the screen,
// in the X root window's coordinates that xdotool's pointer uses, found in screenshots of
// the whole desktop until one shows it (or `timeout` passes; mark_shot is the last one).
// On a Wayland desktop this is how a test learns where a window is: weston draws its
// output into its own window of the Xvfb, pixel for pixel, and a client is not told where
// its window sits there.
inline std::optional<ScreenPoint> find_mark(Session& s, const MarkColour& colour, std::chrono::milliseconds timeout) {
    const auto shot = mark_shot(s);
    std::optional<ScreenPoint> found;
    const auto seen_mark = eventually(
        [&](std::string& seen) {
            s.run({"import", "-window", "root", "-depth", "8", "ppm:" + shot.string()}, 20s);
            const std::string image = read_text(shot);
            // A binary PPM: "P6", width, height, the largest value (255), one white space,
            // then three bytes a pixel.
            std::istringstream header(image);
            std::string magic;
            int width = 0;
            int height = 0;
            int largest = 0;
            header >> magic >> width >> height >> largest;
            const auto start = static_cast<std::size_t>(header.tellg()) + 1;
            if (magic != "P6" || largest != 255 || image.size() < start + std::size_t(width) * height * 3) {
                seen = "no screenshot";
                return false;
            }
            const auto marked = [&](int x, int y) {
                if (x < 0 || y < 0 || x >= width || y >= height) return false;
                const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + start +
                                (static_cast<std::size_t>(y) * width + x) * 3;
                return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
            };
            const auto whole_mark = [&](int x, int y) {
                for (int dy = 0; dy < kMarkSize; ++dy) {
                    for (int dx = 0; dx < kMarkSize; ++dx) {
                        if (!marked(x + dx, y + dy)) return false;
                    }
                }
                return true;
            };
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (marked(x, y) && !marked(x - 1, y) && !marked(x, y - 1) && whole_mark(x, y)) {
                        found = ScreenPoint{x, y};
                        return true;
                    }
                }
            }
            seen = "no such mark on the screen";
            return false;
        },
        timeout, 200ms);
    if (!seen_mark) {
        ADD_FAILURE() << "the mark was not found: " << seen_mark.message();
        return std::nullopt;
    }
    return found;
}

// Where the top-left corner of a page's viewport is on the screen: the marker of
// harness.markOrigin(), once the page has painted it.
inline std::optional<ScreenPoint> page_origin(Session& s, std::chrono::milliseconds timeout = 30s) {
    return find_mark(s, kOriginMark, timeout);
}

inline void move_pointer(Session& s, ScreenPoint to) {
    s.run({"xdotool", "mousemove", std::to_string(to.x), std::to_string(to.y)});
    std::this_thread::sleep_for(80ms);
}

inline void click_at(Session& s, ScreenPoint at, const std::string& button = "1") {
    s.run({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)});
    std::this_thread::sleep_for(150ms);
    s.run({"xdotool", "click", button});
}

// A double click of button 1 at `at`. Both clicks go to the X server in one batch
// (orvik-x-clicks): clicked by separate requests with sleeps between them, the clicks were
// as far apart as a loaded machine made those sleeps, and the program saw two single
// clicks once that passed the double-click time.
inline void double_click(Session& s, ScreenPoint at) {
    const auto r = s.run({ORVIK_X_CLICKS, std::to_string(at.x), std::to_string(at.y), "1", "2"});
    EXPECT_EQ(r.status, 0) << "orvik-x-clicks: " << r.output;
}

// Presses the keys named in `keys`, separated by spaces, one after the other. The X
// server hands them to the program in order, after all input sent before; a test waits
// for what they cause.
inline void press_keys(Session& s, const std::string& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "80"};
    std::istringstream names(keys);
    for (std::string name; names >> name;) argv.push_back(name);
    s.run(argv);
}

// The program's open menus: GTK shows a menu in an override-redirect window of the
// program's class straight under the root window, where the program's own window (inside
// the window manager's frame) never is.
inline std::string open_menus(Session& s) {
    if (wayland_desktop()) {
        // Wayland clients cannot see each other's surfaces: ask the accessibility bus.
        return s.run({ORVIK_A11Y_PROBE, "menu-open", "-"}).status == 0 ? "open" : "";
    }
    auto r = s.run({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--class", "orvik-mirevault-app"});
    return r.status == 0 ? r.output : std::string();
}

// Waits until some menu of the program is open (`open`) or none is.
inline ::testing::AssertionResult wait_menus(Session& s, bool open) {
    return eventually(
        [&](std::string& seen) {
            seen = open_menus(s);
            return seen.empty() != open;
        },
        30s);
}

// On Wayland, presses `key` and holds it until the accessibility bus shows the menu bar's
// menu `menu` ("-": any menu) open, then releases it. weston opens a menu only for the
// serial of the seat's latest key event, and GTK asks with the serial of the latest key
// it has read: with press and release sent back to back, weston could take the release
// while a loaded program was still opening the menu for the press, and refused the menu
// (it closed at once, and the keys after it went to the window). The desktop does not
// repeat keys (start_compositor), so the held key is pressed once.
inline void hold_key_until_menu(Session& s, const std::string& key, const std::string& menu) {
    s.run({"xdotool", "keydown", key});
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = "menu " + menu + " not open";
            return s.run({ORVIK_A11Y_PROBE, "menu-open", menu}).status == 0;
        },
        30s))
        << "the menu did not open for " << key;
    s.run({"xdotool", "keyup", key});
}

// With a menu of the bar open, moves on to the next menu of the bar, `menu`, with the Right
// key, and waits until it is open on Wayland (hold_key_until_menu).
inline void open_next_menu(Session& s, const std::string& menu) {
    if (wayland_desktop()) {
        hold_key_until_menu(s, "Right", menu);
    } else {
        press_keys(s, "Right");
    }
}

// Opens the first menu of the window's bar ("Navigate") and waits until it is shown: with
// a click on its title on X11; on Wayland, where a client does not know where its window
// sits inside the compositor, from the keyboard (F10), as a keyboard user does.
inline void open_first_menu(Session& s, const std::string& window) {
    if (wayland_desktop()) {
        // F10 while a menu is still closing (just after an activation) would close it
        // again: first wait until none is open.
        EXPECT_TRUE(wait_menus(s, false)) << "a menu stayed open";
        s.run({"xdotool", "windowfocus", "--sync", window});
        EXPECT_TRUE(s.wait_active());
        // F10 is held until the menu shows, as a hand holds a key for a moment.
        hold_key_until_menu(s, "F10", "-");
        return;
    } else {
        auto origin = client_origin(s, window);
        if (!origin) {
            ADD_FAILURE() << "window " << window << " has no place on the screen";
            return;
        }
        s.run({"xdotool", "mousemove", std::to_string(origin->x + 20), std::to_string(origin->y + 10), "click", "1"});
    }
    EXPECT_TRUE(wait_menus(s, true)) << "the menu did not open";
}

// Clicks "Navigate" and picks its n-th item (1: Back, 2: Forward, 3: Reload).
inline void choose_navigate_item(Session& s, const std::string& window, int n) {
    open_first_menu(s, window);
    for (int i = 0; i < n; ++i) press_keys(s, "Down");
    press_keys(s, "Return");
}

// Presses button 1 on `from`, moves in steps through each point of `path` and releases
// at the last one. Each step waits a little, so that the drag's source and the window
// under the pointer see every motion as a user's hand would make it. With `begun`, the
// pointer goes on from the first step past the drag threshold only once that holds (the
// drag's source has started the drag), so that the drag does not depend on how soon a
// loaded source starts it: a start that came after the release would be refused by a
// Wayland compositor, and nothing dragged. With `arrived`, the button is released only
// once that holds (the target has heard the pointer at the last point): a drop at a
// loaded moment otherwise came with the position of a step before.
inline void drag(Session& s, ScreenPoint from, const std::vector<ScreenPoint>& path,
                 const std::function<bool(std::string& seen)>& arrived = {},
                 const std::function<bool(std::string& seen)>& begun = {}) {
    move_pointer(s, from);
    s.run({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    ScreenPoint at = from;
    // Far enough from the press, along one axis, for the toolkit to start a drag (its
    // threshold is 8 pixels).
    constexpr int kPastThreshold = 16;
    bool started = !begun;
    for (const auto& to : path) {
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            const ScreenPoint step{at.x + (to.x - at.x) * i / kSteps, at.y + (to.y - at.y) * i / kSteps};
            move_pointer(s, step);
            if (!started && std::max(std::abs(step.x - from.x), std::abs(step.y - from.y)) >= kPastThreshold) {
                EXPECT_TRUE(eventually(begun, 30s)) << "the drag did not start";
                started = true;
            }
        }
        at = to;
        std::this_thread::sleep_for(200ms);
    }
    if (arrived) {
        EXPECT_TRUE(eventually(arrived, 30s)) << "the drag's target did not hear its last position";
    }
    s.run({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(300ms);
}

}  // namespace orvik::e2e
