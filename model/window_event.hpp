#pragma once
// What the host reports about a window, and the per-window observers and the
// application-wide handler that hear it. Portable: the GTK signal handlers build these
// events; observers (and later the event bus) consume them on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/geometry.hpp"

namespace orvik::model {

// The one-shot answer to a close request. Copies share one slot. Any holder may veto
// until the host has decided; after that a veto has no effect and says so.
class CloseVeto {
public:
    CloseVeto() : state_(std::make_shared<std::atomic<State>>(State::Open)) {}

    // Keeps the window open. True when the veto took effect (or one already had).
    bool veto() const {
        auto expected = State::Open;
        if (state_->compare_exchange_strong(expected, State::Vetoed)) {
            return true;
        }
        return expected == State::Vetoed;
    }

    // The host's side: closes the channel and tells whether a veto arrived in time.
    bool decide_vetoed() const {
        auto expected = State::Open;
        if (state_->compare_exchange_strong(expected, State::Decided)) {
            return false;
        }
        return expected == State::Vetoed;
    }

    [[nodiscard]] bool vetoed() const { return state_->load() == State::Vetoed; }

private:
    enum class State { Open, Vetoed, Decided };
    std::shared_ptr<std::atomic<State>> state_;
};

struct DragPosition {
    double x = 0;
    double y = 0;
};

namespace window_event {

struct Moved {
    PhysicalPosition position;
};
struct Resized {
    PhysicalSize size;
};
struct CloseRequested {
    CloseVeto veto;
};
struct Destroyed {};
struct Focused {
    bool gained = false;
};

struct DragEnter {
    std::vector<std::string> paths;
    DragPosition position;
};
struct DragOver {
    DragPosition position;
};
struct DragDropped {
    std::vector<std::string> paths;
    DragPosition position;
};
struct DragLeave {};
struct DragDrop {
    std::variant<DragEnter, DragOver, DragDropped, DragLeave> action;
};

}  // namespace window_event

using HostWindowEvent = std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                                     window_event::Destroyed, window_event::Focused, window_event::DragDrop>;

// A short name of the event's kind ("Moved", "Resized", ...), for logs and tests.
std::string_view event_name(const HostWindowEvent& event);

using WindowEventObserver = std::function<void(std::string_view window_label, const HostWindowEvent& event)>;
using ObserverId = std::uint64_t;

// Routes each window's events: first to that window's observers in registration order,
// then to the one application-wide handler. Reports are made on the main thread;
// registration may happen from any thread and never blocks a report in progress.
class WindowEventHub {
public:
    // Observes the window `label`, whether it exists yet or not; the observer is dropped
    // once that window has been destroyed.
    ObserverId observe(std::string label, WindowEventObserver observer);
    void unobserve(ObserverId id);
    // The application-wide handler, called after the window's observers.
    void set_app_handler(WindowEventObserver handler);

    void report(std::string_view window_label, const HostWindowEvent& event);

    // Offers a close request with a fresh veto channel; true when the window may be
    // released, false when someone vetoed it.
    bool request_close(std::string_view window_label);

    // Reports Destroyed and then forgets the window's observers.
    void report_destroyed(std::string_view window_label);

private:
    struct Entry {
        ObserverId id;
        std::string label;
        std::shared_ptr<WindowEventObserver> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> observers_;
    std::shared_ptr<WindowEventObserver> app_handler_;
    ObserverId next_id_ = 1;
};

}  // namespace orvik::model
