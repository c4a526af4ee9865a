/*
 * Decides which grants admit a caller to a command, and takes command keys apart. A denied key is
 * refused before the allowed entries are looked at; after that an entry has to match both the
 * caller's origin and one of its labels. The functions keep no state, and the entries returned are
 * copies.
 */
#include "bridge/access.hpp"

namespace orvik::bridge {
namespace {

// Local and remote grants exclude each other: a local caller never matches a remote context, and a
// remote context without a predicate matches no one.
bool context_matches(const app::GrantContext& context, const CallerOrigin& origin) {
    if (std::holds_alternative<app::LocalContext>(context)) {
        return origin.local;
    }
    const auto& remote = std::get<app::RemoteContext>(context);
    return !origin.local && remote.accepts && remote.accepts(origin.url);
}

// One matching glob in either list is enough; an entry with both lists empty matches nothing.
bool labels_match(const app::GrantEntry& entry, std::string_view window_label, std::string_view webview_label) {
    for (const auto& glob : entry.webviews) {
        if (glob.matches(webview_label)) return true;
    }
    for (const auto& glob : entry.windows) {
        if (glob.matches(window_label)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<app::GrantEntry>> resolve_access(const app::GrantTable& table, std::string_view key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label, const CallerOrigin& origin) {
    if (table.denied.find(key) != table.denied.end()) {
        return std::nullopt;
    }
    auto it = table.allowed.find(key);
    if (it == table.allowed.end()) {
        return std::nullopt;
    }
    std::vector<app::GrantEntry> kept;
    for (const auto& entry : it->second) {
        if (context_matches(entry.context, origin) && labels_match(entry, window_label, webview_label)) {
            kept.push_back(entry);
        }
    }
    // An empty list becomes nullopt, so callers have one form of refusal to check.
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

// "plugin:a|b|c" gives group "a" and command "b"; "plugin:a" gives group "a" and an empty command.
// Both are views into `key`, which has to outlive the result.
CommandKey split_command_key(std::string_view key) {
    constexpr std::string_view kPrefix = "plugin:";
    CommandKey out;
    if (!key.starts_with(kPrefix)) {
        return out;
    }
    out.plugin = true;
    auto rest = key.substr(kPrefix.size());
    auto bar = rest.find('|');
    out.group = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
        auto command = rest.substr(bar + 1);
        out.command = command.substr(0, command.find('|'));
    }
    return out;
}

}  // namespace orvik::bridge
