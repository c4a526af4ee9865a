// The renderer the engine draws with is decided before it starts and reaches its web
// process: ORVIK_RENDERER forces either way. (The automatic choice for NVIDIA's driver
// is a unit test's: no machine here has that driver.)
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/processes.hpp"

namespace orvik::e2e {
namespace {

struct Case {
    const char* what;
    Env env;
    std::optional<std::string> want;  // WEBKIT_DISABLE_DMABUF_RENDERER in the web process
    bool automatic = false;           // left to the program's own choice
};

// NVIDIA's driver makes the program choose the shared-memory renderer by itself.
bool nvidia_driver_loaded() {
    return std::filesystem::exists("/proc/driver/nvidia/version") || std::filesystem::exists("/sys/module/nvidia");
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Renderer : public ::testing::TestWithParam<Case> {};

TEST_P(Renderer, TheChoiceReachesTheWebProcess) {
    const Case& c = GetParam();
    Session s;
    s.origin().serve_page("/", "theme.html");
    auto app = s.start_app({.env = c.env});
    ASSERT_TRUE(s.wait_window());
    ASSERT_TRUE(s.wait_value("dark_at_load")) << app->stderr_text();
    const auto web = descendant_named(app->pid(), "WebKitWebProces");
    ASSERT_TRUE(web) << "no web process";
    const auto env = environment_of(*web);
    const auto it = env.find("WEBKIT_DISABLE_DMABUF_RENDERER");
    const std::optional<std::string> seen = it == env.end() ? std::nullopt : std::optional(it->second);
    EXPECT_EQ(seen, c.automatic && nvidia_driver_loaded() ? std::optional<std::string>("1") : c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Renderer,
    ::testing::Values(
        Case{"default", {}, std::nullopt, true}, Case{"compatible", {{"ORVIK_RENDERER", "compatible"}}, "1"},
        Case{"dmabuf", {{"ORVIK_RENDERER", "dmabuf"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, std::nullopt},
        Case{"engine_variable_kept", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, "1"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace orvik::e2e
