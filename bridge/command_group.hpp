#pragma once
// A named group of page commands, reached by keys "plugin:<group>|<command>".
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::bridge {

// One routed call, as a group's handler sees it.
struct CommandCall {
    std::string command;  // the part of the key after "|"
    InvokePayload payload;
    Headers headers;
    std::string webview_label;
    std::string window_label;
    Responder respond;
    app::AppCore* app = nullptr;
};

class CommandGroup {
public:
    virtual ~CommandGroup() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Takes the call when the group knows `call.command`, and then answers it through
    // `call.respond` (now or later, from any thread); returns false otherwise, leaving
    // the responder untouched.
    virtual bool handle(CommandCall& call) = 0;
    // The group's own page script (its body; the bridge wraps it), or empty for none.
    [[nodiscard]] virtual std::string page_script() const { return {}; }
};

}  // namespace orvik::bridge
