/*
 * Runs the window, webview and app command groups against a fake desktop and compares their
 * answers as exact JSON or error text. A test hands a command to a group through ask(), which then
 * turns the GLib main loop, because the desktop may be queried only on the main thread while the
 * answer arrives from a worker. The fake desktop holds plain data that tests change between calls,
 * and it remembers any query made from the wrong thread. The closing tests cover the helper
 * functions for bundle markers, monitor shapes, points and numbers directly, without a group.
 */
#include "api/window/window_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include <glib.h>

#include "api/app/app_group.hpp"
#include "api/webview/webview_group.hpp"
#include "api/window/window_json.hpp"
#include "app/app_core.hpp"
#include "bridge_fixture.hpp"
#include "model/main_thread.hpp"

namespace orvik::api::window {
namespace {

using bridge::InvokeResponse;

// A desktop of plain data: windows `main` and `other`, two monitors side by side (the
// second at scale 2), one web view per window. It notes any call made off the main thread.
class FakeDesktop final : public DesktopQueries {
public:
    FakeDesktop() {
        WindowFacts main;
        // The positions and sizes below are answered as they stand, with no use of this scale.
        // Monitors, web views and the pointer are the values that get multiplied.
        main.scale_factor = 2;
        main.inner_position = {110, 220};
        main.outer_position = {100, 180};
        main.inner_size = {1200, 800};
        main.outer_size = {1220, 860};
        main.maximized = true;
        main.focused = true;
        main.title = "Mirevault Orvik";
        main.theme = app::Theme::Dark;
        windows["main"] = main;

        // Nearly the reverse of `main`, so an answer taken from the wrong window shows up. Fields
        // not set here keep their defaults, which the tests read back as scale 1, light theme,
        // maximizable and minimizable.
        WindowFacts other;
        other.resizable = false;
        other.closable = false;
        other.visible = false;
        other.enabled = false;
        other.decorated = false;
        other.minimized = true;
        other.fullscreen = true;
        other.always_on_top = true;
        other.title = "";
        windows["other"] = other;

        // Each monitor has a name, its geometry, its work area and its scale. The rectangles are
        // in logical units, so the second starts at 1920 here and at 1920 x 2 = 3840 in an answer.
        screens = {
            Monitor{"Left", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1},
            Monitor{std::nullopt, {1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}, 2},
        };
        // An index into `screens`. `other` has no entry, which stands for a window that is on no
        // monitor.
        current["main"] = 1;
        // The second web view is named differently from its window, so a lookup that mixes up the
        // two kinds of label fails.
        webview_list = {{"main", "main"}, {"other", "other-view"}};
        bounds["main"] = {{0, 0, 600, 371}, 2};
        bounds["other-view"] = {{0, 0, 301, 200}, 1};
    }

    // The map keeps its keys sorted, so the labels come out in a fixed order that tests can
    // compare.
    std::vector<std::string> window_labels() override {
        note();
        std::vector<std::string> out;
        for (const auto& [label, _] : windows) out.push_back(label);
        return out;
    }
    std::optional<WindowFacts> window_facts(std::string_view label) override {
        note();
        auto it = windows.find(std::string(label));
        return it == windows.end() ? std::nullopt : std::optional(it->second);
    }
    // Two levels of optional keep two cases apart: the outer one is empty for an unknown window,
    // the inner one for a known window that is on no monitor.
    std::optional<std::optional<Monitor>> current_monitor(std::string_view label) override {
        note();
        if (!windows.contains(std::string(label))) return std::nullopt;
        auto it = current.find(std::string(label));
        using Current = std::optional<std::optional<Monitor>>;
        // in_place builds a filled outer optional around an empty inner one. Returning plain
        // nullopt would mean that the window is unknown.
        if (it == current.end()) return Current(std::in_place, std::nullopt);
        // The stored index is not checked, so a test that empties `screens` has to clear `current`
        // as well; the same holds for `primary`.
        return Current(std::in_place, screens[it->second]);
    }
    std::optional<Monitor> primary_monitor() override {
        note();
        return primary ? std::optional(screens[*primary]) : std::nullopt;
    }
    std::vector<Monitor> monitors() override {
        note();
        return screens;
    }
    std::optional<LogicalRect> monitor_geometry_at(int x, int y) override {
        note();
        // Kept so that a test can see the whole-number point after the group has converted it.
        asked_point = {x, y};
        for (const auto& m : screens) {
            // The first match wins, so with overlapping monitors the order of `screens` decides.
            if (contains(m.geometry, x, y)) return m.geometry;
        }
        return std::nullopt;
    }
    std::expected<PointerReading, std::string> pointer() override {
        note();
        return pointer_reading;
    }
    bool set_maximized(std::string_view label, bool maximized) override {
        note();
        if (!windows.contains(std::string(label))) return false;
        toggled.emplace_back(std::string(label) + (maximized ? " maximize" : " restore"));
        // The stored facts change too, so a later is_maximized query sees the result of the
        // toggle.
        windows[std::string(label)].maximized = maximized;
        return true;
    }
    std::vector<WebviewRef> webviews() override {
        note();
        return webview_list;
    }
    std::optional<WebviewBounds> webview_bounds(std::string_view label) override {
        note();
        auto it = bounds.find(std::string(label));
        return it == bounds.end() ? std::nullopt : std::optional(it->second);
    }

    // Tests edit the data below between calls, and the next query sees the change.
    std::map<std::string, WindowFacts> windows;
    std::vector<Monitor> screens;
    std::optional<std::size_t> primary = 0;
    std::map<std::string, std::size_t> current;
    // The last number is the scale: 10.5 x 2 = 21 and 3.25 x 2 = 6.5 in the answer. When the first
    // field is true, the answer is 0, 0 whatever the coordinates.
    std::expected<PointerReading, std::string> pointer_reading = PointerReading{false, 10.5, 3.25, 2};
    std::vector<std::string> toggled;
    std::optional<std::pair<int, int>> asked_point;
    std::vector<WebviewRef> webview_list;
    std::map<std::string, WebviewBounds> bounds;
    // Atomic because the calls it is meant to catch come from another thread. Once set it stays
    // set for the whole test.
    std::atomic<bool> off_main{false};

private:
    // Only notes the fact; expect_answers turns it into a failure on the test's own thread.
    void note() {
        if (!model::on_main_thread()) off_main = true;
    }
};

// Sends calls to a group as the dispatcher would, and runs this thread's main loop until
// the answer comes back from the worker.
class GroupTest : public ::testing::Test {
protected:
    // The thread that runs the test plays the main thread. Without this mark, note() could not
    // tell a proper call from a stray one.
    GroupTest() { model::mark_main_thread(); }

    // Returns the answer's body, or a readable text for the other outcomes: an error, a command
    // the group does not know, or no answer in time. Tests can thus compare one string in every
    // case.
    std::string ask(bridge::CommandTable& group, std::string_view command, std::string_view payload = "{}",
                    std::string window_label = "main", std::string webview_label = "main") {
        // Shared with the responder, because an answer may still arrive after this function has
        // given up waiting.
        auto caught = std::make_shared<testing::Catch<InvokeResponse>>();
        auto answers = std::make_shared<std::atomic<int>>(0);
        bridge::CommandCall call;
        call.command = command;
        call.payload = bridge::InvokePayload{boost::json::parse(payload)};
        call.window_label = std::move(window_label);
        call.webview_label = std::move(webview_label);
        call.respond = bridge::Responder([caught, answers](InvokeResponse r) {
            // Counted before the answer is handed over, so the count is already at least 1 when
            // the waiting side wakes up.
            answers->fetch_add(1);
            caught->put(std::move(r));
        });
        if (!group.handle(call)) return "(unknown command)";
        std::optional<InvokeResponse> answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Alternates between a 1 ms wait for the answer and one turn of the main loop. The loop
        // must turn, because the desktop queries run on this thread; only waiting would run into
        // the 5 second limit.
        while (!(answer = caught->wait(std::chrono::milliseconds(1))) && std::chrono::steady_clock::now() < deadline) {
            // FALSE keeps the call from blocking when nothing is pending, so the loop gets back to
            // checking for the answer and the deadline.
            g_main_context_iteration(nullptr, FALSE);
        }
        if (!answer) return "(no answer)";
        // A command must be answered once; a second answer that came in by now shows as 2.
        EXPECT_EQ(answers->load(), 1) << command;
        if (answer->kind == InvokeResponse::Kind::Error) return "error: " + testing::error_text(answer);
        return answer->body;
    }

    struct Case {
        std::string command;
        std::string payload;
        std::string expect;
    };
    void expect_answers(bridge::CommandTable& group, std::span<const Case> cases) {
        for (const auto& c : cases) {
            EXPECT_EQ(ask(group, c.command, c.payload), c.expect) << c.command << " " << c.payload;
        }
        // Checked after the whole table, so it tells that some case broke the thread rule but not
        // which one.
        EXPECT_FALSE(desktop->off_main) << "the desktop was asked off the main thread";
    }

    // The group under test is given this same object, which is why changes made here show in its
    // next answer.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

// Scale 1, so the numbers equal the logical ones in FakeDesktop.
const std::string kLeft =
    R"({"name":"Left","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},"scaleFactor":1})";
// Scale 2 doubles every length and offset: 1920 becomes 3840, 1280 x 1024 becomes 2560 x 2048, and
// the work area height 1000 becomes 2000. A monitor without a name answers null.
const std::string kRight =
    R"({"name":null,"size":{"width":2560,"height":2048},"position":{"x":3840,"y":0},)"
    R"("workArea":{"position":{"x":3840,"y":0},"size":{"width":2560,"height":2000}},"scaleFactor":2})";

TEST_F(GroupTest, WindowQueriesAnswerInTheirShapes) {
    WindowGroup group(desktop);
    // The cases run in order on one desktop. The toggle stands last because it changes the
    // maximized state that an earlier case reads as true.
    const Case cases[] = {
        {"scale_factor", "{}", "2"},
        {"inner_position", "{}", R"({"x":110,"y":220})"},
        {"outer_position", "{}", R"({"x":100,"y":180})"},
        {"inner_size", "{}", R"({"width":1200,"height":800})"},
        {"outer_size", "{}", R"({"width":1220,"height":860})"},
        {"is_fullscreen", "{}", "false"},
        {"is_minimized", "{}", "false"},
        {"is_maximized", "{}", "true"},
        {"is_focused", "{}", "true"},
        {"is_decorated", "{}", "true"},
        {"is_resizable", "{}", "true"},
        {"is_maximizable", "{}", "true"},
        {"is_minimizable", "{}", "true"},
        {"is_closable", "{}", "true"},
        {"is_visible", "{}", "true"},
        {"is_enabled", "{}", "true"},
        {"is_always_on_top", "{}", "false"},
        {"title", "{}", R"("Mirevault Orvik")"},
        {"theme", "{}", R"("dark")"},
        {"current_monitor", "{}", kRight},
        {"primary_monitor", "{}", kLeft},
        {"available_monitors", "{}", "[" + kLeft + "," + kRight + "]"},
        {"get_all_windows", "{}", R"(["main","other"])"},
        {"cursor_position", "{}", R"({"x":21,"y":6.5E0})"},
        {"internal_toggle_maximize", "{}", "null"},
    };
    expect_answers(group, cases);
    // `main` starts out maximized, so the first toggle restores it; the second one below maximizes
    // it again.
    EXPECT_EQ(desktop->toggled, std::vector<std::string>{"main restore"});
    EXPECT_EQ(ask(group, "is_maximized"), "false");
    EXPECT_EQ(ask(group, "internal_toggle_maximize"), "null");
    EXPECT_EQ(ask(group, "is_maximized"), "true");
}

TEST_F(GroupTest, TheLabelPicksTheWindowAndEmptyOrNullMeansTheCaller) {
    WindowGroup group(desktop);
    // An empty or null label falls back to the calling window, and labels are case-sensitive, so
    // `Main` is not found. The monitor and pointer queries check the label too, although their
    // answers do not depend on the window. A label of the wrong type is reported as an invalid
    // argument, before any window is looked up.
    const Case cases[] = {
        {"title", R"({"label":""})", R"("Mirevault Orvik")"},
        {"title", R"({"label":null})", R"("Mirevault Orvik")"},
        {"title", R"({"label":"other"})", R"("")"},
        {"theme", R"({"label":"other"})", R"("light")"},
        {"is_maximizable", R"({"label":"other"})", "true"},
        {"is_minimizable", R"({"label":"other"})", "true"},
        {"is_resizable", R"({"label":"other"})", "false"},
        {"is_closable", R"({"label":"other"})", "false"},
        {"is_visible", R"({"label":"other"})", "false"},
        {"is_enabled", R"({"label":"other"})", "false"},
        {"is_decorated", R"({"label":"other"})", "false"},
        {"is_minimized", R"({"label":"other"})", "true"},
        {"is_fullscreen", R"({"label":"other"})", "true"},
        {"is_always_on_top", R"({"label":"other"})", "true"},
        {"scale_factor", R"({"label":"other"})", "1"},
        {"current_monitor", R"({"label":"other"})", "null"},
        {"internal_toggle_maximize", R"({"label":"other"})", "null"},
        {"title", R"({"label":"Main"})", "error: window not found"},
        {"inner_size", R"({"label":"nope"})", "error: window not found"},
        {"current_monitor", R"({"label":"nope"})", "error: window not found"},
        {"primary_monitor", R"({"label":"nope"})", "error: window not found"},
        {"available_monitors", R"({"label":"nope"})", "error: window not found"},
        {"monitor_from_point", R"({"label":"nope","x":1,"y":1})", "error: window not found"},
        {"cursor_position", R"({"label":"nope"})", "error: window not found"},
        {"internal_toggle_maximize", R"({"label":"nope"})", "error: window not found"},
        {"title", R"({"label":5})",
         "error: invalid args `label` for command `title`: invalid type: integer `5`, expected a string"},
        {"inner_size", R"({"label":["main"]})",
         "error: invalid args `label` for command `inner_size`: invalid type: sequence, expected a string"},
    };
    expect_answers(group, cases);
    // The toggle on `other` answered null like a successful one, so only the empty list shows that
    // nothing was done.
    EXPECT_TRUE(desktop->toggled.empty()) << "a window that is not resizable keeps its state";
}

TEST_F(GroupTest, MonitorFromPointFindsTheFirstMonitorWithThatGeometry) {
    WindowGroup group(desktop);
    // Fractions are cut off towards zero before the lookup: 1919.9 becomes 1919 and is still on
    // the left monitor, -0.5 becomes 0 and is on it too, and -1 is outside. Arguments are checked
    // in the order label, x, y, and the first bad one is reported, so the case with a text x and a
    // null y complains about x.
    const Case cases[] = {
        {"monitor_from_point", R"({"x":10,"y":10})", kLeft},
        {"monitor_from_point", R"({"x":1920,"y":0})", kRight},
        {"monitor_from_point", R"({"x":1919.9,"y":1079.9})", kLeft},
        {"monitor_from_point", R"({"x":-0.5,"y":-0.5})", kLeft},
        {"monitor_from_point", R"({"x":-1,"y":0})", "null"},
        {"monitor_from_point", R"({"x":5000,"y":10})", "null"},
        {"monitor_from_point", R"({"x":1e300,"y":-1e300})", "null"},
        {"monitor_from_point", R"({"y":1})",
         "error: invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x"},
        {"monitor_from_point", R"({"x":1})",
         "error: invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
        {"monitor_from_point", R"({"x":"1","y":null})",
         R"(error: invalid args `x` for command `monitor_from_point`: invalid type: string "1", expected f64)"},
        {"monitor_from_point", R"({"label":3})",
         "error: invalid args `label` for command `monitor_from_point`: invalid type: integer `3`, expected a string"},
    };
    expect_answers(group, cases);
    // Asked again so that the recorded point does not depend on which case ran last in the table.
    ask(group, "monitor_from_point", R"({"x":1e300,"y":-1e300})");
    // The lowest value is written as a subtraction because 2147483648 does not fit in an int, so
    // its negation could not be written directly as one.
    EXPECT_EQ(desktop->asked_point, std::make_pair(2147483647, -2147483647 - 1)) << "clamped to 32 bits";

    // The same geometry twice: the display's index order decides.
    desktop->screens.push_back(Monitor{"Copy", desktop->screens[0].geometry, {0, 0, 1, 1}, 1});
    // The copy has the same geometry but another name and work area, so the answer shows which of
    // the two was chosen.
    EXPECT_EQ(ask(group, "monitor_from_point", R"({"x":1,"y":1})"), kLeft);
}

TEST_F(GroupTest, DisplaysWithoutMonitorsOrPointer) {
    WindowGroup group(desktop);
    desktop->primary.reset();
    desktop->current.clear();
    // This text does not reach the caller; the command answers with its own fixed message.
    desktop->pointer_reading = std::unexpected("no pointer");
    const Case no_pointer[] = {
        {"primary_monitor", "{}", "null"},
        {"current_monitor", "{}", "null"},
        {"cursor_position", "{}", "error: runtime error: failed to get cursor position"},
    };
    expect_answers(group, no_pointer);

    // Safe for the fake's unchecked indexes, since `primary` and `current` were emptied above.
    desktop->screens.clear();
    // With the first field true the coordinates are ignored: the answer is 0, 0 and not 1000,
    // 1200.
    desktop->pointer_reading = PointerReading{true, 500, 600, 2};
    const Case wayland[] = {
        {"available_monitors", "{}", "[]"},
        {"monitor_from_point", R"({"x":0,"y":0})", "null"},
        {"cursor_position", "{}", R"({"x":0,"y":0})"},
    };
    expect_answers(group, wayland);
}

TEST_F(GroupTest, ACallingWindowThatIsGoneIsTheDesktopsFailure) {
    WindowGroup group(desktop);
    // With no label the calling window is meant, and its absence gives a different error from the
    // `window not found` of a label that was spelled out.
    EXPECT_EQ(ask(group, "title", "{}", "gone"), "error: runtime error: failed to receive message from webview");
    // A named window is looked up by that name alone, so it does not matter that the caller is
    // gone.
    EXPECT_EQ(ask(group, "title", R"({"label":"main"})", "gone"), R"("Mirevault Orvik")");
}

TEST_F(GroupTest, GrantedNamesWithoutAHandlerAreLeftUnknown) {
    WindowGroup window(desktop);
    webview::WebviewGroup webview(desktop);
    app::AppCore core(*app::build_manifest(testing::kTestOrigin));
    app_info::AppGroup app(core.manifest);
    struct Unknown {
        // A reference to the common base, so one table can hold groups of three different types.
        bridge::CommandTable& group;
        std::string command;
    };
    const Unknown cases[] = {
        {window, "activity_name"},
        {window, "scene_identifier"},
        {window, "set_title"},
        {window, "toggle_maximize"},
        {webview, "internal_toggle_devtools"},
        {webview, "webview_close"},
        {app, "register_listener"},
        {app, "remove_listener"},
        {app, "default_window_icon"},
    };
    for (const auto& c : cases) {
        // ask() gives this text when handle() returns false, which shows that the group declined
        // the command and did not answer it with an error.
        EXPECT_EQ(ask(c.group, c.command), "(unknown command)") << c.group.name() << " " << c.command;
    }
}

TEST_F(GroupTest, WebviewQueries) {
    webview::WebviewGroup group(desktop);
    // Bounds are multiplied by the web view's own scale: 600 x 371 at scale 2 gives 1200 x 742,
    // while 301 x 200 at scale 1 stays as it is. `other` is the label of a window and not of a web
    // view, so it is not found.
    const Case cases[] = {
        {"get_all_webviews", "{}",
         R"([{"window_label":"main","label":"main"},{"window_label":"other","label":"other-view"}])"},
        {"webview_size", "{}", R"({"width":1200,"height":742})"},
        {"webview_size", R"({"label":""})", R"({"width":1200,"height":742})"},
        {"webview_size", R"({"label":"other-view"})", R"({"width":301,"height":200})"},
        {"webview_position", "{}", R"({"x":0,"y":0})"},
        {"webview_position", R"({"label":null})", R"({"x":0,"y":0})"},
        {"webview_size", R"({"label":"other"})", "error: webview not found"},
        {"webview_position", R"({"label":"nope"})", "error: webview not found"},
        {"webview_size", R"({"label":false})",
         "error: invalid args `label` for command `webview_size`: invalid type: boolean `false`, expected a string"},
    };
    expect_answers(group, cases);
    // The window `main` exists but the calling web view does not. The default target is thus the
    // caller's web view label, not its window label.
    EXPECT_EQ(ask(group, "webview_size", "{}", "main", "gone"),
              "error: runtime error: failed to receive message from webview");
}

TEST_F(GroupTest, AppIdentity) {
    app::AppCore core(*app::build_manifest(testing::kTestOrigin));
    app_info::AppGroup group(core.manifest);
    const Case cases[] = {
        {"name", "{}", R"("Mirevault Orvik")"},
        {"version", "{}", R"("1.0.1")"},
        {"identifier", "{}", R"("com.mirevault.orvik")"},
        {"velka_version", "{}", R"("2.11.5")"},
        {"bundle_type", "{}", R"("deb")"},
        {"supports_multiple_windows", "{}", "true"},
        // Arguments are not looked at.
        {"name", R"({"label":5})", R"("Mirevault Orvik")"},
    };
    expect_answers(group, cases);

    // The second argument replaces the source of the marker. A marker with an unknown ending
    // answers null, not an error.
    app_info::AppGroup repacked(core.manifest, [] { return std::string("__VELKA_BUNDLE_TYPE_VAR_XYZ"); });
    EXPECT_EQ(ask(repacked, "bundle_type"), "null");
}

TEST(BundleMarker, OnlyTheFiveExactMarkersNameAKind) {
    // Matching is exact in case and length. The marker has 27 characters, and the length 28 keeps
    // the trailing zero byte in the string; without it the text would end at that byte and match
    // as `deb`.
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"__VELKA_BUNDLE_TYPE_VAR_DEB", "deb"},
        {"__VELKA_BUNDLE_TYPE_VAR_RPM", "rpm"},
        {"__VELKA_BUNDLE_TYPE_VAR_APP", "appimage"},
        {"__VELKA_BUNDLE_TYPE_VAR_MSI", "msi"},
        {"__VELKA_BUNDLE_TYPE_VAR_NSS", "nsis"},
        {"__VELKA_BUNDLE_TYPE_VAR_deb", std::nullopt},
        {"__VELKA_BUNDLE_TYPE_VAR_DEB ", std::nullopt},
        {"__VELKA_BUNDLE_TYPE_VAR_DE", std::nullopt},
        {std::string("__VELKA_BUNDLE_TYPE_VAR_DEB\0", 28), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [marker, kind] : cases) {
        EXPECT_EQ(app_info::bundle_type_of(marker), kind) << marker;
    }
    // The marker must have the fixed size, and with no replacement it has to name a kind, the same
    // `deb` that bundle_type answers above.
    EXPECT_EQ(app_info::bundle_marker().size(), app_info::kBundleMarkerSize);
    EXPECT_EQ(app_info::bundle_type_of(app_info::bundle_marker()), "deb");
}

TEST(WindowShapes, MonitorsConvertWithTheirOwnScale) {
    // An odd scale and a negative origin: -3 x 3 = -9 and 7 x 3 = 21, with position and size
    // multiplied separately.
    const Monitor odd{"Odd", {-3, 5, 7, 9}, {-3, 6, 7, 8}, 3};
    EXPECT_EQ(boost::json::serialize(monitor_json(odd)),
              R"({"name":"Odd","size":{"width":21,"height":27},"position":{"x":-9,"y":15},)"
              R"("workArea":{"position":{"x":-9,"y":18},"size":{"width":21,"height":24}},"scaleFactor":3})");
    // An absent monitor becomes JSON null, which the monitor commands pass on as their answer.
    EXPECT_EQ(boost::json::serialize(monitor_json(std::optional<Monitor>())), "null");
    // Doubling 2000000000 gives 4000000000. That fits the unsigned width, but the signed x is
    // clamped to 2147483647.
    const Monitor huge{"Huge", {2000000000, 0, 2000000000, 1}, {0, 0, 0, 0}, 2};
    EXPECT_EQ(boost::json::serialize(monitor_json(huge)),
              R"({"name":"Huge","size":{"width":4000000000,"height":2},"position":{"x":2147483647,"y":0},)"
              R"("workArea":{"position":{"x":0,"y":0},"size":{"width":0,"height":0}},"scaleFactor":2})");
}

TEST(WindowShapes, PointsAndNumbers) {
    // Fractions are dropped towards zero, so -2.9 gives -2 and not -3. NaN becomes 0, and values
    // outside the range, infinity included, stop at its nearest end; a plain cast would be
    // undefined for these.
    const std::pair<double, std::int32_t> truncations[] = {
        {0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e12, 2147483647},
        {-1e12, -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), 2147483647},
    };
    for (const auto& [in, out] : truncations) {
        EXPECT_EQ(truncate_to_i32(in), out) << in;
    }

    // The left and top edges belong to the rectangle, the right and bottom ones do not: x runs
    // from 10 to 39 and y from 20 to 59. Neighbouring monitors therefore never share a point.
    const LogicalRect r{10, 20, 30, 40};
    EXPECT_TRUE(contains(r, 10, 20));
    EXPECT_TRUE(contains(r, 39, 59));
    EXPECT_FALSE(contains(r, 40, 30));
    EXPECT_FALSE(contains(r, 20, 60));
    EXPECT_FALSE(contains(r, 9, 30));
    // 2147483600 + 100 is beyond the signed 32-bit range, so the right edge must not be computed
    // in that width.
    EXPECT_TRUE(contains({2147483600, 0, 100, 10}, 2147483647, 5)) << "no overflow at the range's end";

    // Whole numbers are written as integers and the others in Boost.JSON's exponent form. 1e300 is
    // whole but too large for an integer, so it keeps the exponent form.
    const std::pair<double, std::string> numbers[] = {
        {2.0, "2"}, {0.0, "0"}, {-3.0, "-3"}, {1.5, "1.5E0"}, {1e300, "1E300"},
    };
    for (const auto& [in, out] : numbers) {
        EXPECT_EQ(boost::json::serialize(number(in)), out);
    }
    EXPECT_EQ(boost::json::serialize(fractional_json({0.0, 0.0})), R"({"x":0,"y":0})");
    EXPECT_EQ(theme_name(app::Theme::Dark), "dark");
    EXPECT_EQ(theme_name(app::Theme::Light), "light");
}

}  // namespace
}  // namespace orvik::api::window
