// The page bridge seen from pages of the test origin in the real window: both transports,
// large answers, page-made channels, the invoke key, access control by origin, frames,
// the page globals and drag regions.
#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The policy of a page that may not fetch the ipc scheme: only its own origin.
const Headers kBlockIpcScheme = {{"Content-Security-Policy", "connect-src 'self'"}};

// The program opens "/", which forwards to `target` (path and query) on the same origin.
void serve_start(Server& server, const std::string& target) {
    server.serve("/", {.body = "<!doctype html><script>location.replace('" + target + "')</script>"});
}

void serve_page_with_kit(Server& server, const std::string& path, const std::string& file, Headers headers = {}) {
    server.serve_page("/bridge_kit.js", "bridge_kit.js");
    server.serve_page(path, file, std::move(headers));
}

struct Run {
    std::unique_ptr<Process> app;
    Verdict verdict;
};

Run start_and_wait(Session& s, std::chrono::milliseconds timeout = 60s) {
    Run run;
    run.app = s.start_app();
    run.verdict = s.wait_verdict(timeout, run.app.get());
    return run;
}

// Lines of the program's standard error that contain `needle`.
std::vector<std::string> stderr_lines(Process& app, std::string_view needle) {
    std::vector<std::string> out;
    const std::string text = app.stderr_text();
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find(needle) != std::string::npos) out.push_back(line);
        at = end + 1;
    }
    return out;
}

class BridgeCalls : public ::testing::TestWithParam<const char*> {};

TEST_P(BridgeCalls, AnswersErrorsChannelsAndParkedBodies) {
    const std::string mode = GetParam();
    Session s;
    serve_start(s.origin(), "/calls?mode=" + mode);
    serve_page_with_kit(s.origin(), "/calls", "bridge_calls.html", mode == "csp" ? kBlockIpcScheme : Headers{});
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

// ipc: the scheme; csp: the page's policy blocks the scheme, so every call and every
// answer goes by script; fallback: one failed fetch switches the page to script messages
// while the scheme still works, so large answers are parked and fetched back.
INSTANTIATE_TEST_SUITE_P(Transports, BridgeCalls, ::testing::Values("ipc", "csp", "fallback"));

}  // namespace
}  // namespace orvik::e2e
