#pragma once
// The `webview` command group: the application's web views and the size and position of
// one of them, in physical pixels of its window's scale factor. Runs on the worker pool.
#include <memory>
#include <string_view>

#include "api/window/desktop_queries.hpp"
#include "bridge/command_table.hpp"

namespace orvik::api::webview {

inline constexpr std::string_view kWebviewNotFound = "webview not found";

class WebviewGroup final : public bridge::CommandTable {
public:
    explicit WebviewGroup(const std::shared_ptr<window::DesktopQueries>& desktop);
};

}  // namespace orvik::api::webview
