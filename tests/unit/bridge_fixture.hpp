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
public:
    explicit BridgeFixture(std::string_view origin = kTestOrigin)
        : core(*app::build_manifest(origin), app::build_grant_table()) {
        bridge::BridgeHost host;
        // The bridge and what it owns (channels that say goodbye when destroyed) may call
        // these while the fixture's members are being destroyed, so they share the record.
        host.evaluate = [record = record_](std::string label, std::string script) {
            std::lock_guard lock(record->mutex);
            record->scripts.push_back({std::move(label), std::move(script)});
        };
        host.window_of = [](std::string_view label) -> std::optional<std::string> {
            if (label == "main") return std::string("main");
            if (label == "other") return std::string("other");
            return std::nullopt;
        };
        host.diagnostic = [record = record_](std::string_view line) {
            std::lock_guard lock(record->mutex);
            record->diagnostics.emplace_back(line);
        };
        core.bridge = bridge::Bridge::create(core, fixed_key(), std::move(host));
    }

    std::vector<EvaluatedScript> scripts() {
        std::lock_guard lock(record_->mutex);
        return record_->scripts;
    }
    std::vector<std::string> diagnostics() {
        std::lock_guard lock(record_->mutex);
        return record_->diagnostics;
    }
    void clear_scripts() {
        std::lock_guard lock(record_->mutex);
        record_->scripts.clear();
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

private:
    struct Record {
        std::mutex mutex;
        std::vector<EvaluatedScript> scripts;
        std::vector<std::string> diagnostics;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();

public:
    app::AppCore core;
};

// The error text of an answer, or "" when it is not an error.
inline std::string error_text(const std::optional<bridge::InvokeResponse>& response) {
    if (!response || response->kind != bridge::InvokeResponse::Kind::Error) return "";
    auto v = boost::json::parse(response->body);
    return v.is_string() ? std::string(v.get_string()) : response->body;
}

}  // namespace orvik::testing
