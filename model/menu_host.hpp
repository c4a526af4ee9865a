#pragma once
// What the page's menu commands need from the desktop: windows by label, pop-ups and the
// window and application menu slots. GTK-free so that the commands stay portable; the
// desktop host fills it in (host/page_menus.cpp) and tests substitute their own.
#include <functional>
#include <optional>
#include <string>

#include "model/menu_model.hpp"

namespace orvik::model {

struct MenuHost {
    // Whether a window with this label exists.
    std::function<bool(const std::string& window_label)> has_window;
    // Pops `container` up over window `window_label`, at `at` or at the pointer, and
    // returns without waiting for it: `closed` runs (on the main thread) once it has
    // closed. False, and `closed` never runs, when there is no such window. Any thread:
    // nothing holds a thread while a pop-up is open.
    std::function<bool(const MenuEntryPtr& container, const std::string& window_label, std::optional<MenuPosition> at,
                       std::function<void()> closed)>
        popup;
    // Makes `menu` the window's own menu: the previous menu (null for none), or nothing
    // when there is no such window. Any thread.
    std::function<std::optional<MenuEntryPtr>(const std::string& window_label, MenuEntryPtr menu)> set_window_menu;
    // Makes `menu` the application-wide menu and returns the previous one. Any thread.
    std::function<MenuEntryPtr(MenuEntryPtr menu)> set_app_menu;
};

}  // namespace orvik::model
