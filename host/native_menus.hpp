#pragma once
// The window menus on GTK: each window's menu slot and the menu bars shown in it, the
// application-wide menu, and the start-up hook-up of the widgets (menu_widgets.hpp) to the
// menu model. Pop-ups: popup_menus.hpp. Main thread only, except set_app_menu.
#include <functional>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "host/window.hpp"
#include "model/menu_error.hpp"
#include "model/menu_model.hpp"
#include "model/menu_registry.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::host {

// Makes the model realise itself as GTK widgets and sends every activation through the
// main loop to the application's handlers. Start-up calls it before any menu exists.
void install_native_menus(app::AppCore& core);
void uninstall_native_menus();

// Shows `menu` as a menu bar at the top of the window. Fails with the
// already-initialised error when it is already attached there.
std::expected<void, model::MenuError> attach_menu(HostWindow& window, const model::MenuEntryPtr& menu);
// Takes the menu's bar out of the window; the not-initialised error when it is not there.
std::expected<void, model::MenuError> detach_menu(HostWindow& window, const model::MenuEntryPtr& menu);

// The window's menu, and whether it is there as the application-wide menu.
model::MenuEntryPtr window_menu(const HostWindow& window);
bool window_menu_is_app_wide(const HostWindow& window);
// Replaces the window's menu with its own `menu` and returns the previous one.
model::MenuEntryPtr set_window_menu(HostWindow& window, model::MenuEntryPtr menu);
// Makes `menu` the application-wide menu, shown in every window without a menu of its
// own, and returns the previous one. Any thread.
model::MenuEntryPtr set_app_menu(app::AppCore& core, model::MenuEntryPtr menu);
// The same over the given windows (set_app_menu passes every window of the desktop).
model::MenuEntryPtr set_app_menu_in(model::MenuRegistry& registry, const std::vector<HostWindow*>& windows,
                                    const model::MenuEntryPtr& menu);

// The window's document is of another origin: the menus the application's pages set mean
// nothing there, and the user needs the way back. The window shows the home menu
// (Navigate) as the application-wide menu, until a page of the application sets another.
void show_home_menu(app::AppCore& core, HostWindow& window);

// Window life: a new window gets the application-wide menu before its web view exists;
// a window being destroyed lets go of its bars.
void install_menu_on_new_window(const model::MenuRegistry& registry, HostWindow& window);
void release_window_menus(HostWindow& window);

}  // namespace orvik::host
