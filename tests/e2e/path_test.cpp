// A page of the web origin calls the path commands through the bridge.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

TEST(PathCommands, PageResolvesDirectoriesAndPaths) {
    Session s;
    s.origin().serve_page("/", "path_commands.html");
    // A relative XDG_DATA_HOME is not a data directory: the home directory's is used.
    AppOptions options;
    options.env["XDG_DATA_HOME"] = "relative/data";
    auto app = s.start_app(options);
    auto verdict = s.wait_verdict(30s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    auto value = [&](const std::string& key) {
        auto v = s.results().value(key);
        return v && v->is_string() ? std::string(v->as_string()) : std::string("(missing)");
    };
    EXPECT_EQ(value("app_data"), (s.home() / ".local/share/com.mirevault.orvik").string());
    EXPECT_EQ(value("runtime"), (s.dir() / "run").string());
    // The program inherits this process's working directory; "a", "..", "b" resolve to its "b".
    EXPECT_EQ(value("resolved"), (std::filesystem::current_path() / "b").string());
}

}  // namespace
}  // namespace orvik::e2e
