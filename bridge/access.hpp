#pragma once
// Access control over page commands: where a call comes from, and which grants let it in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/grants.hpp"

namespace orvik::bridge {

// Local: the web application's origin or the application's own scheme. Remote pages are
// refused every command of this program (all grants are for local pages).
struct CallerOrigin {
    bool local = false;
    std::string url;  // the caller URL, kept for remote grants' URL patterns
};

// The entries of `allowed` under `key` that match the origin and the labels, in table
// order; none when the key is denied or nothing matches.
std::optional<std::vector<app::GrantEntry>> resolve_access(const app::GrantTable& table, std::string_view key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label, const CallerOrigin& origin);

// The command key split into its group and command: "plugin:<group>|<command>[|...]".
struct CommandKey {
    bool plugin = false;       // false: an application command (no "plugin:" prefix)
    std::string_view group;    // plugin only
    std::string_view command;  // plugin: the part after the first "|" up to the next (or empty)
};
CommandKey split_command_key(std::string_view key);

}  // namespace orvik::bridge
