// The page bridge seen from pages of the test origin in the real window: both transports,
// large answers, page-made channels, the invoke key, access control by origin, frames,
// the page globals and drag regions.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/page_run.hpp"

namespace orvik::e2e {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The policy of a page that may not fetch the ipc scheme itself: only its own origin. The
// bridge's own world, where the transport runs, is not bound by it.
const Headers kBlockIpcScheme = {{"Content-Security-Policy", "connect-src 'self'"}};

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

// reply: script messages with reply, the first choice; scheme: the ipc scheme, when there
// is no reply channel; csp: the page's policy forbids the page the scheme, yet the bridge's
// world still reaches it; fallback: one failed fetch switches the page to script messages
// while the scheme still works, so large answers are parked and fetched back.
INSTANTIATE_TEST_SUITE_P(Transports, BridgeCalls, ::testing::Values("reply", "scheme", "csp", "fallback"));

// The reply channel lives in the bridge's world only: the page and a frame of the same
// origin cannot see it; a call whose answer is dropped is rejected with the shell's text.
TEST(Bridge, ReplyChannelIsTheBridgesAloneAndAnswersEveryCall) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_reply.html");
    s.origin().serve_page("/reply_frame", "bridge_reply_frame.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

// A page load that ends while its call is out: the shell answers it (into the document
// that left, where it reaches nobody) and the next page load's calls are its own.
TEST(Bridge, ACallOfAPageThatLeftIsAnsweredIntoNothing) {
    Session s;
    serve_start(s.origin(), "/leave");
    serve_page_with_kit(s.origin(), "/leave", "bridge_reply_leave.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    // Both late calls were answered by the shell: the one of the page that left too.
    EXPECT_EQ(stderr_lines(*run.app, "orvik-test answered: late").size(), 2u) << run.app->stderr_text();
    EXPECT_TRUE(run.app->running());
}

// A page that floods the scheme with a made-up key: each request is dropped, and the
// user's session log gets the first few lines, not one per request.
TEST(Bridge, AKeylessFloodWritesABoundedNumberOfLines) {
    Session s;
    s.origin().serve_page("/", "bridge_keyless_flood.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    EXPECT_EQ(stderr_lines(*run.app, "__VELKA_INVOKE_KEY__").size(), 5u) << run.app->stderr_text();
}

TEST(Bridge, PageGlobalsAreReadOnlyAndHidden) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_globals.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

TEST(Bridge, DragRegionsSendTheWindowCommands) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_drag.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

TEST(Bridge, WrongInvokeKeyIsNeverAnsweredAndReportedOnceWithoutTheKey) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_wrong_key.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary();
    auto key = s.results().value("key");
    ASSERT_TRUE(key && key->is_string());
    const std::string text(key->get_string());
    ASSERT_EQ(text.size(), 20u);
    // One line per dropped call (the scheme request and the script message).
    const auto lines = stderr_lines(*run.app, "__VELKA_INVOKE_KEY__");
    EXPECT_EQ(lines.size(), 2u) << run.app->stderr_text();
    EXPECT_EQ(run.app->stderr_text().find(text), std::string::npos) << "the process key reached standard error";
    EXPECT_TRUE(stderr_lines(*run.app, "orvik-test mark: forged").empty());
}

class RemotePage : public ::testing::TestWithParam<const char*> {};

TEST_P(RemotePage, IsRefusedEverythingButTheChannelFetch) {
    Session s;
    serve_start(s.origin(), s.second_origin_url() + "remote?mode=" + GetParam());
    serve_page_with_kit(s.second_origin(), "/remote", "bridge_remote.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    EXPECT_TRUE(stderr_lines(*run.app, "orvik-test mark:").empty());
}

// The caller is the page's Origin header on the scheme and the page's URL for script messages.
INSTANTIATE_TEST_SUITE_P(Transports, RemotePage, ::testing::Values("ipc", "fallback"));

TEST(Bridge, CrossOriginFrameHasNoBridgeAndIsNotAnswered) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_frames.html");
    s.second_origin().serve_page("/frame", "bridge_frame_inner.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    EXPECT_TRUE(stderr_lines(*run.app, "orvik-test mark: frame").empty());
    // A frame that could reach the message handler was dropped for its key.
    auto posted = s.results().value("frame_posted");
    ASSERT_TRUE(posted);
    if (*posted == "posted") {
        EXPECT_EQ(stderr_lines(*run.app, "__VELKA_INVOKE_KEY__").size(), 1u) << run.app->stderr_text();
    }
}

// A page of another site starts a navigation to the web origin and keeps posting script
// messages from that turn until it is replaced. Whatever the web view reports as its URI
// while the navigation is pending, the caller of each message is the page that posted it,
// which is refused; a local page's identical call (the control) is carried out.
TEST(Bridge, NavigateThenPostIsJudgedByThePageThatPosted) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_attack_start.html");
    serve_page_with_kit(s.second_origin(), "/attack", "bridge_attack.html");  // as https://localhost:<second port>
    s.origin().serve_page("/landing", "bridge_attack_landing.html");
    auto run = start_and_wait(s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary();
    ASSERT_TRUE(s.results().value("attack")) << "the attack page did not run";
    EXPECT_EQ(stderr_lines(*run.app, "orvik-test mark: control").size(), 1u) << run.app->stderr_text();
    EXPECT_TRUE(stderr_lines(*run.app, "orvik-test mark: attack").empty()) << run.app->stderr_text();
}

// One huge legal call and calls past the limit on both transports: they are refused with
// the limit's text, and calls go on. (What such calls leave in memory: memory_test.cpp.)
TEST(Bridge, CallsPastTheLimitAreRefused) {
    Session s;
    serve_page_with_kit(s.origin(), "/", "bridge_limits.html");
    auto run = start_and_wait(s, 120s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
}

// A page that, before any call, replaces every global function and prototype method a call
// could pass through, puts accessors on Object.prototype for every name a call might use
// and listens to every event: its calls keep working and nothing it sees holds the key.
class HostilePage : public ::testing::TestWithParam<const char*> {};

TEST_P(HostilePage, NeverSeesTheInvokeKeyAndKeepsCalling) {
    Session s;
    serve_start(s.origin(), std::string("/hostile?mode=") + GetParam());
    serve_page_with_kit(s.origin(), "/hostile", "bridge_hostile.html");
    auto run = start_and_wait(s, 120s);
    EXPECT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    // The hand-made message without the key was dropped, and said so once.
    EXPECT_EQ(stderr_lines(*run.app, "__VELKA_INVOKE_KEY__").size(), 1u) << run.app->stderr_text();
    EXPECT_TRUE(stderr_lines(*run.app, "orvik-test mark: hostile").empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, HostilePage, ::testing::Values("ipc", "fallback"));

// A local page leaves calls and page-made channels running and goes to a page of the other
// origin: their answers, made for the first page's document, never run in the second.
// Same-document navigations (pushState, a fragment) keep their answers.
class StaleAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(StaleAnswers, GoOnlyToThePageLoadThatAsked) {
    Session s;
    serve_start(s.origin(), std::string("/stale?mode=") + GetParam());
    serve_page_with_kit(s.origin(), "/stale", "bridge_stale_start.html");
    s.second_origin().serve_page("/stale_landing", "bridge_stale_landing.html");
    auto app = s.start_app();
    // The first page leaves one late call and two delayed channels behind.
    ASSERT_TRUE(eventually(
        [&](std::string& seen) {
            seen = app->stderr_text();
            return stderr_lines(*app, "orvik-test answered: ").size() >= 3;
        },
        60s, 100ms));
    s.second_origin().serve("/gate/answered", {.body = "ok"});
    const auto verdict = s.wait_verdict(60s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();
    ASSERT_TRUE(s.results().value("stale_ids")) << "the first page did not get as far as leaving";
}

// ipc: plain answers come back in the scheme's response (which the navigation cancels),
// channel messages by script; fallback: everything by script.
INSTANTIATE_TEST_SUITE_P(Transports, StaleAnswers, ::testing::Values("ipc", "fallback"));

}  // namespace
}  // namespace orvik::e2e
