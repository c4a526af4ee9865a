/*
 * Keeps the menus known by id, the application and home menus, and the handlers that hear about
 * activations. `report_activation` passes an item's id to the one installed forwarder, and
 * `deliver` fans an activation out to the handlers of a registry. Each registry guards its state
 * with its own mutex, the forwarder has a separate one, and callbacks are copied out and run with
 * neither held.
 */
#include "model/menu_registry.hpp"

namespace orvik::model {
namespace {

std::mutex g_forwarder_mutex;
ActivationForwarder g_forwarder;

}  // namespace

void MenuRegistry::register_menu(const MenuEntryPtr& menu) {
    std::lock_guard lock(mutex_);
    // A later menu with the same id takes the place of the earlier one. `menu` must not be null,
    // since its id is read here.
    menus_.insert_or_assign(menu->id(), menu);
}

MenuEntryPtr MenuRegistry::find_menu(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : it->second;
}

MenuEntryPtr MenuRegistry::app_menu() const {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

void MenuRegistry::set_home_menu(MenuEntryPtr menu) {
    std::lock_guard lock(mutex_);
    home_menu_ = std::move(menu);
}

MenuEntryPtr MenuRegistry::home_menu() const {
    std::lock_guard lock(mutex_);
    return home_menu_;
}

MenuEntryPtr MenuRegistry::exchange_app_menu(MenuEntryPtr menu) {
    std::lock_guard lock(mutex_);
    // After the swap `menu` holds the previous application menu, so its reference passes to the
    // caller and is not dropped under the lock.
    std::swap(app_menu_, menu);
    return menu;
}

void MenuRegistry::add_app_handler(AppMenuHandler handler) {
    std::lock_guard lock(mutex_);
    app_handlers_.push_back(std::move(handler));
}

void MenuRegistry::set_window_handler(std::string label, WindowMenuHandler handler) {
    std::lock_guard lock(mutex_);
    // One handler per label: a second call replaces the first, whereas application handlers and
    // event hooks add up.
    window_handlers_.insert_or_assign(std::move(label), std::move(handler));
}

void MenuRegistry::add_event_hook(MenuEventHook hook) {
    std::lock_guard lock(mutex_);
    event_hooks_.push_back(std::move(hook));
}

void MenuRegistry::set_window_exists(std::function<bool(std::string_view)> exists) {
    std::lock_guard lock(mutex_);
    window_exists_ = std::move(exists);
}

void MenuRegistry::deliver(app::AppCore& app, const MenuActivation& activation) const {
    // Copies, so that a handler may register others without deadlocking.
    std::vector<AppMenuHandler> app_handlers;
    std::map<std::string, WindowMenuHandler, std::less<>> window_handlers;
    std::vector<MenuEventHook> hooks;
    std::function<bool(std::string_view)> exists;
    {
        std::lock_guard lock(mutex_);
        app_handlers = app_handlers_;
        window_handlers = window_handlers_;
        hooks = event_hooks_;
        exists = window_exists_;
    }
    for (const auto& handler : app_handlers) {
        handler(app, activation);
    }
    for (const auto& [label, handler] : window_handlers) {
        // A handler stays registered when its window is gone and is merely skipped. Until
        // `set_window_exists` supplies a function, no window handler runs.
        if (exists && exists(label)) {
            handler(label, activation);
        }
    }
    for (const auto& hook : hooks) {
        hook(activation);
    }
}

void install_activation_forwarder(ActivationForwarder forwarder) {
    std::lock_guard lock(g_forwarder_mutex);
    g_forwarder = std::move(forwarder);
}

void report_activation(const MenuItemId& id) {
    ActivationForwarder forwarder;
    {
        std::lock_guard lock(g_forwarder_mutex);
        // Copied so that the call happens after the lock is released; a forwarder that installs
        // another one would otherwise block on this mutex.
        forwarder = g_forwarder;
    }
    // With no forwarder installed, the activation is dropped.
    if (forwarder) {
        forwarder(MenuActivation{id});
    }
}

}  // namespace orvik::model
