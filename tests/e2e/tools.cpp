/*
 * Drives WebKitWebDriver over loopback HTTP and starts the helper services, each as a child
 * process of the test's session. Every WebDriver call goes through one blocking request helper,
 * which reports failure in its result, with status 0 when no reply came. Whatever is started is
 * then polled until it answers or prints its ready line, and a start that fails is recorded as a
 * test failure without ending the test.
 */
#include "tests/e2e/tools.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <thread>

namespace orvik::e2e {

namespace {

HttpResult http_request(std::uint16_t port, const char* method, const std::string& path, const std::string& body,
                        int timeout_seconds) {
    SoupSession* session = soup_session_new_with_options("timeout", timeout_seconds, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    SoupMessage* msg = soup_message_new(method, url.c_str());
    // An empty body leaves the message without content or content type, as the GET of /status
    // needs.
    if (!body.empty()) {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
        g_bytes_unref(bytes);
    }
    HttpResult result;
    GError* error = nullptr;
    GBytes* reply = soup_session_send_and_read(session, msg, nullptr, &error);
    // A reply of any HTTP status lands here, a 404 included; only a failed exchange gives null and
    // sets the error, so exactly one of the two needs freeing.
    if (reply != nullptr) {
        result.status = soup_message_get_status(msg);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
        boost::system::error_code ec;
        // With the error code, text that is not JSON gives a null body instead of an exception,
        // and the status is kept.
        result.body = boost::json::parse(std::string_view(data != nullptr ? data : "", size), ec);
        g_bytes_unref(reply);
    } else {
        g_error_free(error);
    }
    g_object_unref(msg);
    g_object_unref(session);
    return result;
}

}  // namespace

std::string webdriver_new_session_request() {
    boost::json::object options{{"binary", app_binary().string()}, {"args", boost::json::array{}}};
    boost::json::object caps{{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}};
    return boost::json::serialize(boost::json::object{{"capabilities", caps}});
}

// The port member must stay declared before the process, whose command line is built from it.
WebDriver::WebDriver(Session& s, const Env& env)
    : port_(free_port()),
      process_(s.spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)}, "webdriver", -1, env)) {
    const auto up = eventually(
        [&](std::string& seen) {
            // The 2 second limit lets one stuck request fail and be retried within the 20 seconds.
            const auto status = request("GET", "/status", "", 2);
            seen = "status " + std::to_string(status.status) + "; " + process_->stderr_text();
            return status.status == 200;
        },
        20s);
    if (!up) ADD_FAILURE() << "WebKitWebDriver did not come up on port " << port_ << ": " << up.message();
    // The program it starts writes to the driver's standard error.
    s.check_log(*process_);
}

HttpResult WebDriver::request(const char* method, const std::string& path, const std::string& body,
                              int timeout_seconds) const {
    return http_request(port_, method, path, body, timeout_seconds);
}

boost::json::value WebDriver::script(const std::string& session_id, const std::string& script,
                                     int timeout_seconds) const {
    const std::string body =
        boost::json::serialize(boost::json::object{{"script", script}, {"args", boost::json::array{}}});
    auto result = request("POST", "/session/" + session_id + "/execute/sync", body, timeout_seconds);
    // The order matters: as_object() throws on anything but an object. A script that itself yields
    // null looks the same as a failed call.
    if (result.status != 200 || !result.body.is_object() || !result.body.as_object().contains("value")) {
        return nullptr;
    }
    return result.body.at("value");
}

std::unique_ptr<Process> start_fake_portal(Session& s, const std::string& scheme) {
    auto portal = s.spawn({ORVIK_FAKE_PORTAL, "--scheme", scheme}, "portal");
    const auto ready = eventually(
        [&](std::string& seen) {
            seen = portal->stdout_text() + portal->stderr_text();
            // An early exit also ends the wait, so the ready line is looked for again below. Even
            // after a failure the caller gets the process, not null.
            return portal->stdout_text().find("ready\n") != std::string::npos || !portal->running();
        },
        20s, 20ms);
    if (!ready || portal->stdout_text().find("ready\n") == std::string::npos) {
        ADD_FAILURE() << "the fake portal did not start: " << portal->stderr_text();
    }
    return portal;
}

std::unique_ptr<Process> start_fake_notifications(Session& s) {
    auto service = s.spawn({ORVIK_FAKE_NOTIFICATIONS}, "notifications");
    const auto ready = eventually(
        [&](std::string& seen) {
            seen = service->stdout_text() + service->stderr_text();
            // Here the ready line must come first in the output, while the portal's may follow
            // other text.
            return service->stdout_text().starts_with("ready\n") || !service->running();
        },
        20s, 20ms);
    if (!ready || !service->stdout_text().starts_with("ready\n")) {
        ADD_FAILURE() << "the fake notification service did not start: " << service->stderr_text();
        return nullptr;
    }
    return service;
}

bool mount_namespaces_usable(Session& s) {
    // Runs a command that does nothing in a new mount namespace, so a nonzero status means the
    // namespace could not be set up.
    return s.run({"unshare", "-m", "--propagation", "private", "true"}).status == 0;
}

}  // namespace orvik::e2e
