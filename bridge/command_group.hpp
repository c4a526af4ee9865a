#pragma once
// A named group of page commands, reached by keys "plugin:<group>|<command>".
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/grants.hpp"
#include "bridge/invoke.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::bridge {

struct PageLink;

// A handler that fails by throwing throws this: its text reaches the page whole. Other
// exceptions are answered with what(), a C string that ends at the first NUL, so a text
// that may hold page data must not travel in one of them.
class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(std::string text) : std::runtime_error(text), text_(std::move(text)) {}
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// One routed call, as a group's handler sees it.
struct CommandCall {
    std::string command;  // the part of the key after "|"
    // A JSON payload lives in an arena of its own (see JsonPayload in json_text.hpp):
    // copy what must outlive the call into default storage.
    InvokePayload payload;
    Headers headers;
    std::string webview_label;
    std::string window_label;
    // Whether the caller is one of the application's own pages (its web origin).
    bool local = false;
    // The page load (document) that made the call, or empty when it named none. Whatever
    // is sent to the page later on the call's behalf is evaluated for it (evaluate_in_page
    // in channel.hpp), so that it never reaches a later document of the web view.
    std::string page_load;
    Responder respond;
    app::AppCore* app = nullptr;
    // The grant entries that let the call through (copied); none for the channel fetch.
    std::vector<app::GrantEntry> grants;
    // The way back to the calling page, for channels the page passed as arguments.
    std::shared_ptr<PageLink> link;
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
    // Asked before a web view navigates to `url`; false keeps the web view where it is.
    // Groups are asked in registration order and the first refusal decides.
    [[nodiscard]] virtual bool allow_navigation(std::string_view /*url*/) const { return true; }
};

}  // namespace orvik::bridge
