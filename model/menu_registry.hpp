#pragma once
// Where menu activations go, and the application's menu slots. Activations may be
// reported on any thread; each is posted to the main loop and delivered there: first to
// the application-wide handlers in the order they were registered, then to the handler
// of every window that has one and still exists, then to the event hooks of the command
// groups.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/menu_model.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::model {

using AppMenuHandler = std::function<void(app::AppCore&, const MenuActivation&)>;
using WindowMenuHandler = std::function<void(std::string_view window_label, const MenuActivation&)>;
using MenuEventHook = std::function<void(const MenuActivation&)>;

class MenuRegistry {
public:
    // Menus entered by id (the start-up menu).
    void register_menu(const MenuEntryPtr& menu);
    MenuEntryPtr find_menu(std::string_view id) const;

    MenuEntryPtr app_menu() const;
    // Records `menu` as the application-wide menu and returns the previous one. Only the
    // slot: showing it in windows is the host's work.
    MenuEntryPtr exchange_app_menu(MenuEntryPtr menu);
    // The menu that leads home (Navigate): what a window shows while its document is of
    // another origin than the application's, whatever menu a page of the application set.
    void set_home_menu(MenuEntryPtr menu);
    MenuEntryPtr home_menu() const;

    void add_app_handler(AppMenuHandler handler);
    void set_window_handler(std::string label, WindowMenuHandler handler);
    void add_event_hook(MenuEventHook hook);
    // Tells whether a window still exists; windows without it count as gone.
    void set_window_exists(std::function<bool(std::string_view)> exists);

    // Runs the handlers for one activation, in their order. Main thread.
    void deliver(app::AppCore& app, const MenuActivation& activation) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, MenuEntryPtr, std::less<>> menus_;
    MenuEntryPtr app_menu_;
    MenuEntryPtr home_menu_;
    std::vector<AppMenuHandler> app_handlers_;
    std::map<std::string, WindowMenuHandler, std::less<>> window_handlers_;
    std::vector<MenuEventHook> event_hooks_;
    std::function<bool(std::string_view)> window_exists_;
};

// The process-wide forwarder that widgets report activations to. Start-up installs it
// (posting each activation to the main loop); without one, activations are dropped.
using ActivationForwarder = std::function<void(MenuActivation)>;
void install_activation_forwarder(ActivationForwarder forwarder);
void report_activation(const MenuItemId& id);

}  // namespace orvik::model
