// The program opens its window on the web application: window, origin, data directory,
// cookies, shutdown, fatal start-up errors, queued scripts and automation.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

int close_window(Session& s) {
    return s.close_window("") ? 0 : 1;
}

TEST(Foundation, WindowOpensOnTheOriginWithTitleAndSize) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    auto app = s.start_app();
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    auto window = s.wait_window();
    ASSERT_TRUE(window) << "no window titled Mirevault Orvik";
    if (!wayland_desktop()) {
        auto geometry = s.run({"xdotool", "getwindowgeometry", *window});
        EXPECT_NE(geometry.output.find("Geometry: 1200x800"), std::string::npos) << geometry.output;
        EXPECT_EQ(s.run({"xdotool", "getwindowname", *window}).output, "Mirevault Orvik\n");
    }
    // What the page is told: the client area is the manifest's 1200 x 800 on either
    // desktop (on Wayland without the shadow of the frame the window draws itself), the
    // frame is as wide and taller by its title bar (Wayland) or the window manager's.
    auto sizes = s.wait_value("sizes");
    ASSERT_TRUE(sizes);
    const auto& told = sizes->as_object();
    EXPECT_EQ(told.at("inner"), json::parse(R"({"width":1200,"height":800})")) << json::serialize(*sizes);
    const auto& outer = told.at("outer").as_object();
    const auto& view = told.at("view").as_object();
    EXPECT_EQ(view.at("width").to_number<int>(), 1200) << json::serialize(*sizes);
    EXPECT_LT(view.at("height").to_number<int>(), 800) << "the menu bar is above the web view";
    if (wayland_desktop()) {
        EXPECT_EQ(outer.at("width").to_number<int>(), 1200) << json::serialize(*sizes);
        EXPECT_GT(outer.at("height").to_number<int>(), 800) << json::serialize(*sizes);
        EXPECT_LT(outer.at("height").to_number<int>(), 900) << "a title bar, not a shadow: " << json::serialize(*sizes);
    } else {
        EXPECT_GE(outer.at("width").to_number<int>(), 1200) << json::serialize(*sizes);
        EXPECT_GE(outer.at("height").to_number<int>(), 800) << json::serialize(*sizes);
    }

    // The base itself was requested, never base + "index.html".
    auto requests = s.origin().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "GET /");
    for (const auto& r : requests) EXPECT_EQ(r.find("index.html"), std::string::npos) << r;
}

TEST(Foundation, MinimumSizeIsEnforced) {
    ORVIK_E2E_X11_ONLY("it resizes the window from outside, as only an X11 window manager lets a client");
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    s.run({"xdotool", "windowsize", *window, "100", "100"});
    // The window manager settles on the smallest size the hints allow; a window without
    // them would stay at 100 x 100 and never get there.
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = s.run({"xdotool", "getwindowgeometry", *window}).output;
            return seen.find("Geometry: 360x600") != std::string::npos;
        },
        30s));
}

TEST(Foundation, ClosingTheWindowEndsWithStatusZero) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    auto app = s.start_app();
    ASSERT_TRUE(s.wait_window());
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    EXPECT_EQ(close_window(s), 0);
    EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
}

TEST(Foundation, DataDirectoryAndCookiesSurviveARestart) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    const auto data = s.home() / ".local/share/com.mirevault.orvik";
    {
        auto app = s.start_app();
        auto verdict = s.wait_verdict(30s, app.get());
        ASSERT_TRUE(verdict.ok()) << verdict.summary();
        EXPECT_EQ(s.results().value("cookie_before")->as_string(), "");
        ASSERT_TRUE(s.wait_window());
        close_window(s);
        ASSERT_EQ(app->wait(30s), 0);
    }
    ASSERT_TRUE(fs::is_directory(data));
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    // The directory holds a credential (the cookie file): private to the user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto cookies = read_text(data / "cookies");
    EXPECT_NE(cookies.find("orvik_session\tkept"), std::string::npos) << cookies;

    s.results().reset();
    auto again = s.start_app();
    auto verdict = s.wait_verdict(30s, again.get());
    ASSERT_TRUE(verdict.done) << verdict.summary();
    EXPECT_EQ(s.results().value("cookie_before")->as_string(), "orvik_session=kept");
}

TEST(Foundation, RelativeXdgDataHomeIsIgnored) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    auto app = s.start_app({.env = {{"XDG_DATA_HOME", "relative/data"}}});
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    EXPECT_TRUE(fs::is_directory(s.home() / ".local/share/com.mirevault.orvik"));
    EXPECT_FALSE(fs::exists(s.home() / "relative"));
}

TEST(Foundation, AbsoluteXdgDataHomeIsUsedWithMissingParents) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    const auto base = s.dir() / "deep/er/data";
    auto app = s.start_app({.env = {{"XDG_DATA_HOME", base.string()}}});
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    EXPECT_TRUE(fs::is_directory(base / "com.mirevault.orvik"));
}

TEST(Foundation, UnopenableDisplayIsFatal) {
    Session s;
    // A display that is not there: an X server nobody runs, or a compositor's socket
    // that does not exist.
    const Env nowhere = wayland_desktop() ? Env{{"WAYLAND_DISPLAY", "wayland-nowhere"}} : Env{{"DISPLAY", ":4999"}};
    auto app = s.start_app({.env = nowhere});
    EXPECT_EQ(app->wait(20s), 101);
    EXPECT_EQ(app->stderr_text().rfind("Failed to initialize gtk backend!", 0), 0u) << app->stderr_text();
}

TEST(Foundation, ScriptsEvaluatedBeforeTheFirstCommitRunAfterItInOrder) {
    Session s;
    s.origin().serve_page("/", "window_basics.html");
    auto app = s.start_app({.env = {{"ORVIK_TEST_EARLY_SCRIPTS", "3"}}});
    auto verdict = s.wait_verdict(30s, app.get());
    ASSERT_TRUE(verdict.done) << verdict.summary();
    auto early = s.results().value("early");
    ASSERT_TRUE(early);
    EXPECT_EQ(boost::json::serialize(*early), "[1,2,3]");
}

TEST(Foundation, PageWindowCloseRemovesOnlyTheWebView) {
    Session s;
    // The page closes itself once it has said so; the program's answer to the close
    // request (the web view's "close" signal) is over when the event log shows the web
    // view gone.
    const auto log = s.dir() / "events.log";
    s.origin().serve("/", {.body = "<script src='/harness.js'></script><script>"
                                   "harness.run(async () => { harness.check('loaded', true); })"
                                   ".then(() => window.close());</script>"});
    auto app = s.start_app({.env = {{"ORVIK_TEST_EVENT_LOG", log.string()}}});
    ASSERT_TRUE(s.wait_verdict(30s, app.get()).done);
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = read_text(log);
            return seen.find("webview-closed main\n") != std::string::npos;
        },
        30s));
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(s.wait_window("Mirevault Orvik", 30s));
    EXPECT_EQ(read_text(log).find("Destroyed"), std::string::npos) << read_text(log);
    // The close button still closes the (now empty) window.
    close_window(s);
    EXPECT_EQ(app->wait(30s), 0);
}

}  // namespace
}  // namespace orvik::e2e
