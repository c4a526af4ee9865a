// Files dragged from another desktop window onto the web view, moved with the real
// pointer: the window reports Enter, Over for each motion and then Drop (consumed, so
// the page gets no HTML drop) or, when the files are dragged out again, Leave.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/file_drag.hpp"
#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

// The drag reports of the window probe's log, in order.
std::vector<std::string> drag_lines(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Drag")) out.push_back(line);
    }
    return out;
}

// Waits until the drag lines of the log satisfy `ready`; a failure shows the last lines.
::testing::AssertionResult wait_drags(const fs::path& log,
                                      const std::function<bool(const std::vector<std::string>&)>& ready,
                                      std::chrono::milliseconds timeout = 30s) {
    return eventually(
        [&](std::string& seen) {
            const auto lines = drag_lines(log);
            seen = ::testing::PrintToString(lines);
            return ready(lines);
        },
        timeout, 100ms);
}

struct Fields {
    std::string kind;
    double x = 0;
    double y = 0;
    std::string paths;
};

Fields parse(const std::string& line) {
    Fields f;
    std::istringstream in(line);
    in >> f.kind;
    if (f.kind != "DragLeave") in >> f.x >> f.y;
    in >> std::ws;
    std::getline(in, f.paths);
    return f;
}

TEST(FileDrop, DraggedOutReportsLeaveAndDroppedReportsDrop) {
    Session s;
    const fs::path log = s.dir() / "events.log";
    const fs::path a = s.dir() / "a.txt";
    const fs::path b = s.dir() / "b c.png";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    s.origin().serve_page("/", "file_drop.html");
    auto app = s.start_app({.env = {{"ORVIK_TEST_EVENT_LOG", log.string()}}});
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("ready"));
    auto origin = page_origin(s);
    ASSERT_TRUE(origin);

    auto source = DragSource::start(s, {a, b});
    ASSERT_TRUE(source) << "no drag source window";
    const ScreenPoint grab = source->grab();
    const int x0 = origin->x + source->free_band(*origin);
    const std::string both = a.string() + "|" + b.string();

    // Over the page and out again, released over the source: no drop.
    ASSERT_TRUE(source->drag_through({{x0 + 100, origin->y + 300}, {x0 + 120, origin->y + 340}, grab}))
        << source->output();
    ASSERT_TRUE(wait_drags(log, [](const auto& lines) { return !lines.empty() && lines.back() == "DragLeave"; }));
    auto out_again = drag_lines(log);
    ASSERT_GE(out_again.size(), 3U) << ::testing::PrintToString(out_again);
    EXPECT_EQ(parse(out_again.front()).kind, "DragEnter");
    EXPECT_EQ(parse(out_again.front()).paths, both);
    for (std::size_t i = 1; i + 1 < out_again.size(); ++i) {
        EXPECT_EQ(parse(out_again[i]).kind, "DragOver") << out_again[i];
    }

    // Over the page and released there: a drop, and no leave after it.
    const ScreenPoint release{x0, origin->y + 400};
    // Released once the program has heard the pointer over the release point.
    const auto over_release = [&](std::string& seen) {
        const auto lines = drag_lines(log);
        if (lines.empty()) return false;
        seen = lines.back();
        const Fields last = parse(lines.back());
        return last.kind == "DragOver" && std::abs(last.x - (release.x - origin->x)) <= 2;
    };
    ASSERT_TRUE(source->drag_through({{x0 + 200, origin->y + 300}, release}, 30s, over_release)) << source->output();
    ASSERT_TRUE(wait_drags(
        log,
        [&](const auto& lines) { return lines.size() > out_again.size() && lines.back().starts_with("DragDrop"); }))
        << "drag source: " << source->output();
    // A wrong Leave or an HTML drop would have shown before a later key press has been
    // through the page. (On Wayland the drag source's window took the keyboard when it
    // came up: a click gives it back to the program's window, as a user's would.)
    if (wayland_desktop()) click_at(s, release);
    ASSERT_TRUE(s.round_trip(*window));
    const auto all = drag_lines(log);
    const std::vector<std::string> dropped(all.begin() + static_cast<std::ptrdiff_t>(out_again.size()), all.end());
    ASSERT_GE(dropped.size(), 3U) << ::testing::PrintToString(dropped);
    EXPECT_EQ(parse(dropped.front()).kind, "DragEnter");
    EXPECT_EQ(parse(dropped.front()).paths, both);
    for (std::size_t i = 1; i + 1 < dropped.size(); ++i) {
        EXPECT_EQ(parse(dropped[i]).kind, "DragOver") << dropped[i];
    }
    const Fields drop = parse(dropped.back());
    EXPECT_EQ(drop.kind, "DragDrop");
    EXPECT_EQ(drop.paths, both);
    // The drop position is the pointer's position in the view.
    EXPECT_NEAR(drop.x, release.x - origin->x, 2);
    EXPECT_NEAR(drop.y, release.y - origin->y, 2);
    // The page did not receive the files as an HTML drop.
    EXPECT_FALSE(s.results().value("html_drop")) << "the page got an HTML drop";
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orvik::e2e
