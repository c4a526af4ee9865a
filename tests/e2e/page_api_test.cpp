// The page API module (page-api/) in pages of the real window. The first test's page
// imports the built module and calls every command group through it only, errors and
// refusals included (pages/page_api.html holds those checks); from outside, the test works
// the menu bar the page built and closes the window while the page holds the close back.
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

// Waits until the page's latest report under `key` is an array of `count` elements.
bool wait_reported_count(Session& s, const std::string& key, std::size_t count) {
    return s.results().wait_until(
        [&] {
            const auto it = s.results().values.find(key);
            return it != s.results().values.end() && it->second.is_array() && it->second.as_array().size() >= count;
        },
        20s);
}

TEST(PageApiModule, EveryGroupThroughTheModule) {
    Session s;
    fs::create_directories(s.home() / ".config");
    std::ofstream(s.home() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    ASSERT_GT(serve_page_api(s.origin()), 0U)
        << "the page API module is not built in " << page_api_dist() << " (scripts/setup.sh installs its tools)";
    s.origin().serve_page("/", "page_api.html");
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    const auto progress = [&] {
        const auto part = s.results().value("part");
        return "last part: " + (part ? json::serialize(*part) : "none") + "\n" + s.results().verdict().summary();
    };

    // The page's own menu bar: each accelerator reaches its item's action.
    ASSERT_TRUE(s.wait_value("menu_ready", 60s)) << progress();
    press_keys(s, "ctrl+shift+j");
    ASSERT_TRUE(wait_reported_count(s, "activations", 1)) << progress();
    press_keys(s, "ctrl+shift+k");
    ASSERT_TRUE(wait_reported_count(s, "activations", 2)) << progress();

    // A close request while the page listens to it for its window: the window stays.
    ASSERT_TRUE(s.wait_value("close_listening", 60s)) << progress();
    ASSERT_TRUE(s.close_window(*window));
    ASSERT_TRUE(s.wait_value("close_released", 20s)) << progress();
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    const auto dirs = s.results().value("dirs");
    ASSERT_TRUE(dirs && dirs->is_object()) << progress();
    const std::string home = s.home().string();
    const std::string app_data = home + "/.local/share/com.mirevault.orvik";
    const std::pair<const char*, std::string> dir_cases[] = {
        {"Home", home},
        {"Cache", home + "/.cache"},
        {"Config", home + "/.config"},
        {"Data", home + "/.local/share"},
        {"AppConfig", home + "/.config/com.mirevault.orvik"},
        {"AppData", app_data},
        {"AppLocalData", app_data},
        {"AppCache", home + "/.cache/com.mirevault.orvik"},
        {"AppLog", app_data + "/logs"},
        {"Download", home + "/Fetched"},
        {"Font", home + "/.local/share/fonts"},
        {"Temp", "/tmp"},
        {"Executable", home + "/.local/bin"},
        {"Runtime", (s.dir() / "run").string()},
        {"AppData x/y", app_data + "/x/y"},
    };
    for (const auto& [name, expected] : dir_cases) {
        const auto* found = dirs->as_object().if_contains(name);
        EXPECT_TRUE(found && found->is_string() && found->as_string() == expected)
            << name << ": " << (found ? json::serialize(*found) : "(none)") << ", expected " << expected;
    }

    // Once the page has ended its listener, the next close request closes the window.
    ASSERT_TRUE(app->running());
    ASSERT_TRUE(s.close_window(*window));
    EXPECT_EQ(app->wait(15s), 0) << app->stderr_text();
}

// On a page of another origin the module calls, and the shell refuses every call with its
// own text; in a frame, where the shell places no bridge, the module makes no call.
TEST(PageApiModule, ElsewhereRefusedOrWithoutBridge) {
    Session s;
    Server::Response start;
    std::string remote = s.second_origin_url();
    start.body = "<!doctype html><script>location.replace('" + remote +
                 "remote?origin=" + remote.substr(0, remote.size() - 1) + "')</script>";
    s.origin().serve("/", std::move(start));
    ASSERT_GT(serve_page_api(s.second_origin()), 0U) << "the page API module is not built in " << page_api_dist();
    s.second_origin().serve_page("/remote", "page_api_remote.html");
    auto app = s.start_app();
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
}

}  // namespace
}  // namespace orvik::e2e
