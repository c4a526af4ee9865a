#pragma once
// The registered command groups, in registration order, and a declarative way to write
// a group as its table of commands.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command_group.hpp"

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

// Where a command runs: on the main thread where the call arrives, or as a task on the
// worker pool (its answer still goes back through the responder).
enum class RunOn { Main, Worker };

struct Command {
    std::string_view name;
    RunOn run_on = RunOn::Main;
    // Answers through call.respond, on every path. An exception becomes an error answer.
    std::function<void(CommandCall&)> run;
};

// A group written as its command table:
//
//   CommandTable("path", {
//       {"join", RunOn::Main, join},
//       {"resolve_directory", RunOn::Main, resolve_directory},
//   });
class CommandTable : public CommandGroup {
public:
    CommandTable(std::string name, std::vector<Command> commands, std::string page_script = {});

    [[nodiscard]] std::string_view name() const override { return name_; }
    [[nodiscard]] std::string page_script() const override { return page_script_; }
    bool handle(CommandCall& call) override;

private:
    std::string name_;
    std::vector<Command> commands_;
    std::string page_script_;
};

// Runs `run` with the call on the worker pool; an exception becomes an error answer.
void run_call_on_worker(CommandCall call, std::function<void(CommandCall&)> run);
// Runs `run` with the call here; an exception becomes an error answer.
void run_call_here(CommandCall& call, const std::function<void(CommandCall&)>& run);

}  // namespace orvik::bridge
