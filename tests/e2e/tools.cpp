#include "tests/e2e/tools.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <thread>

namespace orvik::e2e {

HttpResult webdriver(const char* method, const std::string& path, const std::string& body, int timeout_seconds) {
    SoupSession* session = soup_session_new_with_options("timeout", timeout_seconds, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(kWebDriverPort) + path;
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

std::string webdriver_new_session_request() {
    boost::json::object options{{"binary", app_binary().string()}, {"args", boost::json::array{}}};
    boost::json::object caps{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}};
    return boost::json::serialize(boost::json::object{{"capabilities", caps}});
}

std::unique_ptr<Process> start_webdriver(Session& s, const Env& env) {
    auto driver = s.spawn({"WebKitWebDriver", "--port=" + std::to_string(kWebDriverPort)}, "webdriver", -1, env);
    for (int i = 0; i < 100; ++i) {
        if (webdriver("GET", "/status", "", 2).status == 200) break;
        std::this_thread::sleep_for(50ms);
    }
    return driver;
}

boost::json::value webdriver_script(const std::string& session_id, const std::string& script, int timeout_seconds) {
    const std::string body =
        boost::json::serialize(boost::json::object{{"script", script}, {"args", boost::json::array{}}});
    auto result = webdriver("POST", "/session/" + session_id + "/execute/sync", body, timeout_seconds);
    if (result.status != 200 || !result.body.is_object() || !result.body.as_object().contains("value")) {
        return nullptr;
    }
    return result.body.at("value");
}

std::unique_ptr<Process> start_fake_portal(Session& s, const std::string& scheme) {
    auto portal = s.spawn({ORVIK_FAKE_PORTAL, "--scheme", scheme}, "portal");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (portal->stdout_text().find("ready\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !portal->running()) {
            ADD_FAILURE() << "the fake portal did not start: " << portal->stderr_text();
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return portal;
}

}  // namespace orvik::e2e
