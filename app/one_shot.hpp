#pragma once
// A callable that delivers at most one value. Copies share the same slot; the first call
// wins and later ones return false. Safe to call from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace orvik::app {

template <typename T>
class OneShot {
public:
    using Sink = std::function<void(T)>;
    OneShot() = default;
    explicit OneShot(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    bool operator()(T value) const {
        if (!state_ || state_->used.exchange(true)) {
            return false;
        }
        auto sink = std::move(state_->sink);
        sink(std::move(value));
        return true;
    }
    [[nodiscard]] bool used() const { return state_ && state_->used.load(); }
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        std::atomic<bool> used{false};
        Sink sink;
    };
    std::shared_ptr<State> state_;
};

}  // namespace orvik::app
