#include "bridge/group_registry.hpp"

#include <exception>

#include "bridge/worker_pool.hpp"

namespace orvik::bridge {

void GroupRegistry::add(std::unique_ptr<CommandGroup> group) {
    std::lock_guard lock(mutex_);
    groups_.push_back(std::move(group));
}

GroupRegistry::Route GroupRegistry::route(std::string_view name, CommandCall& call) {
    std::lock_guard lock(mutex_);
    for (auto& group : groups_) {
        if (group->name() == name) {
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
        out.emplace_back(group->name());
    }
    return out;
}

bool GroupRegistry::allow_navigation(std::string_view url) const {
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        if (!group->allow_navigation(url)) {
            return false;
        }
    }
    return true;
}

void run_call_here(CommandCall& call, const std::function<void(CommandCall&)>& run) {
    try {
        run(call);
    } catch (const std::exception& e) {
        call.respond(InvokeResponse::error(e.what()));
    } catch (...) {
        call.respond(InvokeResponse::error("command failed"));
    }
}

void run_call_on_worker(CommandCall call, std::function<void(CommandCall&)> run) {
    run_on_worker([call = std::move(call), run = std::move(run)]() mutable { run_call_here(call, run); });
}

CommandTable::CommandTable(std::string name, std::vector<Command> commands, std::string page_script)
    : name_(std::move(name)), commands_(std::move(commands)), page_script_(std::move(page_script)) {}

bool CommandTable::handle(CommandCall& call) {
    for (const auto& command : commands_) {
        if (command.name != call.command) {
            continue;
        }
        if (command.run_on == RunOn::Worker) {
            run_call_on_worker(std::move(call), command.run);
        } else {
            run_call_here(call, command.run);
        }
        return true;
    }
    return false;
}

}  // namespace orvik::bridge
