// The demo console (demo/page/index.html) as it ships, written on the page API module, in the
// real window: every section shows the answers of real calls, its buttons work, the menu
// it builds becomes the window's menu and answers its accelerator, and the window table
// follows the window when it moves. A script added to the page (pages/demo_buttons.js)
// reads the sections and reports them; the checks of what they must say are here.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/page_api_module.hpp"
#include "tests/e2e/pointer.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// A reported table's answer for `name`: its text, or a note that it is missing or was a
// refusal.
std::string answer(const json::value& table, const std::string& name, bool expect_ok = true) {
    const auto* row = table.as_object().if_contains(name);
    if (row == nullptr) return "(no row " + name + ")";
    const bool ok = row->at("ok").as_bool();
    if (ok != expect_ok) return std::string(ok ? "(answered) " : "(refused) ") + row->at("text").as_string().c_str();
    return std::string(row->at("text").as_string());
}

std::string text(const std::optional<json::value>& v) {
    return v && v->is_string() ? std::string(v->as_string()) : "(no report)";
}

TEST(DemoConsole, EverySectionShowsRealAnswers) {
    Session s;
    fs::create_directories(s.home() / ".config");
    std::ofstream(s.home() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    std::string page = read_text(pages_dir() / "../../../demo/page/index.html");
    const auto end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos) << "demo page not found";
    // Only an X11 desktop lets the test move the window from outside.
    page.insert(end, std::string(wayland_desktop() ? "<script>window.NO_WINDOW_MOVES = true;</script>" : "") +
                         R"(<script src="/harness.js"></script><script src="/demo_buttons.js"></script>)");
    s.origin().serve("/", {.body = page});
    s.origin().serve_page("/demo_buttons.js", "demo_buttons.js");
    // The console is written on the page API module, which it imports from /page-api/.
    ASSERT_GT(serve_page_api(s.origin()), 0U) << "the page API module is not built in " << page_api_dist();
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);

    // The console's menu is now the window's: its accelerator reaches the page.
    ASSERT_TRUE(s.wait_value("menu", 60s)) << s.results().verdict().summary();
    // On Wayland the keys go to the window the compositor made active.
    if (wayland_desktop()) {
        ASSERT_TRUE(s.wait_active());
    }
    press_keys(s, "ctrl+shift+h");
    ASSERT_TRUE(s.wait_value("menu_activated", 20s)) << s.results().verdict().summary();
    ASSERT_TRUE(s.wait_value("moved_from"));
    if (!wayland_desktop()) s.run({"xdotool", "windowmove", "--sync", *window, "160", "140"});
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
    const auto shot = artifacts_dir() / "demo_console.png";  // for a person to look at
    fs::create_directories(shot.parent_path());
    s.screenshot(shot);

    const auto identity = s.results().value("identity");
    ASSERT_TRUE(identity && identity->is_object());
    const std::pair<const char*, const char*> identity_cases[] = {
        {"name", R"("Mirevault Orvik")"},
        {"version", R"("1.0.1")"},
        {"identifier", R"("com.mirevault.orvik")"},
        {"velka_version", R"("2.11.5")"},
        {"bundle_type", R"("deb")"},
        {"supports_multiple_windows", "true"},
        {"get_all_webviews", R"([{"label":"main","windowLabel":"main"}])"},
        {"webview_position", R"({"x":0,"y":0})"},
        {"page metadata", R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"},
    };
    for (const auto& [name, expected] : identity_cases) {
        EXPECT_EQ(answer(*identity, name), expected) << name;
    }

    const auto dirs = s.results().value("dirs");
    ASSERT_TRUE(dirs && dirs->is_object());
    const std::string home = s.home().string();
    const std::pair<const char*, std::string> dir_cases[] = {
        {"21 Home", home},
        {"2 Cache", home + "/.cache"},
        {"3 Config", home + "/.config"},
        {"4 Data", home + "/.local/share"},
        {"7 Download", home + "/Fetched"},
        {"13 AppConfig", home + "/.config/com.mirevault.orvik"},
        {"17 AppLog", home + "/.local/share/com.mirevault.orvik/logs"},
    };
    for (const auto& [name, expected] : dir_cases) {
        EXPECT_EQ(answer(*dirs, name), expected) << name;
    }
    // A folder the user never configured is unknown, and says so.
    EXPECT_EQ(answer(*dirs, "1 Audio", false), "unknown path");

    struct PathCase {
        const char* report;
        const char* tool;
        const char* expected;
    };
    const PathCase path_cases[] = {
        {"paths", "normalize", R"("/home/user/report.tar.gz")"},
        {"paths", "dirname", R"("/home/user/docs/..")"},
        {"paths", "basename", R"("report.tar.gz")"},
        {"paths", "extname", R"("gz")"},
        {"paths", "is_absolute", "true"},
        {"paths", "join", R"("/home/user/report.tar.gz/x")"},
        {"paths", "resolve", R"("/home/user/report.tar.gz")"},
        {"paths_again", "dirname", R"("relative/dir")"},
        {"paths_again", "extname", R"("txt")"},
        {"paths_again", "is_absolute", "false"},
        {"paths_again", "join", R"("relative/dir/file.txt/x")"},
    };
    for (const auto& c : path_cases) {
        const auto table = s.results().value(c.report);
        ASSERT_TRUE(table && table->is_object()) << c.report;
        EXPECT_EQ(answer(*table, c.tool), c.expected) << c.report << " " << c.tool;
    }
    EXPECT_EQ(text(s.results().value("separators")), R"(separators: sep "/", delimiter ":")");

    const auto refusals = s.results().value("refusals");
    ASSERT_TRUE(refusals && refusals->is_object());
    const std::pair<const char*, const char*> refusal_cases[] = {
        {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:app|default_window_icon", "Command plugin:app|default_window_icon not allowed by ACL"},
        {"plugin:tray|new", "plugin tray not found"},
        {"plugin:webview|internal_toggle_devtools", "Command internal_toggle_devtools not found"},
        {"greet", "Command greet not found"},
    };
    for (const auto& [key, expected] : refusal_cases) {
        EXPECT_EQ(answer(*refusals, key, false), expected) << key;
    }
    EXPECT_TRUE(answer(*refusals, "plugin:path|resolve_directory", false).starts_with("invalid args `directory`"))
        << answer(*refusals, "plugin:path|resolve_directory", false);

    // An image made, read and closed; closed twice, the second close is refused.
    const auto image = s.results().value("image");
    ASSERT_TRUE(image && image->is_array() && image->as_array().size() == 5) << (image ? json::serialize(*image) : "");
    const auto line = [&](std::size_t i) { return std::string(image->as_array().at(i).as_string()); };
    EXPECT_TRUE(line(0).starts_with("new 2×2 → ")) << line(0);
    EXPECT_EQ(line(1), R"(image|size → {"width":2,"height":2})");
    EXPECT_EQ(line(2), "image|rgba → [255,0,0,255,0,255,0,255,0,0,255,255,255,255,255,255]");
    EXPECT_EQ(line(3), "resources|close → null");
    EXPECT_TRUE(line(4).starts_with("resources|close → error: ")) << line(4);

    const std::string menu = text(s.results().value("menu"));
    // Set as the window's menu, it replaced the default one, which the call answers; the
    // new bar has the console's two menus.
    EXPECT_NE(menu.find("set_as_window_menu (answers the previous menu) → ["), std::string::npos) << menu;
    EXPECT_NE(menu.find(R"("Submenu"],[)"), std::string::npos) << menu;
    EXPECT_NE(text(s.results().value("menu_activated")).find("activated: demo_hello"), std::string::npos)
        << text(s.results().value("menu_activated"));

    if (wayland_desktop()) {
        // Wayland does not tell a client where its window is: the position is (0, 0).
        EXPECT_EQ(text(s.results().value("moved_from")), R"({"x":0,"y":0})");
    } else {
        // The window table followed the move (the page checked it matches the move event).
        EXPECT_NE(text(s.results().value("moved_to")), text(s.results().value("moved_from")));
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orvik::e2e
