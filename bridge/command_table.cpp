/*
 * Finds a call's line by name, builds its JSON text into a value where the line wants one, and
 * runs it here or on the worker pool. Both ways go through run_call_here, where an exception
 * becomes an error answer.
 */
#include "bridge/command_table.hpp"

#include <exception>

#include "bridge/json_text.hpp"
#include "bridge/worker_pool.hpp"

namespace orvik::bridge {

void run_call_here(CommandCall& call, const std::function<void(CommandCall&)>& run) {
    // The responder is one-shot: when the handler answered before throwing, these do nothing.
    try {
        run(call);
    } catch (const CommandFailure& e) {
        // CommandFailure derives from std::exception, so this catch must stay ahead of that one,
        // or a text holding a NUL would be cut there.
        call.respond(InvokeResponse::error(e.text()));
    } catch (const std::exception& e) {
        call.respond(InvokeResponse::error(e.what()));
    } catch (...) {
        call.respond(InvokeResponse::error("command failed"));
    }
}

void run_call_on_worker(CommandCall call, std::function<void(CommandCall&)> run) {
    run_on_worker([call = std::move(call), run = std::move(run)]() mutable { run_call_here(call, run); });
}

namespace {

// The text was checked when it arrived, so building it fails only for want of memory.
void build_json_value(CommandCall& call) {
    auto parsed = parse_json(call.payload.json_text());
    if (!parsed) throw CommandFailure(parsed.error());
    call.payload.data = std::move(*parsed);
}

}  // namespace

CommandTable::CommandTable(std::string name, std::vector<Command> commands, std::string page_script)
    : name_(std::move(name)), commands_(std::move(commands)), page_script_(std::move(page_script)) {}

bool CommandTable::handle(CommandCall& call) {
    for (const auto& command : commands_) {
        if (command.name != call.command) {
            continue;
        }
        // Built on the calling thread for Worker lines too, and before the move below empties the
        // call; a failure is thrown to handle's caller.
        if (call.payload.is_json_text() && !command.reads_json_text) {
            build_json_value(call);
        }
        if (command.run_on == RunOn::Worker) {
            // The call is given away but run is copied, since the line must serve later calls.
            run_call_on_worker(std::move(call), command.run);
        } else {
            run_call_here(call, command.run);
        }
        return true;
    }
    return false;
}

std::vector<std::string_view> CommandTable::command_names() const {
    std::vector<std::string_view> out;
    out.reserve(commands_.size());
    for (const auto& command : commands_) {
        out.push_back(command.name);
    }
    return out;
}

}  // namespace orvik::bridge
