// The event bus seen from pages of the test origin in the real window: listen, emit,
// unlisten and emit_to from the page (tests/e2e/pages/events_*.html, with the page-side
// helpers of event_api.js), and the built-in window events raised when the window
// manager moves, resizes and closes the window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/file_drag.hpp"
#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

void serve_event_pages(Session& s, const std::string& page, const std::string& mode = "") {
    Server::Response response;
    response.body = "<script>window.eventMode = '" + mode + "'</script>\n" + read_text(pages_dir() / page);
    s.origin().serve("/", response);
    s.origin().serve_page("/event_api.js", "event_api.js");
}

TEST(EventBus, ListenEmitUnlistenFromThePage) {
    Session s;
    serve_event_pages(s, "events_basic.html");
    auto app = s.start_app();
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
}

TEST(EventBus, EmitToReachesOnlyMatchingTargets) {
    Session s;
    serve_event_pages(s, "events_targets.html");
    auto app = s.start_app();
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
}

// The X server's view of the top-level window: its frame's origin on the root window
// (what the window reports as its position) and its client size, in device pixels.
struct XGeometry {
    long x = 0, y = 0, width = 0, height = 0;
};

std::optional<XGeometry> x_geometry(Session& s, const std::string& window) {
    auto info = s.run({"xwininfo", "-id", window}).output;
    auto field = [&](const char* name) -> std::optional<long> {
        std::smatch m;
        if (!std::regex_search(info, m, std::regex(std::string(name) + ":\\s+(-?\\d+)"))) return std::nullopt;
        return std::stol(m[1]);
    };
    auto ax = field("Absolute upper-left X"), ay = field("Absolute upper-left Y");
    auto rx = field("Relative upper-left X"), ry = field("Relative upper-left Y");
    auto w = field("Width"), h = field("Height");
    if (!ax || !ay || !rx || !ry || !w || !h) return std::nullopt;
    return XGeometry{*ax - *rx, *ay - *ry, *w, *h};
}

std::string json(const std::optional<boost::json::value>& v) {
    return v ? boost::json::serialize(*v) : std::string("none");
}

// Waits until the page's last report under `key` is `expected`.
bool wait_report(Session& s, const std::string& key, const std::string& expected,
                 std::chrono::milliseconds timeout = 30s) {
    return s.results().wait_until(
        [&] {
            auto it = s.results().values.find(key);
            return it != s.results().values.end() && boost::json::serialize(it->second) == expected;
        },
        timeout);
}

struct GeometryCase {
    const char* what;
    const char* scale;  // GDK_SCALE, or none
    const char* width;
    const char* height;
    const char* x;
    const char* y;
};

TEST(EventBus, ResizeAndMoveCarryTheXServersNumbers) {
    ORVIK_E2E_X11_ONLY("it compares the events with the X server's window geometry");
    const GeometryCase cases[] = {
        {"scale 1", nullptr, "900", "700", "237", "141"},
        // The window is at least 360 x 600 logical pixels: 720 x 1200 device pixels here.
        {"scale 2", "2", "1000", "1240", "300", "160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        serve_event_pages(s, "events_window.html");
        AppOptions options;
        if (c.scale != nullptr) options.env["GDK_SCALE"] = c.scale;
        auto app = s.start_app(options);
        auto window = s.wait_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(s.wait_value("listening")) << app->stderr_text();

        ASSERT_EQ(s.run({"xdotool", "windowsize", *window, c.width, c.height}).status, 0);
        const std::string size = std::string(R"({"width":)") + c.width + R"(,"height":)" + c.height + "}";
        EXPECT_TRUE(wait_report(s, "resize", size)) << json(s.results().value("resize"));
        auto x = x_geometry(s, *window);
        ASSERT_TRUE(x);
        EXPECT_EQ(std::to_string(x->width) + "x" + std::to_string(x->height), std::string(c.width) + "x" + c.height);

        ASSERT_EQ(s.run({"xdotool", "windowmove", *window, c.x, c.y}).status, 0);
        // The page hears where the X server put the frame, whatever the window manager made
        // of the request.
        EXPECT_TRUE(eventually(
            [&](std::string& seen) {
                auto now = x_geometry(s, *window);
                const std::string page = json(s.results().value("move"));
                seen = "page: " + page + ", X: " + (now ? std::to_string(now->x) + "," + std::to_string(now->y) : "?");
                return now && (now->x != 0 || now->y != 0) &&
                       page == R"({"x":)" + std::to_string(now->x) + R"(,"y":)" + std::to_string(now->y) + "}";
            },
            30s, 100ms));
    }
}

TEST(EventBus, APageListenerHoldsTheCloseUntilItUnlistens) {
    Session s;
    serve_event_pages(s, "events_window.html", "hold");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("listening")) << app->stderr_text();

    ASSERT_TRUE(s.close_window(*window));
    ASSERT_TRUE(wait_report(s, "close", R"({"count":1,"payload":null})")) << json(s.results().value("close"));
    ASSERT_TRUE(s.wait_value("unlistened"));
    // The close was held: the program still answers the page after it.
    ASSERT_TRUE(s.round_trip(*window));
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(s.wait_window("Mirevault Orvik", 30s)) << "the window is still there";

    // Nobody holds it any more: the next close ends the program normally.
    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
}

// A page that listened to the close request for its window (and to resizes and drags)
// and then was replaced: by a reload, or by a page of the other origin. The later page
// plants a listener registry of its own under every id the first could have had; none
// of the first page's events reaches it, and the user's close ends the program.
class StaleListeners : public ::testing::TestWithParam<const char*> {};

TEST_P(StaleListeners, EndWithTheirPage) {
    Session s;
    Server::Response start;
    start.body = std::string("<!doctype html><script>location.replace('/stale?mode=") + GetParam() + "')</script>";
    s.origin().serve("/", std::move(start));
    s.origin().serve_page("/event_api.js", "event_api.js");
    s.origin().serve_page("/stale", "events_stale.html");
    s.second_origin().serve_page("/stale", "events_stale.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("first_listening")) << app->stderr_text();
    auto later = s.wait_value("later");
    ASSERT_TRUE(later) << app->stderr_text();
    std::string origin = std::string(GetParam()) == "reload" ? s.origin_url() : s.second_origin_url();
    origin.pop_back();  // the page reports location.origin, without the closing "/"
    EXPECT_EQ(json(later), R"({"origin":")" + origin + R"("})");

    // A resize, from outside on X11; on Wayland, where only the user resizes a window,
    // with the title bar's maximise button.
    if (wayland_desktop()) {
        ASSERT_EQ(s.run({ORVIK_A11Y_PROBE, "press", "Mirevault Orvik", "Maximize"}).status, 0);
    } else {
        ASSERT_EQ(s.run({"xdotool", "windowsize", *window, "900", "700"}).status, 0);
    }
    auto hits = s.wait_value("later_hits", 15s);
    ASSERT_TRUE(hits) << "the later page saw no resize";
    EXPECT_EQ(json(hits), "[]");

    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(15s), 0) << "a page that has gone held the window\n" << app->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Replacements, StaleListeners, ::testing::Values("reload", "navigate"));

// Page loads in a row, each running listen/emit/unlisten cycles and then reloading with
// three listeners left behind: the table ends empty and the shell's heap where it was
// once warm (less than 64 bytes per cycle). ORVIK_SOAK_LOADS and ORVIK_SOAK_CYCLES scale
// it up (1000 and 100 for the full soak).
TEST(EventBus, ListenersOfReloadedPagesLeaveNothingBehind) {
    auto setting = [](const char* name, long fallback) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::atol(value) : fallback;
    };
    const long loads = setting("ORVIK_SOAK_LOADS", 100);
    const long cycles = setting("ORVIK_SOAK_CYCLES", 20);
    Session s;
    s.origin().serve_page("/event_api.js", "event_api.js");
    s.origin().serve_page("/soak", "events_soak.html");
    Server::Response start;
    start.body =
        "<!doctype html><script>sessionStorage.clear(); location.replace('/soak?loads=" + std::to_string(loads) +
        "&cycles=" + std::to_string(cycles) + "')</script>";
    s.origin().serve("/", std::move(start));
    auto app = s.start_app();
    auto verdict = s.wait_verdict(std::chrono::milliseconds(60000 + loads * 500 + loads * cycles * 20), app.get());
    ASSERT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
    auto warm = s.results().value("warm");
    auto end = s.results().value("end");
    ASSERT_TRUE(warm && end) << "the page did not report its readings";
    EXPECT_EQ(json(warm->at("listeners")), "3") << "the warm page's own leftovers";
    EXPECT_EQ(json(end->at("listeners")), "0") << "listeners of earlier page loads are still in the table";
    const auto heap = [](const boost::json::value& v) {
        return static_cast<long>(v.at("memory").at("heapBytes").to_number<double>());
    };
    const long measured_cycles = (loads - loads / 5) * cycles;
    std::printf("%ld page loads, %ld cycles each: heap %ld B when warm, %ld B at the end\n", loads, cycles, heap(*warm),
                heap(*end));
    EXPECT_LT(heap(*end) - heap(*warm), measured_cycles * 64);
}

TEST(EventBus, AListenerForAnyTargetDoesNotHoldTheClose) {
    Session s;
    serve_event_pages(s, "events_window.html", "any");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("listening")) << app->stderr_text();
    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
}

TEST(EventBus, FocusAndBlurFollowTheWindowManager) {
    ORVIK_E2E_X11_ONLY("it minimises and activates the window through the window manager");
    Session s;
    serve_event_pages(s, "events_window.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("listening")) << app->stderr_text();
    ASSERT_EQ(s.run({"wmctrl", "-i", "-a", *window}).status, 0);
    ASSERT_EQ(s.run({"xdotool", "windowminimize", *window}).status, 0);
    EXPECT_TRUE(s.wait_value("blur", 30s)) << "blur";
    auto count = [&] {
        auto v = s.results().value("focus");
        return v && v->is_int64() ? v->get_int64() : 0;
    };
    const auto before = count();
    ASSERT_EQ(s.run({"wmctrl", "-i", "-a", *window}).status, 0);
    EXPECT_TRUE(s.results().wait_until(
        [&] {
            auto it = s.results().values.find("focus");
            return it != s.results().values.end() && it->second.is_int64() && it->second.get_int64() > before;
        },
        30s))
        << "focus after restoring: " << json(s.results().value("focus"));
}

// Files dragged from another desktop window over the page with the real pointer: the
// page hears drag-enter with the paths, drag-over without them, then drag-leave when
// the files leave again, or drag-drop when they are released over it.

// The drags the page reported so far.
std::vector<boost::json::value> drags(Session& s) {
    auto v = s.results().value("drags");
    if (!v || !v->is_array()) return {};
    return {v->get_array().begin(), v->get_array().end()};
}

TEST(EventBus, DraggedFilesReachThePageAsDragEvents) {
    namespace fs = std::filesystem;
    Session s;
    const fs::path a = s.dir() / "a.txt";
    const fs::path b = s.dir() / "b c.png";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    serve_event_pages(s, "events_drop.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(s.wait_value("ready")) << app->stderr_text();
    auto origin = page_origin(s);
    ASSERT_TRUE(origin);
    auto source = DragSource::start(s, {a, b});
    ASSERT_TRUE(source) << "no drag source window";
    const ScreenPoint grab = source->grab();
    const int x0 = origin->x + source->free_band(*origin);
    boost::json::array both{a.string(), b.string()};

    auto check_sequence = [&](const std::vector<boost::json::value>& seen, std::string_view last) {
        ASSERT_GE(seen.size(), 3u) << boost::json::serialize(boost::json::array(seen.begin(), seen.end()));
        const auto& enter = seen.front().as_array();
        EXPECT_EQ(enter.at(0), "velka://drag-enter");
        EXPECT_EQ(enter.at(1).as_object().at("paths"), both);
        EXPECT_TRUE(enter.at(1).as_object().at("position").as_object().contains("x"));
        for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
            const auto& over = seen[i].as_array();
            EXPECT_EQ(over.at(0), "velka://drag-over");
            EXPECT_FALSE(over.at(1).as_object().contains("paths")) << boost::json::serialize(over);
            EXPECT_TRUE(over.at(1).as_object().at("position").as_object().contains("y"));
        }
        EXPECT_EQ(seen.back().as_array().at(0), boost::json::string(last));
    };

    // Over the page and out again.
    ASSERT_TRUE(source->drag_through({{x0 + 100, origin->y + 300}, {x0 + 120, origin->y + 340}, grab}))
        << source->output();
    ASSERT_TRUE(s.results().wait_until(
        [&] {
            auto it = s.results().values.find("drags");
            return it != s.results().values.end() && it->second.is_array() && !it->second.as_array().empty() &&
                   it->second.as_array().back().as_array().at(0) == "velka://drag-leave";
        },
        30s))
        << boost::json::serialize(boost::json::array(drags(s).begin(), drags(s).end()));
    const auto out_again = drags(s);
    check_sequence(out_again, "velka://drag-leave");
    EXPECT_TRUE(out_again.back().as_array().at(1).is_null());

    // Over the page and released there.
    const ScreenPoint release{x0, origin->y + 400};
    // Released once the page has heard the pointer over the release point.
    const auto over_release = [&](std::string& seen) {
        const auto all = drags(s);
        if (all.empty()) return false;
        seen = boost::json::serialize(all.back());
        const auto& last = all.back().as_array();
        return last.at(0) == "velka://drag-over" &&
               std::abs(last.at(1).as_object().at("position").at("x").to_number<double>() - (release.x - origin->x)) <=
                   2;
    };
    ASSERT_TRUE(source->drag_through({{x0 + 200, origin->y + 300}, release}, 30s, over_release)) << source->output();
    ASSERT_TRUE(s.results().wait_until(
        [&] {
            auto it = s.results().values.find("drags");
            return it != s.results().values.end() && it->second.as_array().size() > out_again.size() &&
                   it->second.as_array().back().as_array().at(0) == "velka://drag-drop";
        },
        30s))
        << boost::json::serialize(boost::json::array(drags(s).begin(), drags(s).end()))
        << "\ndrag source: " << source->output();
    const auto all = drags(s);
    const std::vector<boost::json::value> dropped(all.begin() + static_cast<std::ptrdiff_t>(out_again.size()),
                                                  all.end());
    check_sequence(dropped, "velka://drag-drop");
    const auto& drop = dropped.back().as_array().at(1).as_object();
    EXPECT_EQ(drop.at("paths"), both);
    // The position is the pointer's, relative to the web view.
    EXPECT_NEAR(drop.at("position").at("x").to_number<double>(), release.x - origin->x, 2);
    EXPECT_NEAR(drop.at("position").at("y").to_number<double>(), release.y - origin->y, 2);
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orvik::e2e
