#pragma once
// The command group `menu`: pages build native menus from JSON descriptions, change
// them, attach them to windows, pop them up, and hear their activations on channels.
// Every menu, submenu and item a page gets is put in the calling web view's resource
// table and named to the page by [rid, id] (and kind where entries are listed).
//
// popup, set_as_app_menu and set_as_window_menu run on the worker pool (their toolkit
// work is posted to the main thread, which they wait for); the others run on the main
// thread where the call arrives.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/command_group.hpp"
#include "model/menu_host.hpp"
#include "model/menu_model.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::api::menu {

// The page channels of menu entries, by the entry's id; registering again for an id
// replaces the channel. A channel lasts as long as the entry it was given with and the
// page load that gave it: once the page has closed the entry and nothing else holds it,
// its slot is swept away by a later registration (a share of the work that stays
// constant per registration), and when the web view's page loads end, their slots go.
class MenuChannels {
public:
    void set(const model::MenuEntryPtr& entry, bridge::PageChannel channel);
    // Sends the activated id, as a JSON string, on the channel registered for it.
    void deliver(const model::MenuActivation& activation);
    [[nodiscard]] bool has(std::string_view id) const;
    // The page loads of that web view have ended: their channels go.
    void end_page_loads(std::string_view webview_label);
    // Slots held, swept or not.
    [[nodiscard]] std::size_t size() const;

private:
    struct Slot {
        std::weak_ptr<model::MenuEntry> entry;
        bridge::PageChannel channel;
    };
    static constexpr std::size_t kFirstSweep = 64;
    mutable std::mutex mutex_;
    std::map<std::string, Slot, std::less<>> channels_;
    std::size_t sweep_at_ = kFirstSweep;
};

// The id of the "Window" and "Help" submenus of the default menu.
inline constexpr std::string_view kDefaultWindowMenuId = "__velka_window_menu__";
inline constexpr std::string_view kDefaultHelpMenuId = "__velka_help_menu__";

// The group, with its activation hook added to the application's menu events.
std::unique_ptr<bridge::CommandGroup> make_menu_group(app::AppCore& core, model::MenuHost host);

}  // namespace orvik::api::menu
