// A WebDriver client (WebKitWebDriver) can drive the window only when the program is
// started with VELKA_WEBVIEW_AUTOMATION=true.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

constexpr std::uint16_t kDriverPort = 47820;

struct HttpResult {
    unsigned status = 0;  // 0: no answer within the timeout
    boost::json::value body;
};

HttpResult http(const char* method, const std::string& path, const std::string& body, int timeout_seconds) {
    SoupSession* session = soup_session_new_with_options("timeout", timeout_seconds, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(kDriverPort) + path;
    SoupMessage* msg = soup_message_new(method, url.c_str());
    if (!body.empty()) {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
        g_bytes_unref(bytes);
    }
    HttpResult result;
    GError* error = nullptr;
    GBytes* reply = soup_session_send_and_read(session, msg, nullptr, &error);
    if (reply != nullptr) {
        result.status = soup_message_get_status(msg);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
        boost::system::error_code ec;
        result.body = boost::json::parse(std::string_view(data != nullptr ? data : "", size), ec);
        g_bytes_unref(reply);
    } else {
        g_error_free(error);
    }
    g_object_unref(msg);
    g_object_unref(session);
    return result;
}

std::string new_session_request() {
    boost::json::object options{{"binary", app_binary().string()}, {"args", boost::json::array{}}};
    boost::json::object caps{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}};
    return boost::json::serialize(boost::json::object{{"capabilities", caps}});
}

std::unique_ptr<Process> start_driver(Session& s, const Env& env) {
    auto driver = s.spawn({"WebKitWebDriver", "--port=" + std::to_string(kDriverPort)}, "webdriver", -1, env);
    for (int i = 0; i < 100; ++i) {
        if (http("GET", "/status", "", 2).status == 200) break;
        std::this_thread::sleep_for(50ms);
    }
    return driver;
}

TEST(Automation, WebDriverRunsScriptsInThePageAndClosesTheWindow) {
    Session s;
    s.origin().serve("/", {.body = "<!doctype html><title>driven page</title><p>hello</p>"});
    auto driver = start_driver(s, {{"VELKA_WEBVIEW_AUTOMATION", "true"}});

    auto created = http("POST", "/session", new_session_request(), 60);
    ASSERT_EQ(created.status, 200u) << boost::json::serialize(created.body);
    const auto& value = created.body.at("value");
    EXPECT_EQ(value.at("capabilities").at("browserName"), "Mirevault Orvik");
    EXPECT_EQ(value.at("capabilities").at("browserVersion"), "1.0.1");
    const std::string id(value.at("sessionId").as_string());

    auto title = http("GET", "/session/" + id + "/title", "", 20);
    EXPECT_EQ(title.body.at("value"), "driven page");
    auto script = http("POST", "/session/" + id + "/execute/sync",
                       R"({"script":"return location.href + '|' + document.querySelector('p').textContent","args":[]})",
                       20);
    EXPECT_EQ(script.body.at("value"), "https://127.0.0.1:47811/|hello");

    EXPECT_EQ(http("DELETE", "/session/" + id, "", 30).status, 200u);
    // The session closed the window, and with it the program.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline && s.wait_window("Mirevault Orvik", 200ms)) {
    }
    EXPECT_FALSE(s.wait_window("Mirevault Orvik", 500ms));
}

TEST(Automation, WithoutTheExactSwitchNoSessionStarts) {
    for (const char* value : {"", "TRUE", "1"}) {
        SCOPED_TRACE(std::string("VELKA_WEBVIEW_AUTOMATION=") + value);
        Session s;
        s.origin().serve("/", {.body = "<!doctype html><title>driven page</title>"});
        Env env;
        if (*value != '\0') env["VELKA_WEBVIEW_AUTOMATION"] = value;
        auto driver = start_driver(s, env);
        auto created = http("POST", "/session", new_session_request(), 8);
        EXPECT_NE(created.status, 200u) << boost::json::serialize(created.body);
        // The program itself still came up normally: automation is simply not allowed.
        EXPECT_TRUE(s.wait_window("Mirevault Orvik", 10s));
    }
}

}  // namespace
}  // namespace orvik::e2e
