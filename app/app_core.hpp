#pragma once
// The application object: one per process, created on the main thread at start-up and
// alive until the process exits. Later layers hang their registries here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/resources/resource_table.hpp"
#include "app/grants.hpp"
#include "app/manifest.hpp"
#include "app/webview_registry.hpp"
#include "model/menu_registry.hpp"
#include "model/window_event.hpp"

namespace orvik::bridge {
class Bridge;
}
namespace orvik::api::event {
class EventBus;
}

namespace orvik::app {

// Taken once at start-up: the arguments (program name first) and the AppImage variables.
struct EnvSnapshot {
    std::vector<std::string> args;
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;
    // Directory of the running executable, recorded at start-up; none if unreadable.
    std::optional<std::string> executable_dir;
    std::optional<std::string> executable_path;

    static EnvSnapshot take(int argc, char** argv);
};

// True when APPIMAGE/APPDIR is set but the executable does not live under
// "<tmp>/.mount_", i.e. the variables do not describe how we were started.
bool appimage_variables_look_foreign(const EnvSnapshot& env, std::string_view temp_dir);

class AppCore {
public:
    explicit AppCore(AppManifest manifest_) : manifest(std::move(manifest_)) {}
    AppCore(AppManifest manifest_, GrantTable grants_) : manifest(std::move(manifest_)), grants(std::move(grants_)) {}
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    const AppManifest manifest;
    GrantStore grants;
    // The page bridge: invoke key, command groups, dispatcher. Set up before any window.
    std::shared_ptr<bridge::Bridge> bridge;
    EnvSnapshot env;
    std::thread::id main_thread;
    bool started = false;
    bool restart_on_exit = false;  // never set in this program

    // The live web views (label -> window label), kept by the host; readable from any
    // thread. Taken before the event bus's listener table when both are needed.
    WebviewRegistry webviews;
    // Page events and the built-in window events; made at start-up with the bridge.
    std::shared_ptr<api::event::EventBus> events;
    // Window events: per-window observers, then the application-wide handler.
    model::WindowEventHub window_events;
    // Run in order on the main thread when the last window has gone, before the event
    // loop returns: where the application's tables are emptied.
    std::vector<std::function<void()>> on_exit;
    // Menus by id, the application-wide menu and the activation handlers.
    model::MenuRegistry menus;
    // Native objects held for pages, per web view, per window and for the application;
    // emptied when the event loop ends.
    api::resources::ResourceTables resources;
    // Run on the main thread, in order, when the page loads of a web view end (see
    // end_page_loads): where command groups let go of what those page loads made.
    std::vector<std::function<void(std::string_view webview_label, bool gone)>> on_page_loads_ended;

    // The web view committed a new document, its page died, or (`gone`) it closed: every
    // earlier page load of it has ended. Their listeners, resources and menu channels go;
    // what a window still shows stays with the window. Main thread.
    void end_page_loads(std::string_view webview_label, bool gone);
};

}  // namespace orvik::app
