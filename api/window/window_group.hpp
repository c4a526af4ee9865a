#pragma once
// The `window` command group: queries of a window's geometry, flags, title and theme, the
// display's monitors and the pointer, and the maximise toggle of drag regions. Every
// command runs on the worker pool and asks the main thread through DesktopQueries.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/window/desktop_queries.hpp"
#include "bridge/command_table.hpp"
#include "model/main_thread.hpp"

namespace orvik::api::window {

inline constexpr std::string_view kWindowNotFound = "window not found";
inline constexpr std::string_view kNoCursorPosition = "failed to get cursor position";

// "runtime error: <detail>", the form of every failure the desktop reports.
std::string runtime_error(std::string_view detail);

class WindowGroup final : public bridge::CommandTable {
public:
    explicit WindowGroup(const std::shared_ptr<DesktopQueries>& desktop);
};

// Runs `query(desktop, target)` on the main thread for the window a call names: `label`
// when given and not empty, else the window of the calling web view. `query` answers
// none when that window is not live, which fails the call with "window not found".
template <typename Query>
auto on_window(DesktopQueries& desktop, const bridge::CommandCall& call, const std::optional<std::string>& label,
               Query query)
    -> std::expected<typename std::invoke_result_t<Query, DesktopQueries&, std::string_view>::value_type, std::string>;

template <typename Query>
auto on_window(DesktopQueries& desktop, const bridge::CommandCall& call, const std::optional<std::string>& label,
               Query query)
    -> std::expected<typename std::invoke_result_t<Query, DesktopQueries&, std::string_view>::value_type, std::string> {
    const bool named = label && !label->empty();
    const std::string target = named ? *label : call.window_label;
    auto reply = model::ask_main([&] { return query(desktop, std::string_view(target)); });
    if (!reply) {
        return std::unexpected(runtime_error(reply.error()));
    }
    if (!*reply) {
        // A named window that does not exist is the page's mistake; the calling window
        // going away while it was asked is the desktop's.
        return std::unexpected(named ? std::string(kWindowNotFound) : runtime_error(model::kMainDroppedQuery));
    }
    return std::move(**reply);
}

}  // namespace orvik::api::window
