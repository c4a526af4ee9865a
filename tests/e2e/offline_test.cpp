// The window's own page when the web application cannot be reached: shown instead of
// WebKit's error line while the test origin's server is down, in the desktop's colour
// scheme, with the address and a Retry button that reloads it; once the server is back
// the application's page loads without anyone touching the window. The Navigate menu's
// Reload retries too. The page is read through a WebDriver session, the way an automated
// client sees it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

// Polls `script` in the driven page until it answers `expected` (or the timeout passes);
// returns the last answer.
boost::json::value wait_script(const WebDriver& driver, const std::string& id, const std::string& script,
                               const boost::json::value& expected, std::chrono::milliseconds timeout = 30s) {
    boost::json::value last;
    const auto reached = eventually(
        [&](std::string& seen) {
            last = driver.script(id, script, 10);
            seen = boost::json::serialize(last);
            return last == expected;
        },
        timeout, 200ms);
    if (!reached) ADD_FAILURE() << script << ": " << reached.message();
    return last;
}

constexpr const char* kReason = "return document.body && document.body.dataset.reason || null";
constexpr const char* kBackground = "return getComputedStyle(document.body).backgroundColor";

TEST(OfflinePage, ShownWhileTheServerIsDownThenTheApplicationLoadsByItself) {
    Session s;
    auto portal = start_fake_portal(s, "dark");
    s.stop_origin();
    WebDriver driver(s, {{"VELKA_WEBVIEW_AUTOMATION", "true"}});
    auto created = driver.request("POST", "/session", webdriver_new_session_request(), 60);
    ASSERT_EQ(created.status, 200u) << boost::json::serialize(created.body);
    const std::string id(created.body.at("value").at("sessionId").as_string());

    ASSERT_EQ(wait_script(driver, id, kReason, "refused"), "refused") << "no offline page for a refused connection";
    auto shown = driver.script(id, R"(return {
        heading: document.getElementById('heading').textContent,
        explanation: document.getElementById('explanation').textContent,
        address: document.getElementById('address').textContent,
        href: location.href,
        buttons: [...document.querySelectorAll('button')].map(b => b.textContent),
        links: document.querySelectorAll('a').length })");
    ASSERT_TRUE(shown.is_object()) << boost::json::serialize(shown);
    EXPECT_EQ(shown.at("heading"), "The server isn’t answering");
    EXPECT_NE(std::string(shown.at("explanation").as_string()).find("refused the connection"), std::string::npos);
    EXPECT_EQ(shown.at("address"), boost::json::value(s.origin_url()));
    // The page stands in for the address, so reloading it goes back there.
    EXPECT_EQ(shown.at("href"), boost::json::value(s.origin_url()));
    EXPECT_EQ(shown.at("buttons"), boost::json::array{"Retry"});
    EXPECT_EQ(shown.at("links"), 0);

    // The desktop prefers dark, and the page is dark; switched to light, it follows.
    EXPECT_EQ(wait_script(driver, id, kBackground, "rgb(26, 29, 31)", 30s), "rgb(26, 29, 31)");
    portal->write_stdin("light\n");
    EXPECT_EQ(wait_script(driver, id, kBackground, "rgb(244, 246, 247)", 30s), "rgb(244, 246, 247)");

    // Retry while the server is still down: the address is loaded again, fails again, and
    // the page is back (a fresh document, without the mark set on the old one).
    driver.script(id, "window.__beforeRetry = true; return true");
    driver.script(id, "document.getElementById('retry').click(); return true");
    EXPECT_EQ(
        wait_script(driver, id, "return window.__beforeRetry === undefined && document.body.dataset.reason || null",
                    "refused"),
        "refused");

    // The window's Navigate → Reload does the same, from the menu bar above the page.
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    driver.script(id, "window.__beforeReload = true; return true");
    choose_navigate_item(s, *window, 3);
    EXPECT_EQ(
        wait_script(driver, id, "return window.__beforeReload === undefined && document.body.dataset.reason || null",
                    "refused"),
        "refused")
        << "Navigate → Reload did not load the address again";

    // The server is back: nobody touches the window, and the application's page loads.
    s.restart_origin().serve("/",
                             {.body = "<!doctype html><title>back</title><script src=\"/harness.js\"></script><script>"
                                      "harness.run(async () => { await harness.equal('address', location.href, '" +
                                      s.origin_url() + "'); });</script>"});
    auto verdict = s.wait_verdict(60s);
    EXPECT_TRUE(verdict.ok()) << verdict.summary();
    EXPECT_EQ(driver.script(id, kReason), nullptr) << "the offline page is still shown";

    EXPECT_EQ(driver.request("DELETE", "/session/" + id, "", 30).status, 200u);
}

// A server that takes the connection and then says nothing: at the TCP level (the secure
// handshake never answered) or after it (the request never answered). The load is given
// up, the window's page says the server did not answer in time (never the engine's bare
// text), and the application loads by itself once the server answers.
struct StallCase {
    const char* name;
    void (*stall)(Session&);
    void (*recover)(Session&, const Server::Response&);
};

void PrintTo(const StallCase& tested, std::ostream* out) {
    *out << tested.name;
}

class SilentServer : public ::testing::TestWithParam<StallCase> {};

TEST_P(SilentServer, IsGivenUpForTheOfflinePageAndTheApplicationLoadsOnceItAnswers) {
    Session s;
    GetParam().stall(s);
    auto app = s.start_app({.env = {{"G_MESSAGES_DEBUG", "orvik"}}});
    const std::string given_up = "offline page for " + s.origin_url();
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = app->stdout_text();
            // Given up by the shell (no answer within its time) or by the network stack
            // (a secure handshake never answered): the page either way.
            return seen.find(given_up) != std::string::npos &&
                   seen.find("no answer from the server") != std::string::npos;
        },
        60s, 200ms));

    const Server::Response page{.body =
                                    "<!doctype html><title>back</title><script src=\"/harness.js\"></script><script>"
                                    "harness.run(async () => { await harness.equal('address', location.href, '" +
                                    s.origin_url() + "'); });</script>"};
    GetParam().recover(s, page);
    auto verdict = s.wait_verdict(120s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\n" << app->stdout_text();
    EXPECT_TRUE(app->running());
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, SilentServer,
    ::testing::Values(StallCase{"TcpAcceptsAndSaysNothing", [](Session& s) { s.stall_origin(); },
                                [](Session& s, const Server::Response& page) { s.restart_origin().serve("/", page); }},
                      StallCase{"HttpsAnswersNothing", [](Session& s) { s.origin().serve("/", {.hold = true}); },
                                [](Session& s, const Server::Response& page) { s.origin().serve("/", page); }}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace orvik::e2e
