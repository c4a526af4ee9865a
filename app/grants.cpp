#include "app/grants.hpp"

#include <fnmatch.h>

#include <array>

namespace orvik::app {
namespace {

struct GroupGrants {
    std::string_view group;
    std::vector<std::string_view> commands;  // in the order of the group's default set
};

// The default command sets of the nine groups. Commands of these groups that are not
// listed exist but stay refused (for example window `set_title`, app `default_window_icon`).
// The tray group is granted although no tray group is registered: such calls pass the
// grant check and are then refused as calls to an unknown group.
const std::array<GroupGrants, 9>& default_sets() {
    static const std::array<GroupGrants, 9> sets{{
        {"app",
         {"version", "name", "velka_version", "identifier", "bundle_type", "register_listener", "remove_listener",
          "supports_multiple_windows"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
          "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"window", {"get_all_windows",    "scale_factor",
                    "inner_position",     "outer_position",
                    "inner_size",         "outer_size",
                    "is_fullscreen",      "is_minimized",
                    "is_maximized",       "is_focused",
                    "is_decorated",       "is_resizable",
                    "is_maximizable",     "is_minimizable",
                    "is_closable",        "is_visible",
                    "is_enabled",         "title",
                    "current_monitor",    "primary_monitor",
                    "monitor_from_point", "available_monitors",
                    "cursor_position",    "theme",
                    "is_always_on_top",   "activity_name",
                    "scene_identifier",   "internal_toggle_maximize"}},
    }};
    return sets;
}

}  // namespace

bool LabelGlob::matches(std::string_view label) const {
    // Every call is checked against its window's grants, and nearly every pattern is a
    // plain label; one without wildcards or escapes matches itself only, so it is compared
    // as it is rather than through the locale's wide-character matcher.
    if (text_.find_first_of("*?[\\") == std::string::npos) {
        return text_ == label;
    }
    const std::string subject(label);
    return fnmatch(text_.c_str(), subject.c_str(), 0) == 0;
}

GrantEntry local_main_window_entry() {
    GrantEntry entry;
    entry.context = LocalContext{};
    entry.windows.emplace_back("main");
    return entry;
}

GrantTable build_grant_table() {
    GrantTable table;
    for (const auto& set : default_sets()) {
        for (auto command : set.commands) {
            std::string key = "plugin:";
            key += set.group;
            key += '|';
            key += command;
            table.allowed[std::move(key)] = {local_main_window_entry()};
        }
    }
    return table;
}

void GrantStore::refresh_flags() {
    grants_app_commands_ = false;
    for (const auto& [key, _] : table_.allowed) {
        if (!key.starts_with("plugin:")) {
            grants_app_commands_ = true;
            break;
        }
    }
}

}  // namespace orvik::app
