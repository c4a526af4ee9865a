#pragma once
// The application-wide menu: one submenu, "Navigate", whose items Back, Forward and
// Reload drive the history of the `main` web view.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/menu_error.hpp"
#include "model/menu_model.hpp"
#include "model/menu_registry.hpp"

namespace orvik::app {

inline constexpr std::string_view kNavBackId = "nav_back";
inline constexpr std::string_view kNavForwardId = "nav_forward";
inline constexpr std::string_view kNavReloadId = "nav_reload";

// The menu bar with its "Navigate" submenu; no accelerators.
std::expected<model::MenuEntryPtr, model::MenuError> build_navigation_menu();

// The script an item id stands for. Ids match byte for byte, length included.
std::optional<std::string_view> navigation_script(std::string_view id);

// Where navigation acts: the window that holds the web view `main`, and the labels of
// all web views in that window.
struct NavigationTarget {
    std::string window_label;
    std::vector<std::string> webview_labels;
};
using FindNavigationTarget = std::function<std::optional<NavigationTarget>()>;
using EvaluateScript = std::function<void(std::string webview_label, std::string script)>;

// The global menu handler. It acts only when `main` exists and sits in a window whose
// web views all carry the window's own label; anything else is ignored silently.
model::AppMenuHandler navigation_handler(FindNavigationTarget find, EvaluateScript evaluate);

}  // namespace orvik::app
