#pragma once
// A bridge without a desktop: scripts meant for web views are recorded, the only web view
// is `main` in window `main`, and answers are caught (also when they come from a worker).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.hpp"
#include "app/grants.hpp"
#include "bridge/bridge.hpp"
#include "bridge/invoke_key.hpp"

namespace orvik::testing {

inline constexpr std::string_view kTestOrigin = "https://app.example.test/";

inline bridge::InvokeKey fixed_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return *bridge::InvokeKey::from_bytes(bytes);
}

struct EvaluatedScript {
    std::string label;
    std::string script;
};

// Waits for one value delivered from any thread.
template <typename T>
class Catch {
public:
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        ready_.notify_all();
    }
    std::optional<T> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

class BridgeFixture {
    // Declared before `core`, so that they outlive it: while the bridge goes, channels
    // that commands still hold report their end through `evaluate`.
    std::mutex mutex_;
    std::vector<EvaluatedScript> scripts_;
    std::vector<std::string> diagnostics_;

public:
    explicit BridgeFixture(std::string_view origin = kTestOrigin)
        : core(*app::build_manifest(origin), app::build_grant_table()) {
        bridge::BridgeHost host;
        host.evaluate = [this](std::string label, std::string script) {
            std::lock_guard lock(mutex_);
            scripts_.push_back({std::move(label), std::move(script)});
        };
        host.window_of = [](std::string_view label) -> std::optional<std::string> {
            if (label == "main") return std::string("main");
            if (label == "other") return std::string("other");
            return std::nullopt;
        };
        host.diagnostic = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            diagnostics_.emplace_back(line);
        };
        core.bridge = bridge::Bridge::create(core, fixed_key(), std::move(host));
    }

    std::vector<EvaluatedScript> scripts() {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    std::vector<std::string> diagnostics() {
        std::lock_guard lock(mutex_);
        return diagnostics_;
    }
    void clear_scripts() {
        std::lock_guard lock(mutex_);
        scripts_.clear();
    }

    bridge::InvokeRequest request(std::string cmd, std::string url = std::string(kTestOrigin)) const {
        bridge::InvokeRequest r;
        r.cmd = std::move(cmd);
        r.callback = 1;
        r.error = 2;
        r.url = std::move(url);
        r.payload.data = boost::json::value(boost::json::object());
        r.invoke_key = fixed_key().reveal();
        return r;
    }

    // Dispatches and waits for the answer; none when the call was never answered.
    std::optional<bridge::InvokeResponse> call(bridge::InvokeRequest r, bridge::CallSite site = {"main", "main"},
                                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto caught = std::make_shared<Catch<bridge::InvokeResponse>>();
        core.bridge->dispatch(site, std::move(r),
                              bridge::Responder([caught](bridge::InvokeResponse response) { caught->put(response); }));
        return caught->wait(timeout);
    }

    app::AppCore core;
};

// The error text of an answer, or "" when it is not an error.
inline std::string error_text(const std::optional<bridge::InvokeResponse>& response) {
    if (!response || response->kind != bridge::InvokeResponse::Kind::Error) return "";
    auto v = boost::json::parse(response->body);
    return v.is_string() ? std::string(v.get_string()) : response->body;
}

}  // namespace orvik::testing
