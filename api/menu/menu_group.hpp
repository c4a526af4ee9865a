#pragma once
// The command group `menu`: pages build native menus from JSON descriptions, change
// them, attach them to windows, pop them up, and hear their activations on channels.
// Every menu, submenu and item a page gets is put in the calling web view's resource
// table and named to the page by [rid, id] (and kind where entries are listed).
//
// popup, set_as_app_menu and set_as_window_menu run on the worker pool (their toolkit
// work is posted to the main thread, which they wait for); the others run on the main
// thread where the call arrives.
#include <memory>
#include <string_view>

#include "api/menu/menu_channels.hpp"
#include "bridge/command_group.hpp"
#include "model/menu_host.hpp"
#include "model/menu_model.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::api::menu {

// The id of the "Window" and "Help" submenus of the default menu.
inline constexpr std::string_view kDefaultWindowMenuId = "__velka_window_menu__";
inline constexpr std::string_view kDefaultHelpMenuId = "__velka_help_menu__";

// The group, with its activation hook added to the application's menu events.
std::unique_ptr<bridge::CommandGroup> make_menu_group(app::AppCore& core, model::MenuHost host);

}  // namespace orvik::api::menu
