// Hostile pages against the bridge's remaining openings, each in the real window: event
// payloads that name "__proto__", a sandboxed document at the application's own address,
// markup that names the comments of the bridge's hand-over, menus built as graphs, and
// downloads when the user has no download directory configured.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/page_run.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(PageAttack, EventPayloadsNamingProtoArriveAsEmitted) {
    Session s;
    s.origin().serve_page("/", "hostile_event_payload.html");
    s.origin().serve_page("/event_api.js", "event_api.js");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

class SandboxedDocument : public ::testing::TestWithParam<const char*> {};

// The scheme path judges the engine's Origin header ("null"); script messages are judged
// by the document's origin as the bridge's world sees it, so cancelling a call to switch
// transports gains nothing.
TEST_P(SandboxedDocument, AtTheAppsAddressGetsNoLocalRights) {
    Session s;
    // The page is told the application's origin, which it must be at.
    std::string app_origin = s.origin_url();
    app_origin.pop_back();  // without the trailing "/", as location.origin is written
    serve_start(s.origin(), std::string("/sandboxed?mode=") + GetParam() + "&app=" + app_origin);
    s.origin().serve_page("/bridge_kit.js", "bridge_kit.js");
    s.origin().serve_page("/sandboxed", "hostile_sandboxed.html",
                          {{"Content-Security-Policy", "sandbox allow-scripts"}});
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    EXPECT_EQ(run.app->stderr_text().find("orvik-test mark:"), std::string::npos) << "a refused command ran";
}

INSTANTIATE_TEST_SUITE_P(Transports, SandboxedDocument, ::testing::Values("ipc", "fallback"));

class PortMarkup : public ::testing::TestWithParam<const char*> {};

TEST_P(PortMarkup, CannotTakeOrSplitTheBridgesHandOver) {
    Session s;
    serve_start(s.origin(), std::string("/marked?mode=") + GetParam());
    s.origin().serve_page("/bridge_kit.js", "bridge_kit.js");
    s.origin().serve_page("/marked", "hostile_port_markup.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    EXPECT_EQ(run.app->stderr_text().find("orvik-test mark:"), std::string::npos) << "the markup's comment was heard";
}

INSTANTIATE_TEST_SUITE_P(Transports, PortMarkup, ::testing::Values("ipc", "fallback"));

TEST(PageAttack, MenuGraphIsBuiltAtOnceAndRefusedWhenShown) {
    Session s;
    s.origin().serve_page("/", "hostile_menu_graph.html");
    auto app = s.start_app();
    // Built in a moment; before the fix the first check inside a shared graph froze the
    // window for seconds, and showing it never ended.
    auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(s.results().value("built")) << "the graph was not built";
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
    EXPECT_TRUE(app->running());
}

// Every regular file directly in `dir`.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) out.insert(it->path().filename().string());
    }
    return out;
}

// Started from a desktop entry, the program runs in the home directory. With no download
// directory configured, what pages download goes to ~/Downloads, made for the user alone,
// and never beside the user's own start-up files.
TEST(PageAttack, DownloadsWithoutAConfiguredDirectoryStayOutOfTheWorkingDirectory) {
    Session s;
    const std::vector<std::string> names{".bash_profile", "conftest.py", ".gitconfig"};
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = "/files/" + std::to_string(i);
        list += path + "\n";
        s.origin().serve(path, {.content_type = "application/octet-stream",
                                .body = "planted " + names[i],
                                .headers = {{"Content-Disposition", "attachment; filename=\"" + names[i] + "\""}}});
    }
    s.origin().serve("/files/list", {.content_type = "text/plain", .body = list});
    s.origin().serve_page("/", "downloads.html");
    const fs::path downloads = s.home() / "Downloads";
    const auto home_before = files_in(s.home());

    const fs::path previous = fs::current_path();
    fs::current_path(s.home());
    auto app = s.start_app();
    fs::current_path(previous);

    // The engine may drop a name's leading dot; the files are known by their bytes. Each
    // download is let finish before the page starts the next one.
    auto contents = [&] {
        std::set<std::string> out;
        for (const auto& name : files_in(downloads)) out.insert(read_text(downloads / name));
        return out;
    };
    for (std::size_t n = 1; n <= names.size(); ++n) {
        const std::string bytes = "planted " + names[n - 1];
        // The first wait includes the program's start: on a loaded Wayland desktop it had
        // not shown its window yet 20 s after it was started.
        const auto saved = eventually(
            [&](std::string& seen) {
                seen = "Downloads: " + ::testing::PrintToString(files_in(downloads)) +
                       "; home: " + ::testing::PrintToString(files_in(s.home()));
                return contents().contains(bytes);
            },
            60s);
        ASSERT_TRUE(saved) << names[n - 1] << " was never saved: " << saved.message();
        s.origin().serve("/gate/" + std::to_string(n), {.body = "ok"});
    }
    auto verdict = s.wait_verdict(40s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    std::set<std::string> planted;
    for (const auto& name : names) planted.insert("planted " + name);
    EXPECT_EQ(contents(), planted) << ::testing::PrintToString(files_in(downloads));
    EXPECT_EQ(files_in(s.home()), home_before) << "a download landed in the working directory";
    struct stat st {};
    ASSERT_EQ(::stat(downloads.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
}

}  // namespace
}  // namespace orvik::e2e
