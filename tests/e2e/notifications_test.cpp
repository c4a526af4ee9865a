// Desktop notifications: the web application's own page asks once, the user answers in
// the window, the answer is remembered across starts and read by the page's first
// script; a page of another site is refused without asking; a notification goes to the
// desktop's notification service (a fake one on the test's session bus) and its click
// reaches the page and brings the window up.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/page_run.hpp"
#include "tests/e2e/pointer.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

namespace json = boost::json;

// The id the service gave the notification with this summary and body, once it was asked.
std::optional<std::string> notified(Process& service, const std::string& summary_and_body) {
    const std::string line = "notify " + summary_and_body + "\t";
    std::optional<std::string> id;
    eventually(
        [&](std::string& seen) {
            seen = service.stdout_text();
            const auto at = seen.find(line);
            const auto end = at == std::string::npos ? at : seen.find('\n', at);
            if (end == std::string::npos) return false;
            id = seen.substr(at + line.size(), end - at - line.size());
            return true;
        },
        30s);
    return id;
}

// The engine passes on a page's request only when a user's gesture made it: a click in
// the page, once it waits for one.
void click_in_page(Session& s, const std::string& waiting_key) {
    ASSERT_TRUE(s.wait_value(waiting_key));
    const auto origin = page_origin(s);
    ASSERT_TRUE(origin) << "the page's mark was not found";
    click_at(s, {origin->x + 40, origin->y + 40});
}

bool press(Session& s, const std::string& window, const std::string& button) {
    return eventually(
        [&](std::string& seen) {
            auto r = s.run({ORVIK_A11Y_PROBE, "press", window, button});
            seen = r.output;
            return r.status == 0;
        },
        40s, 250ms);
}

TEST(Notifications, AskedOnceRememberedAcrossStartsAndClickedBackToTheWindow) {
    Session s;
    s.origin().serve_page("/", "notifications.html");
    auto service = start_fake_notifications(s);
    ASSERT_TRUE(service);
    {
        auto app = s.start_app({.unset = {"NO_AT_BRIDGE"}});
        ASSERT_TRUE(s.wait_window());
        EXPECT_EQ(s.wait_value("permission_at_load"), json::value("default"));
        // The prompt names the application; the user allows.
        click_in_page(s, "waiting_for_a_click");
        ASSERT_TRUE(press(s, "Notifications", "Allow")) << app->stderr_text();
        EXPECT_EQ(s.wait_value("answer"), json::value("granted")) << app->stderr_text();
        const auto id = notified(*service, "Hello from the app\ttwo new messages");
        ASSERT_TRUE(id) << service->stdout_text() << app->stderr_text();
        // The user works in another window, then clicks the notification: the page's
        // handler runs and the program's window is the active one again.
        ASSERT_TRUE(s.wait_active("Mirevault Orvik", 20s));
        auto other = s.spawn({ORVIK_DRAG_SOURCE}, "other-window");
        ASSERT_TRUE(eventually(
            [&](std::string& seen) {
                seen = other->stdout_text();
                return seen.find("ready\n") != std::string::npos;
            },
            20s));
        ASSERT_TRUE(eventually(
            [&](std::string& seen) {
                const auto r = s.run({ORVIK_A11Y_PROBE, "active", "Mirevault Orvik"});
                seen = "probe status " + std::to_string(r.status);
                return r.status == 2;
            },
            20s, 100ms))
            << "the other window never took the focus";
        service->write_stdin("click " + *id + "\n");
        EXPECT_EQ(s.wait_value("clicked"), json::value(true)) << app->stderr_text();
        // Weston (Debian 12's) offers no activation protocol, so no client can bring its
        // own window up there; the program asks all the same.
        if (!wayland_desktop()) {
            EXPECT_TRUE(s.wait_active("Mirevault Orvik", 20s));
        }
        ASSERT_TRUE(s.close_window(""));
        ASSERT_EQ(app->wait(30s), 0);
    }
    // The next start: the page reads the answer from its first script and is not asked.
    s.results().reset();
    auto again = s.start_app({.unset = {"NO_AT_BRIDGE"}});
    EXPECT_EQ(s.wait_value("permission_at_load"), json::value("granted")) << again->stderr_text();
    click_in_page(s, "waiting_for_a_click");
    EXPECT_EQ(s.wait_value("answer"), json::value("granted"));
    EXPECT_NE(s.run({ORVIK_A11Y_PROBE, "shown", "Notifications"}).status, 0) << "asked again";
}

TEST(Notifications, TheUsersNoIsRememberedAndAnotherSiteIsRefusedWithoutAsking) {
    Session s;
    serve_start(s.origin(), "/ask?next=" + s.second_origin_url() + "ask");
    s.origin().serve_page("/ask", "notifications.html");
    s.second_origin().serve_page("/ask", "notifications.html");
    auto app = s.start_app({.env = {{"G_MESSAGES_DEBUG", "orvik"}}, .unset = {"NO_AT_BRIDGE"}});
    ASSERT_TRUE(s.wait_window());
    click_in_page(s, "waiting_for_a_click");
    ASSERT_TRUE(press(s, "Notifications", "Don't Allow")) << app->stderr_text();
    EXPECT_EQ(s.wait_value("answer"), json::value("denied"));
    // Then the page goes to another site, whose request is refused at once, and said once.
    EXPECT_EQ(s.wait_value("foreign_permission_at_load"), json::value("default"));
    click_in_page(s, "foreign_waiting_for_a_click");
    EXPECT_EQ(s.wait_value("foreign_answer"), json::value("denied")) << app->stderr_text();
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = app->stdout_text();
            return seen.find("refused a page's request for notifications (a page of another site)") !=
                   std::string::npos;
        },
        20s));
    ASSERT_TRUE(s.close_window(""));
    ASSERT_EQ(app->wait(30s), 0);
    EXPECT_EQ(read_text(s.home() / ".local/share/com.mirevault.orvik/notifications-permission"), "denied\n");

    // The user's no stays: at the next start the page reads it and is not asked.
    s.results().reset();
    auto again = s.start_app({.unset = {"NO_AT_BRIDGE"}});
    // The engine shows a "denied" as "default" until the page asks (so that a page cannot
    // read the user's past answers without asking); asked, it is refused at once.
    EXPECT_EQ(s.wait_value("permission_at_load"), json::value("default")) << again->stderr_text();
    click_in_page(s, "waiting_for_a_click");
    EXPECT_EQ(s.wait_value("answer"), json::value("denied")) << again->stderr_text();
}

}  // namespace
}  // namespace orvik::e2e
