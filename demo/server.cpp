// Serves the bundled demo page over https on the demo origin, until interrupted. Further
// arguments PREFIX=DIRECTORY serve the files of another directory under a URL prefix (the
// built page API module, which the demo console imports from /page-api/).
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;

// Serves every file of `root` (not its subdirectories) under `prefix`, which ends in "/";
// "index.html" also answers the prefix itself.
void serve_directory(orvik::e2e::Server& server, const std::string& prefix, const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        orvik::e2e::Server::Response r;
        r.body = body.str();
        const auto ext = entry.path().extension();
        r.content_type = ext == ".js"    ? "text/javascript"
                         : ext == ".css" ? "text/css"
                         : ext == ".txt" ? "text/plain; charset=utf-8"
                                         : "text/html; charset=utf-8";
        const auto name = entry.path().filename().string();
        server.serve(prefix + name, r);
        if (name == "index.html") server.serve(prefix, r);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: orvik-demo-server <port> <directory> [/prefix/=<directory>...]\n";
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const std::filesystem::path root = argv[2];
    orvik::e2e::ResultSink sink;
    orvik::e2e::Server server(port, sink);
    serve_directory(server, "/", root);
    for (int i = 3; i < argc; ++i) {
        const std::string mount = argv[i];
        const auto eq = mount.find('=');
        if (eq == std::string::npos || !mount.starts_with('/') || eq == 0 || mount[eq - 1] != '/') {
            std::cerr << "orvik-demo-server: expected /prefix/=<directory>, got " << mount << "\n";
            return 2;
        }
        const std::filesystem::path dir = mount.substr(eq + 1);
        if (!std::filesystem::is_directory(dir)) {
            std::cerr << "orvik-demo-server: no directory " << dir << " to serve under " << mount.substr(0, eq) << "\n";
            return 2;
        }
        serve_directory(server, mount.substr(0, eq), dir);
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::cout << "demo origin https://127.0.0.1:" << port << "/ serving " << root << std::endl;
    while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
