#pragma once
// The live web views of the application: label -> label of the window holding it.
// Written by the host on the main thread when a web view is made or goes away; read
// from any thread. Lock order: this registry before the event bus's listener table,
// never the other way round.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvik::app {

class WebviewRegistry {
public:
    using Map = std::map<std::string, std::string, std::less<>>;

    void add(std::string webview_label, std::string window_label) {
        std::lock_guard lock(mutex_);
        live_[std::move(webview_label)] = std::move(window_label);
    }
    void remove(std::string_view webview_label) {
        std::lock_guard lock(mutex_);
        if (auto it = live_.find(webview_label); it != live_.end()) live_.erase(it);
    }
    // Every web view of the window goes with it.
    void remove_window(std::string_view window_label) {
        std::lock_guard lock(mutex_);
        std::erase_if(live_, [window_label](const auto& entry) { return entry.second == window_label; });
    }
    [[nodiscard]] std::optional<std::string> window_of(std::string_view webview_label) const {
        std::lock_guard lock(mutex_);
        auto it = live_.find(webview_label);
        return it == live_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    // Runs `visit` with the live web views while holding the registry's lock, so that
    // none comes or goes meanwhile. `visit` must not call back into the registry.
    template <typename F>
    auto with_live(F&& visit) const -> std::invoke_result_t<F, const Map&> {
        std::lock_guard lock(mutex_);
        return std::forward<F>(visit)(live_);
    }

private:
    mutable std::mutex mutex_;
    Map live_;
};

}  // namespace orvik::app
