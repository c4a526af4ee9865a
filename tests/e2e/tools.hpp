#pragma once
// Helpers several end-to-end tests share: a WebDriver client (WebKitWebDriver on a free
// loopback port, spoken to over plain HTTP), the fake desktop settings portal and the fake
// notification service.
#include <memory>
#include <string>

#include <boost/json.hpp>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

struct HttpResult {
    unsigned status = 0;  // 0: no answer within the timeout
    boost::json::value body;
};

// The body of a new-session request that starts the test variant of the program.
std::string webdriver_new_session_request();

// WebKitWebDriver on this session's desktop and bus, on a loopback port free when it
// starts; ready for requests once constructed. `env` goes to the program it starts
// (e.g. the automation switch).
class WebDriver {
public:
    WebDriver(Session& s, const Env& env);
    // One request: `method` to `path` of the driver, with a JSON body or none.
    HttpResult request(const char* method, const std::string& path, const std::string& body, int timeout_seconds) const;
    // A script's value in the driven page ("return …;"), or null when the call fails.
    boost::json::value script(const std::string& session_id, const std::string& script, int timeout_seconds = 20) const;
    // Ends the driver (and the program it started).
    void stop() { process_->stop(); }

private:
    std::uint16_t port_;
    std::unique_ptr<Process> process_;
};

// The fake settings portal on the session's bus answering `scheme` ("dark", "light", …),
// ready once this returns; its standard input takes later changes ("light\n").
std::unique_ptr<Process> start_fake_portal(Session& s, const std::string& scheme);

// The fake desktop notification service (tests/support/fake_notifications.cpp) on the
// session's bus, ready once this returns; null (and a failure added) when it did not start.
std::unique_ptr<Process> start_fake_notifications(Session& s);

// Whether the program can be started in a mount namespace of its own (`unshare -m`, as
// root), where a test mounts a small or read-only file system for it alone.
bool mount_namespaces_usable(Session& s);

}  // namespace orvik::e2e
