#pragma once
// What the page's menu commands need from the desktop: windows by label, pop-ups and the
// window and application menu slots. GTK-free so that the commands stay portable; the
// desktop host fills it in (host/page_menus.cpp) and tests substitute their own.
#include <functional>
#include <optional>
#include <string>

#include "host/menu_model.hpp"

namespace orvik::host {

struct MenuHost {
    // Whether a window with this label exists.
    std::function<bool(const std::string& window_label)> has_window;
    // Pops `container` up over window `window_label`, at `at` or at the pointer, and
    // returns once it has closed; false at once when there is no such window. Called off
    // the main thread, which does the work.
    std::function<bool(const MenuEntryPtr& container, const std::string& window_label, std::optional<MenuPosition> at)>
        popup;
    // Makes `menu` the window's own menu: the previous menu (null for none), or nothing
    // when there is no such window. Any thread.
    std::function<std::optional<MenuEntryPtr>(const std::string& window_label, MenuEntryPtr menu)> set_window_menu;
    // Makes `menu` the application-wide menu and returns the previous one. Any thread.
    std::function<MenuEntryPtr(MenuEntryPtr menu)> set_app_menu;
};

}  // namespace orvik::host
