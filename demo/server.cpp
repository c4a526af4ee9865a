// Serves the bundled demo page over https on the demo origin, until interrupted. Further
// arguments PREFIX=DIRECTORY serve the files of another directory under a URL prefix (the
// built page API module, which the demo console imports from /page-api/). Listens on
// 127.0.0.1 only, with the loopback certificate that the demo variant trusts. Prints a
// line when it listens and one ("loaded <what>") when a page says it has loaded.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "app/glib_ptr.hpp"

namespace {

namespace glib = orvik::glib;

struct File {
    std::string content_type;
    std::string body;
};
using Routes = std::map<std::string, File, std::less<>>;

// Serves every file of `root` (not its subdirectories) under `prefix`, which ends in "/";
// "index.html" also answers the prefix itself.
void serve_directory(Routes& routes, const std::string& prefix, const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        const auto ext = entry.path().extension();
        File file{ext == ".js"    ? "text/javascript"
                  : ext == ".css" ? "text/css"
                  : ext == ".txt" ? "text/plain; charset=utf-8"
                                  : "text/html; charset=utf-8",
                  body.str()};
        const auto name = entry.path().filename().string();
        if (name == "index.html") routes[prefix] = file;
        routes[prefix + name] = std::move(file);
    }
}

void handle(SoupServer* /*server*/, SoupServerMessage* msg, const char* path, GHashTable* /*query*/, gpointer data) {
    const auto& routes = *static_cast<const Routes*>(data);
    // The console posts here once every section shows its answers and has been drawn
    // (with what it has loaded as the query, "console"); scripts/run.sh waits for this
    // line before it takes its screenshot.
    if (std::string_view(path) == "/loaded" &&
        std::string_view(soup_server_message_get_method(msg)) == SOUP_METHOD_POST) {
        const char* what = g_uri_get_query(soup_server_message_get_uri(msg));
        std::cout << "loaded " << (what != nullptr ? what : "") << std::endl;
        soup_server_message_set_status(msg, 204, nullptr);
        return;
    }
    auto it = routes.find(std::string_view(path));
    if (it == routes.end()) {
        soup_server_message_set_status(msg, 404, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "not found", 9);
        return;
    }
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, it->second.content_type.c_str(), SOUP_MEMORY_COPY, it->second.body.data(),
                                     it->second.body.size());
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: orvik-demo-server <port> <directory> [/prefix/=<directory>...]\n";
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const std::filesystem::path root = argv[2];
    Routes routes;
    serve_directory(routes, "/", root);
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
        serve_directory(routes, mount.substr(0, eq), dir);
    }

    glib::Error error;
    auto certificate = glib::adopt(
        g_tls_certificate_new_from_files(ORVIK_LOOPBACK_CERT_FILE, ORVIK_LOOPBACK_KEY_FILE, glib::out(error)));
    if (!certificate) {
        std::cerr << "orvik-demo-server: " << error->message << "\n";
        return 1;
    }
    auto server = glib::adopt(soup_server_new("tls-certificate", certificate.get(), nullptr));
    soup_server_add_handler(server.get(), nullptr, handle, &routes, nullptr);
    auto loopback = glib::adopt(g_inet_address_new_from_string("127.0.0.1"));
    auto address = glib::adopt(g_inet_socket_address_new(loopback.get(), port));
    if (!soup_server_listen(server.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, glib::out(error))) {
        std::cerr << "orvik-demo-server: port " << port << ": " << error->message << "\n";
        return 1;
    }
    const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                        &g_main_loop_unref);
    g_unix_signal_add(SIGINT, quit, loop.get());
    g_unix_signal_add(SIGTERM, quit, loop.get());
    std::cout << "demo origin https://127.0.0.1:" << port << "/ serving " << root << std::endl;
    g_main_loop_run(loop.get());
    soup_server_disconnect(server.get());
    return 0;
}
