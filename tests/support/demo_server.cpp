// Serves the bundled demo page over https on the demo origin, until interrupted.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.hpp"

namespace {
// Written by the signal handlers and polled by main; volatile sig_atomic_t is a type a handler may
// portably write.
volatile std::sig_atomic_t g_stop = 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: orvik-demo-server <port> <directory>\n";
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const std::filesystem::path root = argv[2];
    // Declared before the server, so it is destroyed after it.
    orvik::e2e::ResultSink sink;
    orvik::e2e::Server server(port, sink);
    // Files are read once at startup, so later edits show only after a restart. Subdirectories are
    // not descended into.
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        orvik::e2e::Server::Response r;
        r.body = body.str();
        const auto ext = entry.path().extension();
        // Any other extension, or none, is served as HTML.
        r.content_type = ext == ".js"    ? "text/javascript"
                         : ext == ".css" ? "text/css"
                         : ext == ".txt" ? "text/plain; charset=utf-8"
                                         : "text/html; charset=utf-8";
        const auto name = entry.path().filename().string();
        server.serve("/" + name, r);
        // The index page answers at both "/index.html" and "/".
        if (name == "index.html") server.serve("/", r);
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // endl flushes, so a script reading this output through a pipe sees the line immediately.
    std::cout << "demo origin https://127.0.0.1:" << port << "/ serving " << root << std::endl;
    while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
