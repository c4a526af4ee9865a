/*
 * Passes window events to the observers registered for that window's label and then to one
 * application-wide handler. Closing and destruction build on the same report: the first reads back
 * a veto, the second also removes the window's observers. The mutex guards the registrations but
 * is not held while callbacks run.
 */
#include "model/window_event.hpp"

#include <algorithm>

namespace orvik::model {

std::string_view event_name(const HostWindowEvent& event) {
    struct Namer {
        std::string_view operator()(const window_event::Moved&) const { return "Moved"; }
        std::string_view operator()(const window_event::Resized&) const { return "Resized"; }
        std::string_view operator()(const window_event::CloseRequested&) const { return "CloseRequested"; }
        std::string_view operator()(const window_event::Destroyed&) const { return "Destroyed"; }
        std::string_view operator()(const window_event::Focused&) const { return "Focused"; }
        std::string_view operator()(const window_event::DragDrop&) const { return "DragDrop"; }
    };
    // An event type added to the variant needs its own overload here, or this does not compile.
    return std::visit(Namer{}, event);
}

ObserverId WindowEventHub::observe(std::string label, WindowEventObserver observer) {
    std::lock_guard lock(mutex_);
    const ObserverId id = next_id_++;
    // Shared ownership keeps a callback alive when it is removed while a report is calling it.
    observers_.push_back({id, std::move(label), std::make_shared<WindowEventObserver>(std::move(observer))});
    return id;
}

// A report already under way may still call the observer after this returns.
void WindowEventHub::unobserve(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const Entry& e) { return e.id == id; });
}

void WindowEventHub::set_app_handler(WindowEventObserver handler) {
    std::lock_guard lock(mutex_);
    // An empty function is stored as null, so report() skips it; calling it would throw.
    app_handler_ = handler ? std::make_shared<WindowEventObserver>(std::move(handler)) : nullptr;
}

void WindowEventHub::report(std::string_view window_label, const HostWindowEvent& event) {
    // Take the callees under the lock and call them without it: an observer may
    // register or remove observers, or cause another report, while it runs.
    std::vector<std::shared_ptr<WindowEventObserver>> callees;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : observers_) {
            if (entry.label == window_label) {
                callees.push_back(entry.observer);
            }
        }
        if (app_handler_) {
            callees.push_back(app_handler_);
        }
    }
    for (const auto& callee : callees) {
        (*callee)(window_label, event);
    }
}

bool WindowEventHub::request_close(std::string_view window_label) {
    window_event::CloseRequested request;
    // The event handed on holds a copy of the request, yet the answer is read from the original,
    // so copies of the veto must share their state.
    report(window_label, request);
    return !request.veto.decide_vetoed();
}

void WindowEventHub::report_destroyed(std::string_view window_label) {
    // Reported before the removal, or the window's own observers would miss this last event.
    // Observers added for the label during the report are removed too.
    report(window_label, window_event::Destroyed{});
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [window_label](const Entry& e) { return e.label == window_label; });
}

}  // namespace orvik::model
