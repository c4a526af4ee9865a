/*
 * Records the arguments, AppImage variables and executable path at start-up, judges whether those
 * variables fit the running binary, and passes the end of a web view's page loads on to the event
 * bus, resource tables and hooks.
 */
#include "app/app_core.hpp"

#include <cstdlib>
#include <filesystem>

#include "api/event/event_bus.hpp"

namespace orvik::app {
namespace {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    return std::string(v);
}

}  // namespace

EnvSnapshot EnvSnapshot::take(int argc, char** argv) {
    EnvSnapshot env;
    for (int i = 0; i < argc; ++i) {
        env.args.emplace_back(argv[i]);
    }
    env.appimage = env_var("APPIMAGE");
    env.appdir = env_var("APPDIR");
    std::error_code ec;
    // The error-code overload doesn't throw; on failure both executable fields stay empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        env.executable_path = exe.string();
        env.executable_dir = exe.parent_path().string();
    }
    return env;
}

bool appimage_variables_look_foreign(const EnvSnapshot& env, std::string_view temp_dir) {
    if (!env.appimage && !env.appdir) {
        return false;
    }
    if (!env.executable_path) {
        return false;  // cannot tell; say nothing
    }
    std::string prefix(temp_dir);
    prefix += "/.mount_";
    // With temp_dir "/tmp", "/tmp/.mount_x/usr/bin/app" gives false and "/usr/bin/app" gives true.
    return !env.executable_path->starts_with(prefix);
}

void AppCore::end_page_loads(std::string_view webview_label, bool gone) {
    // The bus pointer may still be null; hooks run last, after listeners and resources.
    if (events) events->end_page_loads(webview_label, gone);
    resources.end_page_loads(webview_label, gone);
    for (const auto& hook : on_page_loads_ended) hook(webview_label, gone);
}

}  // namespace orvik::app
