// The application menu as the user sees it: the "Navigate" bar from the first frame,
// Back / Forward / Reload moving the page's history, accelerators, check items and the
// About dialog. The menus are driven with the pointer and keyboard, as a user would.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

// The page's latest "show" report once its sequence number reaches `seq`.
std::optional<boost::json::object> wait_show(Session& s, std::int64_t seq, std::chrono::milliseconds timeout = 30s) {
    auto& sink = s.results();
    sink.wait_until(
        [&] {
            auto it = sink.values.find("show");
            return it != sink.values.end() && it->second.as_object().at("seq").to_number<std::int64_t>() >= seq;
        },
        timeout);
    auto value = sink.value("show");
    if (!value) return std::nullopt;
    return value->as_object();
}

std::string path_of(const boost::json::object& show) {
    return std::string(show.at("path").as_string());
}
std::int64_t seq_of(const boost::json::object& show) {
    return show.at("seq").to_number<std::int64_t>();
}

void serve_history_pages(Session& s) {
    const auto page = read_text(pages_dir() / "menu_navigation.html");
    s.origin().serve("/", {.body = "<script>window.NEXT_PAGE = '/two';</script>" + page});
    s.origin().serve("/two", {.body = page});
}

// The mean (or with `measure` "minima", the least) brightness, 0 to 1, of a rectangle of
// a screenshot.
double brightness(Session& s, const fs::path& shot, ScreenPoint at, int width, int height,
                  const std::string& measure = "mean") {
    auto r = s.run(
        {"convert", shot.string(), "-crop",
         std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(at.x) + "+" + std::to_string(at.y),
         "+repage", "-colorspace", "Gray", "-format", "%[fx:" + measure + "]", "info:"});
    return std::stod(r.output);
}

TEST(NavigationMenu, BarIsThereFromTheFirstFrame) {
    Session s;
    s.origin().serve_page("/", "menu_navigation.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    // The web view sits below the bar from the start: the page's first showing already
    // has less than the 800-pixel window.
    auto show = wait_show(s, 1);
    ASSERT_TRUE(show);
    const auto height = show->at("height").to_number<std::int64_t>();
    EXPECT_GT(height, 740);
    EXPECT_LT(height, 800);

    if (wayland_desktop()) {
        // Where the window is inside the compositor shows in the first screenshot in which
        // the page has painted: its origin mark. Above the page, the bar.
        auto page = page_origin(s);
        ASSERT_TRUE(page);
        // The word "Navigate" is dark; the header bar the window draws above its bar has
        // nothing at its left end.
        const double bar = brightness(s, mark_shot(s), {page->x, page->y - 22}, 80, 22, "minima");
        EXPECT_LT(bar, 0.5) << "no menu bar text above the page, see " << mark_shot(s);
        return;
    }
    auto origin = client_origin(s, *window);
    ASSERT_TRUE(origin);
    const auto shot = artifacts_dir() / "menu_bar_first_frame.png";
    fs::create_directories(shot.parent_path());
    // The first screenshot in which the (white) page has been painted.
    double page = 0;
    ASSERT_TRUE(eventually(
        [&](std::string& seen) {
            s.screenshot(shot);
            page = brightness(s, shot, {origin->x, origin->y + 100}, 80, 22);
            seen = "page brightness " + std::to_string(page) + ", see " + shot.string();
            return page > 0.99;
        },
        20s, 250ms));
    // Above it, the bar: a grey strip with the dark word "Navigate" in it.
    const double bar = brightness(s, shot, {origin->x, origin->y}, 80, 22);
    EXPECT_LT(bar, 0.93) << "no menu bar text at the window's top-left, see " << shot;
}

TEST(NavigationMenu, BackForwardAndReloadMoveThePageHistory) {
    Session s;
    serve_history_pages(s);
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_show(s, 1));
    auto second = wait_show(s, 2);
    ASSERT_TRUE(second);
    ASSERT_EQ(path_of(*second), "/two");

    open_first_menu(s, *window);
    const auto shot = artifacts_dir() / "menu_navigate_open.png";
    s.screenshot(shot);
    press_keys(s, "Down");
    press_keys(s, "Return");
    auto back = wait_show(s, 3);
    ASSERT_TRUE(back) << "Back did not show a page";
    EXPECT_EQ(seq_of(*back), 3);
    EXPECT_EQ(path_of(*back), "/");

    choose_navigate_item(s, *window, 2);
    auto forward = wait_show(s, 4);
    ASSERT_TRUE(forward) << "Forward did not show a page";
    EXPECT_EQ(path_of(*forward), "/two");

    choose_navigate_item(s, *window, 3);
    auto reload = wait_show(s, 5);
    ASSERT_TRUE(reload) << "Reload did not show a page";
    EXPECT_EQ(path_of(*reload), "/two");
    EXPECT_EQ(reload->at("type").as_string(), "reload");
    EXPECT_FALSE(reload->at("persisted").as_bool());
    EXPECT_TRUE(app->running());
}

TEST(NavigationMenu, BackOnAFreshWindowChangesNothing) {
    Session s;
    s.origin().serve_page("/", "menu_navigation.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_show(s, 1));

    choose_navigate_item(s, *window, 1);
    // Reload, chosen after Back, does reach the page: when it has shown, Back has had
    // its turn, and it must have changed nothing.
    choose_navigate_item(s, *window, 3);
    auto reload = wait_show(s, 2);
    ASSERT_TRUE(reload);
    EXPECT_EQ(seq_of(*reload), 2) << "Back showed a page";
    EXPECT_EQ(path_of(*reload), "/");
    // Back loaded nothing: the only two loads of the page are the first one and Reload.
    const auto requests = s.origin().requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /"), 2);
    // No error window of any kind appeared, and the program goes on.
    if (wayland_desktop()) {
        EXPECT_EQ(s.run({ORVIK_A11Y_PROBE, "windows", std::to_string(app->pid())}).output, "1\n");
    } else {
        EXPECT_NE(s.run({"xdotool", "search", "--onlyvisible", "--name", "."}).output.find(*window), std::string::npos);
    }
    EXPECT_TRUE(app->running());
    const auto shot = artifacts_dir() / "menu_back_fresh.png";
    s.screenshot(shot);
}

// The showcase menu of the test variant (ORVIK_TEST_MENU=showcase):
//   Test: Twice (Ctrl+Shift+T), Flag (check), Undo (not shown), Copy (Ctrl+C shown),
//         separator, Icon (red image), "Save && E&xit"
//   Help: About (name and version of the application)
// Each activation is reported to the page as the list of ids so far.
std::vector<std::string> wait_activations(Session& s, std::size_t count, std::chrono::milliseconds timeout = 30s) {
    auto& sink = s.results();
    sink.wait_until(
        [&] {
            auto it = sink.values.find("activations");
            return it != sink.values.end() && it->second.as_array().size() >= count;
        },
        timeout);
    std::vector<std::string> ids;
    if (auto value = sink.value("activations")) {
        for (const auto& id : value->as_array()) ids.emplace_back(id.as_string());
    }
    return ids;
}

class ShowcaseMenu : public ::testing::Test {
protected:
    void SetUp() override {
        s.origin().serve_page("/", "menu_navigation.html");
        app = s.start_app({.env = {{"ORVIK_TEST_MENU", "showcase"}}});
        auto found = s.wait_window();
        ASSERT_TRUE(found);
        window = *found;
        ASSERT_TRUE(wait_show(s, 1));
        s.run({"xdotool", "windowactivate", "--sync", window});
    }
    Session s;
    std::unique_ptr<Process> app;
    std::string window;
};

TEST_F(ShowcaseMenu, EntriesBehaveAsTheirKindsSay) {
    open_first_menu(s, window);
    const auto shot = artifacts_dir() / "menu_showcase_open.png";
    fs::create_directories(shot.parent_path());
    s.screenshot(shot);
    press_keys(s, "Down");  // Twice
    press_keys(s, "Return");
    EXPECT_EQ(wait_activations(s, 1), std::vector<std::string>{"twice"});

    // The accelerator shown beside "Twice" activates it with the menu closed.
    press_keys(s, "ctrl+shift+t");
    EXPECT_EQ(wait_activations(s, 2), (std::vector<std::string>{"twice", "twice"}));

    // A check item toggled by the user reports one activation.
    open_first_menu(s, window);
    press_keys(s, "Down Down");
    press_keys(s, "Return");
    EXPECT_EQ(wait_activations(s, 3), (std::vector<std::string>{"twice", "twice", "flag"}));

    // Undo has no widget and the separator is skipped: the fourth item down is Icon.
    open_first_menu(s, window);
    press_keys(s, "Down Down Down Down");
    press_keys(s, "Return");
    EXPECT_EQ(wait_activations(s, 4), (std::vector<std::string>{"twice", "twice", "flag", "icon"}));

    // "Save && E&xit" has x as its mnemonic. (GTK takes a menu's mnemonics once an item
    // of it is selected.)
    open_first_menu(s, window);
    press_keys(s, "Down x");
    EXPECT_EQ(wait_activations(s, 5), (std::vector<std::string>{"twice", "twice", "flag", "icon", "save_exit"}));

    // Copy only shows its accelerator: the key goes to the page and no activation comes.
    // The accelerator pressed after it is heard next, so Copy had its turn by then.
    press_keys(s, "ctrl+c");
    press_keys(s, "ctrl+shift+t");
    EXPECT_EQ(wait_activations(s, 6),
              (std::vector<std::string>{"twice", "twice", "flag", "icon", "save_exit", "twice"}));
    EXPECT_TRUE(app->running());
}

// The page's latest report of its window's keyboard focus: {n, type}, n counting the
// changes.
std::optional<boost::json::object> focus_report(Session& s) {
    auto value = s.results().value("focus");
    if (!value) return std::nullopt;
    return value->as_object();
}

TEST_F(ShowcaseMenu, AboutOpensTheModalAboutDialog) {
    open_first_menu(s, window);
    open_next_menu(s, "Help");
    press_keys(s, "Down");
    press_keys(s, "Return");
    auto dialog = s.wait_window("About Mirevault Orvik", 30s);
    ASSERT_TRUE(dialog) << "no About dialog";
    // The dialog has the keyboard before Escape is pressed for it (on Wayland the
    // compositor hands it over in its own time).
    if (wayland_desktop()) {
        ASSERT_TRUE(s.wait_active("About Mirevault Orvik"));
    }
    const auto shot = artifacts_dir() / "menu_about_dialog.png";
    fs::create_directories(shot.parent_path());
    s.screenshot(shot);

    const auto focus_before = focus_report(s);
    const std::int64_t changes_before = focus_before ? focus_before->at("n").to_number<std::int64_t>() : 0;
    press_keys(s, "Escape");
    if (wayland_desktop()) {
        // The dialog has closed when the keyboard is back in the window, as the page sees
        // it. The accessibility bus is not asked: asked about the windows of a program
        // whose dialog was just destroyed, GTK's accessibility bridge logs criticals
        // (atk_state_set_contains_state, g_object_unref) for the dead dialog's objects;
        // a bare GTK window with a modal About dialog does the same, and does not when
        // nobody asks.
        EXPECT_TRUE(eventually(
            [&](std::string& seen) {
                const auto focus = focus_report(s);
                seen = focus ? boost::json::serialize(*focus) : "no focus report";
                return focus && focus->at("n").to_number<std::int64_t>() > changes_before &&
                       focus->at("type").as_string() == "focus";
            },
            30s))
            << "the window did not get the keyboard back: the dialog did not close";
    } else {
        EXPECT_TRUE(s.window_gone("About Mirevault Orvik", 30s)) << "the dialog did not close";
    }
    // The program goes on, and its menus too. About is a predefined entry: it opened the
    // dialog and reported no activation, so this accelerator's is the first.
    press_keys(s, "ctrl+shift+t");
    EXPECT_EQ(wait_activations(s, 1), std::vector<std::string>{"twice"});
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orvik::e2e
