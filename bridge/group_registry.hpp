#pragma once
// The registered command groups, in registration order. Groups are written as command
// tables (bridge/command_table.hpp).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/command_table.hpp"

namespace orvik::bridge {

class GroupRegistry {
public:
    enum class Route { Handled, UnknownGroup, UnknownCommand };

    void add(std::unique_ptr<CommandGroup> group);

    // Finds group `name` and hands it the call; the registry stays locked while the
    // handler is entered, so a handler must not route another call before returning.
    Route route(std::string_view name, CommandCall& call);

    // (group name, page script) of every group that has a script, in registration order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> page_scripts() const;
    [[nodiscard]] std::vector<std::string> names() const;
    // Whether every group's navigation hook, asked in registration order up to the first
    // refusal, lets a web view navigate to `url`.
    [[nodiscard]] bool allow_navigation(std::string_view url) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<CommandGroup>> groups_;
};

}  // namespace orvik::bridge
