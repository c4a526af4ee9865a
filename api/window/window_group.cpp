/*
 * Builds the commands that tell a page about windows, monitors and the pointer, plus the one that
 * toggles maximising. A handler starts on a worker; on_window settles which window is meant and
 * runs a small query on the main thread, and the answer goes back as a value or an error text.
 * Small helpers carry the common shapes: picking one field of a window's facts, or asking about
 * the display once the label is known to be live. get_all_windows concerns no single window, so it
 * calls ask_main itself.
 */
#include "api/window/window_group.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvik::api::window {
namespace {

using bridge::arg;
using bridge::args;
using bridge::CommandCall;
using bridge::RunOn;
using Label = std::optional<std::string>;
using Json = std::expected<boost::json::value, std::string>;
using Desktop = std::shared_ptr<DesktopQueries>;

// Whether `label` names a live window; queries that do not depend on the window still
// refuse a label that names none.
bool live(DesktopQueries& desktop, std::string_view label) {
    // The labels are read afresh on each call. Call this in the same main-thread turn as the query
    // it guards, or the window could close in between.
    const auto labels = desktop.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// A command answered from one window's facts: pick(facts) is the answer.
template <typename Pick>
bridge::Command fact(const Desktop& desktop, std::string_view name, Pick pick) {
    // The shared pointer is captured by value, so the desktop lives as long as the command and
    // on_window can take a plain reference.
    return bridge::command(name, RunOn::Worker, args(arg<Label>("label")),
                           [desktop, pick](const CommandCall& call, const Label& label) -> Json {
                               auto facts = on_window(*desktop, call, label, [](DesktopQueries& d, std::string_view w) {
                                   return d.window_facts(w);
                               });
                               if (!facts) return std::unexpected(facts.error());
                               // The facts are a copy by now, so picking and converting happen on
                               // the worker. value_from takes what the picks return: flags,
                               // strings, ready JSON, and positions and sizes through their
                               // tag_invoke overloads.
                               return boost::json::value_from(pick(*facts));
                           });
}

// A command about the display rather than the window; the label must still name one.
template <typename Ask>
bridge::Command display(const Desktop& desktop, std::string_view name, Ask ask) {
    return bridge::command(name, RunOn::Worker, args(arg<Label>("label")),
                           [desktop, ask](const CommandCall& call, const Label& label) -> Json {
                               // None here means only that the label is not live. An empty answer
                               // from `ask` is already JSON null inside the optional, so a display
                               // without a primary monitor gives null, not an error.
                               return on_window(*desktop, call, label, [&ask](DesktopQueries& d, std::string_view w) {
                                   return live(d, w) ? std::optional(ask(d)) : std::nullopt;
                               });
                           });
}

Json monitor_from_point(DesktopQueries& desktop, const CommandCall& call, const Label& label, double x, double y) {
    // Pages may send fractions, while the lookup takes whole numbers: 1919.7 becomes 1919 and -0.5
    // becomes 0.
    const std::int32_t px = truncate_to_i32(x);
    const std::int32_t py = truncate_to_i32(y);
    return on_window(desktop, call, label, [px, py](DesktopQueries& d, std::string_view w) {
        if (!live(d, w)) return std::optional<boost::json::value>();
        // The lookup by point yields only a rectangle, so it is matched against the list to
        // recover the whole monitor. Both reads share one main-thread turn and so describe the
        // same layout. A point off every monitor answers null.
        return std::optional(monitor_json(first_with_geometry(d.monitors(), d.monitor_geometry_at(px, py))));
    });
}

Json cursor_position(DesktopQueries& desktop, const CommandCall& call, const Label& label) {
    auto reading = on_window(desktop, call, label, [](DesktopQueries& d, std::string_view w) {
        return live(d, w) ? std::optional(d.pointer()) : std::nullopt;
    });
    // Failures come in two layers: the outer one is on_window's (no such window, or no reply from
    // the main thread), the inner one belongs to the pointer reading.
    if (!reading) return std::unexpected(reading.error());
    // The reading's own error text is dropped; the page gets one fixed text for every pointer
    // failure.
    if (!*reading) return std::unexpected(runtime_error(kNoCursorPosition));
    const PointerReading& p = **reading;
    if (p.wayland) {
        // Wayland gives no global pointer position.
        return fractional_json({0.0, 0.0});
    }
    // Logical to physical, keeping fractions: with scale factor 2, 100.5 is reported as 201 and
    // 33.25 as 66.5.
    return fractional_json({p.x * p.scale_factor, p.y * p.scale_factor});
}

// What a double click on a drag region does: a window that is not resizable stays as it
// is; otherwise a maximised one is restored and any other maximised (every window here
// is maximizable). Read and acted on in one main-thread turn, so no event comes between.
std::optional<bool> toggle_maximize(DesktopQueries& desktop, std::string_view label) {
    auto facts = desktop.window_facts(label);
    if (!facts) return std::nullopt;
    if (facts->resizable) {
        desktop.set_maximized(label, !facts->maximized);
    }
    // True even when nothing changed: on_window takes none for a missing window, and a window that
    // cannot be resized is no error.
    return true;
}

std::vector<bridge::Command> window_commands(const Desktop& d) {
    using W = const WindowFacts&;
    // Two answers are shaped on the way out: scale_factor passes through number, so it is written
    // as an integer, and a theme the desktop cannot tell is reported as light rather than null.
    return {
        fact(d, "scale_factor", [](W w) { return number(w.scale_factor); }),
        fact(d, "inner_position", [](W w) { return w.inner_position; }),
        fact(d, "outer_position", [](W w) { return w.outer_position; }),
        fact(d, "inner_size", [](W w) { return w.inner_size; }),
        fact(d, "outer_size", [](W w) { return w.outer_size; }),
        fact(d, "is_fullscreen", [](W w) { return w.fullscreen; }),
        fact(d, "is_minimized", [](W w) { return w.minimized; }),
        fact(d, "is_maximized", [](W w) { return w.maximized; }),
        fact(d, "is_focused", [](W w) { return w.focused; }),
        fact(d, "is_decorated", [](W w) { return w.decorated; }),
        fact(d, "is_resizable", [](W w) { return w.resizable; }),
        // Every window here can be maximised and minimised, resizable or not.
        fact(d, "is_maximizable", [](W) { return true; }),
        fact(d, "is_minimizable", [](W) { return true; }),
        fact(d, "is_closable", [](W w) { return w.closable; }),
        fact(d, "is_visible", [](W w) { return w.visible; }),
        fact(d, "is_enabled", [](W w) { return w.enabled; }),
        fact(d, "is_always_on_top", [](W w) { return w.always_on_top; }),
        fact(d, "title", [](W w) { return w.title; }),
        fact(d, "theme", [](W w) { return theme_name(w.theme.value_or(app::Theme::Light)); }),
        bridge::command("current_monitor", RunOn::Worker, args(arg<Label>("label")),
                        [d](const CommandCall& call, const Label& label) -> Json {
                            auto monitor = on_window(*d, call, label, [](DesktopQueries& q, std::string_view w) {
                                return q.current_monitor(w);
                            });
                            if (!monitor) return std::unexpected(monitor.error());
                            // An inner none, a display without monitors, becomes null here; an
                            // outer none has already become the missing-window error in on_window.
                            return monitor_json(*monitor);
                        }),
        display(d, "primary_monitor", [](DesktopQueries& q) { return monitor_json(q.primary_monitor()); }),
        display(d, "available_monitors",
                [](DesktopQueries& q) {
                    // The array keeps the desktop's order, and is empty rather than null when
                    // there are no monitors.
                    boost::json::array out;
                    for (const auto& monitor : q.monitors()) out.push_back(monitor_json(monitor));
                    return boost::json::value(std::move(out));
                }),
        bridge::command("monitor_from_point", RunOn::Worker,
                        args(arg<Label>("label"), arg<double>("x"), arg<double>("y")),
                        [d](const CommandCall& call, const Label& label, double x, double y) {
                            return monitor_from_point(*d, call, label, x, y);
                        }),
        bridge::command("cursor_position", RunOn::Worker, args(arg<Label>("label")),
                        [d](const CommandCall& call, const Label& label) { return cursor_position(*d, call, label); }),
        bridge::command("get_all_windows", RunOn::Worker,
                        [d](const CommandCall&) -> std::expected<std::vector<std::string>, std::string> {
                            auto labels = model::ask_main([&] { return d->window_labels(); });
                            // With no label to resolve, a failed trip to the main thread is the
                            // only error; no windows gives an empty list.
                            if (!labels) return std::unexpected(runtime_error(labels.error()));
                            return std::move(*labels);
                        }),
        bridge::command("internal_toggle_maximize", RunOn::Worker, args(arg<Label>("label")),
                        [d](const CommandCall& call, const Label& label) -> std::expected<void, std::string> {
                            // toggle_maximize already has the form on_window expects of a query.
                            // Its bool only fills the optional and is not sent to the page.
                            auto done = on_window(*d, call, label, toggle_maximize);
                            if (!done) return std::unexpected(done.error());
                            return {};
                        }),
    };
}

}  // namespace

// Also used by the webview group, so both word desktop failures alike.
std::string runtime_error(std::string_view detail) {
    return fmt::format("runtime error: {}", detail);
}

WindowGroup::WindowGroup(const std::shared_ptr<DesktopQueries>& desktop)
    : CommandTable("window", window_commands(desktop)) {}

}  // namespace orvik::api::window
