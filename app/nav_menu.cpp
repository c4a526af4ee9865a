/*
 * Builds the Navigate submenu and turns the activation of one of its items into a history script
 * for the web view `main`. The item ids tie the two halves together: the builder puts them on the
 * items, and the handler looks the activated id up in a table of scripts. An item whose id is
 * missing from that table does nothing when chosen.
 */
#include "app/nav_menu.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orvik::app {
namespace {

constexpr std::string_view kMainWebView = "main";

constexpr std::array kActions = {
    std::pair{kNavBackId, std::string_view("window.history.back()")},
    std::pair{kNavForwardId, std::string_view("window.history.forward()")},
    std::pair{kNavReloadId, std::string_view("window.location.reload()")},
};

}  // namespace

std::expected<model::MenuEntryPtr, model::MenuError> build_navigation_menu() {
    auto navigate = model::MenuEntry::new_submenu("Navigate", true);
    for (auto [id, text] :
         {std::pair{kNavBackId, "Back"}, std::pair{kNavForwardId, "Forward"}, std::pair{kNavReloadId, "Reload"}}) {
        auto item = model::MenuEntry::new_item(text, true, std::nullopt, std::string(id));
        if (auto added = navigate->append(item); !added) {
            return std::unexpected(added.error());
        }
    }
    auto menu = model::MenuEntry::new_menu();
    if (auto added = menu->append(navigate); !added) {
        return std::unexpected(added.error());
    }
    return menu;
}

std::optional<std::string_view> navigation_script(std::string_view id) {
    for (const auto& [action_id, script] : kActions) {
        if (action_id == id) {
            return script;
        }
    }
    return std::nullopt;
}

model::AppMenuHandler navigation_handler(FindNavigationTarget find, EvaluateScript evaluate) {
    // The lambda owns both callbacks and calls find at every activation, so it judges the window
    // as it is then.
    return [find = std::move(find), evaluate = std::move(evaluate)](AppCore& /*app*/,
                                                                    const model::MenuActivation& activation) {
        const auto target = find();
        if (!target) {
            return;
        }
        // With the window label "main", the labels "main" pass and "main", "side" do not; an empty
        // list passes, as all_of holds for no elements.
        const bool single_webview =
            std::all_of(target->webview_labels.begin(), target->webview_labels.end(),
                        [&](const std::string& label) { return label == target->window_label; });
        if (!single_webview) {
            return;
        }
        if (auto script = navigation_script(activation.id)) {
            evaluate(std::string(kMainWebView), std::string(*script));
        }
    };
}

}  // namespace orvik::app
