#pragma once
// Helpers several end-to-end tests share: a WebDriver client (WebKitWebDriver on a fixed
// loopback port, spoken to over plain HTTP) and the fake desktop settings portal.
#include <memory>
#include <string>

#include <boost/json.hpp>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

inline constexpr std::uint16_t kWebDriverPort = 47820;

struct HttpResult {
    unsigned status = 0;  // 0: no answer within the timeout
    boost::json::value body;
};

// One WebDriver request: `method` to `path` of the driver, with a JSON body or none.
HttpResult webdriver(const char* method, const std::string& path, const std::string& body, int timeout_seconds);
// The body of a new-session request that starts the test variant of the program.
std::string webdriver_new_session_request();
// WebKitWebDriver on this session's desktop and bus, ready for requests; `env` goes to
// the program it starts (e.g. the automation switch).
std::unique_ptr<Process> start_webdriver(Session& s, const Env& env);
// A script's value in the driven page ("return …;"), or null when the call fails.
boost::json::value webdriver_script(const std::string& session_id, const std::string& script, int timeout_seconds = 20);

// The fake settings portal on the session's bus answering `scheme` ("dark", "light", …),
// ready once this returns; its standard input takes later changes ("light\n").
std::unique_ptr<Process> start_fake_portal(Session& s, const std::string& scheme);

}  // namespace orvik::e2e
