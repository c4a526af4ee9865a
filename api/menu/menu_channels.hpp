#pragma once
// Where a menu entry's activations go: the page channel its page registered for it.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "model/menu_model.hpp"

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

}  // namespace orvik::api::menu
