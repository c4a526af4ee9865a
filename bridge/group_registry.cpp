/*
 * Walks the groups in registration order under one mutex, which stays held while a group's own
 * methods run.
 */
#include "bridge/group_registry.hpp"

namespace orvik::bridge {

void GroupRegistry::add(std::unique_ptr<CommandGroup> group) {
    std::lock_guard lock(mutex_);
    groups_.push_back(std::move(group));
}

GroupRegistry::Route GroupRegistry::route(std::string_view name, CommandCall& call) {
    std::lock_guard lock(mutex_);
    for (auto& group : groups_) {
        if (group->name() == name) {
            // The first group of that name decides even when it refuses the command, so a second
            // one added under the same name gets no calls.
            return group->handle(call) ? Route::Handled : Route::UnknownCommand;
        }
    }
    return Route::UnknownGroup;
}

std::vector<std::pair<std::string, std::string>> GroupRegistry::page_scripts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& group : groups_) {
        auto script = group->page_script();
        if (!script.empty()) {
            out.emplace_back(std::string(group->name()), std::move(script));
        }
    }
    return out;
}

std::vector<std::string> GroupRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(groups_.size());
    for (const auto& group : groups_) {
        // Copied, because a view into a group would not be protected once the lock is gone.
        out.emplace_back(group->name());
    }
    return out;
}

bool GroupRegistry::allow_navigation(std::string_view url) const {
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        // The hook must not call back into the registry: mutex_ is not recursive.
        if (!group->allow_navigation(url)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvik::bridge
