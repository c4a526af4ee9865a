#pragma once
// What the window, web view and app groups ask of the desktop. Every method runs on the
// main thread (the groups reach it through model::ask_main) and reads the toolkit's state
// as of the last event processed; the desktop host implements it over GTK, tests over
// plain data.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/window/window_json.hpp"
#include "app/manifest.hpp"
#include "model/geometry.hpp"

namespace orvik::api::window {

// One window's state: the tracked geometry and flags of the host, and what the GTK
// window itself says.
struct WindowFacts {
    int scale_factor = 1;
    model::PhysicalPosition inner_position;
    model::PhysicalPosition outer_position;
    model::PhysicalSize inner_size;
    model::PhysicalSize outer_size;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool always_on_top = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    std::string title;
    std::optional<app::Theme> theme;  // none: neither set nor readable from the desktop
};

// Where a pointer reading comes from.
struct PointerReading {
    bool wayland = false;  // no global pointer position there
    double x = 0;          // desktop coordinates, logical
    double y = 0;
    int scale_factor = 1;  // of the display's default group window
};

struct WebviewRef {
    std::string window_label;
    std::string label;
};

// A web view's bounds in its window, logical, with the window's scale factor.
struct WebviewBounds {
    LogicalRect bounds;
    int scale_factor = 1;
};

class DesktopQueries {
public:
    virtual ~DesktopQueries() = default;

    // Labels of the live windows.
    virtual std::vector<std::string> window_labels() = 0;
    // None when no live window has `label`.
    virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
    // Outer none: no such window. Inner none: the display has no monitor at all.
    virtual std::optional<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;
    // Every monitor, in the display's index order.
    virtual std::vector<Monitor> monitors() = 0;
    // The geometry of the monitor the display finds at a desktop point; none off-screen.
    virtual std::optional<LogicalRect> monitor_geometry_at(int x, int y) = 0;
    // Error text when there is no display or no pointer.
    virtual std::expected<PointerReading, std::string> pointer() = 0;
    // Maximises or restores the window; false when no live window has `label`.
    virtual bool set_maximized(std::string_view label, bool maximized) = 0;

    virtual std::vector<WebviewRef> webviews() = 0;
    // None when no live web view has `label`.
    virtual std::optional<WebviewBounds> webview_bounds(std::string_view label) = 0;
};

}  // namespace orvik::api::window
