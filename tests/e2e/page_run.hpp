#pragma once
// The common shape of a page test: the program opens "/", which forwards to the page under
// test, and the test waits for the page's verdict.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

// The program opens "/", which forwards to `target` (path and query) on the same origin.
inline void serve_start(Server& server, const std::string& target) {
    Server::Response page;
    page.body = "<!doctype html><script>location.replace('" + target + "')</script>";
    server.serve("/", std::move(page));
}

// A page that uses the bridge test kit (tests/e2e/pages/bridge_kit.js).
inline void serve_page_with_kit(Server& server, const std::string& path, const std::string& file,
                                std::vector<std::pair<std::string, std::string>> headers = {}) {
    server.serve_page("/bridge_kit.js", "bridge_kit.js");
    server.serve_page(path, file, std::move(headers));
}

struct PageRun {
    std::unique_ptr<Process> app;
    Verdict verdict;
};

// Starts the program and waits for the page to say done (or the program to end).
inline PageRun start_and_wait(Session& s, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    PageRun run;
    run.app = s.start_app();
    run.verdict = s.wait_verdict(timeout, run.app.get());
    return run;
}

}  // namespace orvik::e2e
