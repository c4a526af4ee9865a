/*
 * Translates window events from the host into named bus events with hand-formatted JSON payloads.
 * raise_window_event visits the event with a Raiser, whose overloads choose the name, the payload
 * and the route: window changes go through emit_to_window, drags through emit_to with an AnyLabel
 * target. The two creation events go to every listener of their name.
 */
#include "api/event/builtin_events.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <boost/json.hpp>

namespace orvik::api::event {
namespace {

namespace ev = model::window_event;

// A drag position as a JSON number: whole values without a fraction ("12", not "1.2E1").
std::string number(double value) {
    // The bound is 2^53: below it a double holds whole numbers exactly and the cast fits in 64
    // bits. 12.0 gives "12", while 12.5 falls through to the last line.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.007199254740992e15) {
        return fmt::format("{}", static_cast<std::int64_t>(value));
    }
    if (!std::isfinite(value)) {
        return "null";  // JSON has no infinities; the page sees null rather than a broken payload
    }
    return fmt::format("{}", value);
}

std::string position(const model::DragPosition& at) {
    return fmt::format(R"({{"x":{},"y":{}}})", number(at.x), number(at.y));
}

// Boost escapes quotes and backslashes in the paths; an empty list gives "[]".
std::string paths(const std::vector<std::string>& list) {
    boost::json::array array;
    for (const auto& path : list) {
        array.emplace_back(path);
    }
    return boost::json::serialize(array);
}

// Holds a reference and a view, so it must not outlive the call that visits with it.
struct Raiser {
    EventBus& bus;
    std::string_view window;

    void to_window(std::string_view name, const std::string& payload) const {
        (void)bus.emit_to_window(window, name, payload);
    }
    // The web view of every window here fills it, so a drag over it is meant for
    // anything carrying the window's label.
    void drag(std::string_view name, const std::string& payload) const {
        (void)bus.emit_to(DeliveryTarget::any_label(std::string(window)), name, payload);
    }

    void operator()(const ev::Moved& e) const {
        to_window(builtin::kMove, fmt::format(R"({{"x":{},"y":{}}})", e.position.x, e.position.y));
    }
    void operator()(const ev::Resized& e) const {
        to_window(builtin::kResize, fmt::format(R"({{"width":{},"height":{}}})", e.size.width, e.size.height));
    }
    void operator()(const ev::CloseRequested& e) const {
        // Decided from the recorded listeners, not from a page's reply: scripts run later on the
        // main thread, too late to hold back this request.
        if (bus.has_window_listener(builtin::kCloseRequested, window)) {
            e.veto.veto();
        }
        to_window(builtin::kCloseRequested, "null");
    }
    void operator()(const ev::Destroyed&) const { to_window(builtin::kDestroyed, "null"); }
    void operator()(const ev::Focused& e) const { to_window(e.gained ? builtin::kFocus : builtin::kBlur, "null"); }
    // The action is itself a variant, so visiting it with the same Raiser lands in one of the drag
    // overloads below.
    void operator()(const ev::DragDrop& e) const { std::visit(*this, e.action); }
    void operator()(const ev::DragEnter& e) const {
        drag(builtin::kDragEnter, fmt::format(R"({{"paths":{},"position":{}}})", paths(e.paths), position(e.position)));
    }
    void operator()(const ev::DragOver& e) const {
        drag(builtin::kDragOver, fmt::format(R"({{"position":{}}})", position(e.position)));
    }
    void operator()(const ev::DragDropped& e) const {
        drag(builtin::kDragDrop, fmt::format(R"({{"paths":{},"position":{}}})", paths(e.paths), position(e.position)));
    }
    void operator()(const ev::DragLeave&) const { drag(builtin::kDragLeave, "null"); }
};

// The label is serialized as a JSON string, quotes included: main gives {"label":"main"}.
std::string label_payload(std::string_view label) {
    return fmt::format(R"({{"label":{}}})", boost::json::serialize(boost::json::string(label)));
}

}  // namespace

void raise_window_event(EventBus& bus, std::string_view window_label, const model::HostWindowEvent& event) {
    // A new alternative in HostWindowEvent needs its own overload in Raiser, or this no longer
    // compiles.
    std::visit(Raiser{bus, window_label}, event);
}

void raise_window_created(EventBus& bus, std::string_view window_label) {
    (void)bus.emit(builtin::kWindowCreated, label_payload(window_label));
}

void raise_webview_created(EventBus& bus, std::string_view webview_label) {
    (void)bus.emit(builtin::kWebviewCreated, label_payload(webview_label));
}

}  // namespace orvik::api::event
