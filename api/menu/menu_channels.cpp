#include "api/menu/menu_channels.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <boost/json.hpp>

namespace orvik::api::menu {

void MenuChannels::set(const model::MenuEntryPtr& entry, bridge::PageChannel channel) {
    std::vector<Slot> dropped;  // released outside the lock: a channel's end reaches its page
    std::lock_guard lock(mutex_);
    // Slots of entries that have gone are swept once the map has doubled since the last
    // sweep: each registration pays a constant share, however many the page holds.
    if (channels_.size() >= sweep_at_) {
        for (auto it = channels_.begin(); it != channels_.end();) {
            if (it->second.entry.expired()) {
                dropped.push_back(std::move(it->second));
                it = channels_.erase(it);
            } else {
                ++it;
            }
        }
        sweep_at_ = std::max(kFirstSweep, 2 * channels_.size());
    }
    channels_.insert_or_assign(entry->id(), Slot{entry, std::move(channel)});
}

void MenuChannels::end_page_loads(std::string_view webview_label) {
    std::vector<Slot> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.channel.webview_label() == webview_label) {
            dropped.push_back(std::move(it->second));
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
    sweep_at_ = std::max(kFirstSweep, 2 * channels_.size());
}

std::size_t MenuChannels::size() const {
    std::lock_guard lock(mutex_);
    return channels_.size();
}

void MenuChannels::deliver(const model::MenuActivation& activation) {
    std::optional<bridge::PageChannel> channel;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(activation.id);
        if (it == channels_.end() || it->second.entry.expired()) return;
        channel = it->second.channel;
    }
    channel->send(boost::json::string(activation.id));
}

bool MenuChannels::has(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    return it != channels_.end() && !it->second.entry.expired();
}

}  // namespace orvik::api::menu
