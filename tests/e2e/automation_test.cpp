// A WebDriver client (WebKitWebDriver) can drive the window only when the program is
// started with VELKA_WEBVIEW_AUTOMATION=true.
#include <gtest/gtest.h>

#include <future>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

TEST(Automation, WebDriverRunsScriptsInThePageAndClosesTheWindow) {
    Session s;
    s.origin().serve("/", {.body = "<!doctype html><title>driven page</title><p>hello</p>"});
    WebDriver driver(s, {{"VELKA_WEBVIEW_AUTOMATION", "true"}});

    auto created = driver.request("POST", "/session", webdriver_new_session_request(), 60);
    ASSERT_EQ(created.status, 200u) << boost::json::serialize(created.body);
    const auto& value = created.body.at("value");
    EXPECT_EQ(value.at("capabilities").at("browserName"), "Mirevault Orvik");
    EXPECT_EQ(value.at("capabilities").at("browserVersion"), "1.0.1");
    const std::string id(value.at("sessionId").as_string());

    auto title = driver.request("GET", "/session/" + id + "/title", "", 20);
    EXPECT_EQ(title.body.at("value"), "driven page");
    auto script = driver.request(
        "POST", "/session/" + id + "/execute/sync",
        R"({"script":"return location.href + '|' + document.querySelector('p').textContent","args":[]})", 20);
    EXPECT_EQ(script.body.at("value"), boost::json::value(s.origin_url() + "|hello"));

    EXPECT_EQ(driver.request("DELETE", "/session/" + id, "", 30).status, 200u);
    // The session closed the window, and with it the program.
    EXPECT_TRUE(s.window_gone("Mirevault Orvik", 30s));
}

TEST(Automation, WithoutTheExactSwitchNoSessionStarts) {
    for (const char* value : {"", "TRUE", "1"}) {
        SCOPED_TRACE(std::string("VELKA_WEBVIEW_AUTOMATION=") + value);
        Session s;
        s.origin().serve("/", {.body = "<!doctype html><title>driven page</title><script src='/harness.js'></script>"
                                       "<script>harness.report('loaded', true)</script>"});
        Env env;
        if (*value != '\0') env["VELKA_WEBVIEW_AUTOMATION"] = value;
        WebDriver driver(s, env);
        // A refused session is never answered: the driver waits for a program that does
        // not come. The request stays open while the program comes up normally.
        auto created = std::async(std::launch::async, [&driver] {
            return driver.request("POST", "/session", webdriver_new_session_request(), 120);
        });
        ASSERT_TRUE(s.wait_value("loaded", 60s)) << "the program did not load its page";
        auto window = s.wait_window("Mirevault Orvik", 30s);
        ASSERT_TRUE(window);
        // An allowed session is made with the program's web context, before its first
        // load; after the page loaded and answered a later input, none was made.
        ASSERT_TRUE(s.round_trip(*window));
        if (created.wait_for(0s) == std::future_status::ready) {
            const auto answer = created.get();
            EXPECT_NE(answer.status, 200u) << boost::json::serialize(answer.body);
        } else {
            driver.stop();  // which ends the open request
            EXPECT_NE(created.get().status, 200u);
        }
    }
}

}  // namespace
}  // namespace orvik::e2e
