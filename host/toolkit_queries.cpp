/*
 * Turns lookups by label or by screen point into plain value structs, so callers hold no GTK
 * pointers. Window queries go through live_window, which finds the desktop afresh on each call and
 * treats a window without a GtkWindow as absent. Monitor queries ask the default display or the
 * window's own display, and monitor_of copies what GDK reports. The query object has no fields, so
 * nothing is cached between calls and an answer describes only the moment it was read.
 */
#include "host/toolkit_queries.hpp"

#include <cstring>

#include <gtk/gtk.h>

#include "host/desktop.hpp"

namespace orvik::host {
namespace {

using api::window::LogicalRect;
using api::window::Monitor;

// GDK gives these rectangles in logical pixels, so they are copied without applying the scale
// factor.
LogicalRect rect_of(const GdkRectangle& r) {
    return LogicalRect{r.x, r.y, r.width, r.height};
}

// The monitor must not be null. Without a model name from GDK, the name keeps its default. The
// work area is the geometry less what panels and docks reserve, where the platform reports that.
Monitor monitor_of(GdkMonitor* monitor) {
    Monitor out;
    if (const char* model = gdk_monitor_get_model(monitor)) {
        out.name = model;
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work_area{};
    gdk_monitor_get_workarea(monitor, &work_area);
    out.geometry = rect_of(geometry);
    out.work_area = rect_of(work_area);
    out.scale_factor = gdk_monitor_get_scale_factor(monitor);
    return out;
}

// Accepts a null display. A display may also have no primary monitor, and both cases give an empty
// result.
std::optional<Monitor> primary_of(GdkDisplay* display) {
    GdkMonitor* primary = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    return primary != nullptr ? std::optional(monitor_of(primary)) : std::nullopt;
}

// The display must not be null, because the macro reads the type from the instance itself;
// pointer() checks that first.
bool is_wayland(GdkDisplay* display) {
    // By type name: the program does not otherwise need the Wayland backend's headers.
    return std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

class GtkDesktopQueries final : public api::window::DesktopQueries {
public:
    std::vector<std::string> window_labels() override {
        std::vector<std::string> out;
        if (Desktop* desktop = Desktop::instance()) {
            for (const auto& [label, window] : desktop->windows()) {
                if (window->window != nullptr) out.push_back(label);
            }
        }
        return out;
    }

    std::optional<api::window::WindowFacts> window_facts(std::string_view label) override {
        HostWindow* window = live_window(label);
        if (window == nullptr) return std::nullopt;
        GtkWindow* native = window->window;
        api::window::WindowFacts facts;
        facts.scale_factor = window->scale_factor;
        facts.inner_position = window->inner_position;
        facts.outer_position = window->outer_position;
        facts.inner_size = window->inner_size;
        facts.outer_size = window->outer_size;
        facts.fullscreen = window->fullscreen;
        facts.minimized = window->minimized;
        facts.maximized = window->maximized;
        facts.always_on_top = window->always_on_top;
        // From here the answers come from GTK at the time of the call, while the fields above are
        // the values the host tracks. The theme below is tracked too.
        facts.focused = gtk_window_is_active(native) != FALSE;
        facts.decorated = gtk_window_get_decorated(native) != FALSE;
        facts.resizable = gtk_window_get_resizable(native) != FALSE;
        facts.closable = gtk_window_get_deletable(native) != FALSE;
        facts.visible = gtk_widget_get_visible(GTK_WIDGET(native)) != FALSE;
        facts.enabled = gtk_widget_get_sensitive(GTK_WIDGET(native)) != FALSE;
        const char* title = gtk_window_get_title(native);
        // GTK returns null for a window that was never given a title, and a string must not be
        // assigned from null.
        facts.title = title != nullptr ? title : "";
        facts.theme = window->theme;
        return facts;
    }

    // The two levels of optional differ: an empty outer one means no live window has this label,
    // an empty inner one means the window exists but no monitor could be named for it.
    std::optional<std::optional<Monitor>> current_monitor(std::string_view label) override {
        HostWindow* window = live_window(label);
        if (window == nullptr) return std::nullopt;
        GtkWidget* widget = GTK_WIDGET(window->window);
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkWindow* native = gtk_widget_get_window(widget);
        GdkMonitor* monitor = nullptr;
        // A widget has its GdkWindow only once realized. Before that there is nothing to locate,
        // and the primary monitor is used below.
        if (native != nullptr && gtk_widget_get_realized(widget)) {
            monitor = gdk_display_get_monitor_at_window(display, native);
        }
        using Current = std::optional<std::optional<Monitor>>;
        if (monitor == nullptr) {
            // Building in place fills the outer optional even when there is no primary monitor, so
            // the caller still learns that the window exists.
            return Current(std::in_place, primary_of(display));
        }
        return Current(std::in_place, monitor_of(monitor));
    }

    std::optional<Monitor> primary_monitor() override { return primary_of(gdk_display_get_default()); }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return out;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(monitor));
        }
        return out;
    }

    // With a single 1920 by 1080 monitor at 0,0, the point 5000,10 still gets that monitor from
    // GDK; the contains check then turns the answer into an empty one.
    std::optional<LogicalRect> monitor_geometry_at(int x, int y) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        // GDK falls back to the nearest monitor for a point on none; a point off every
        // screen has no monitor.
        const LogicalRect rect = rect_of(geometry);
        if (!api::window::contains(rect, x, y)) return std::nullopt;
        return rect;
    }

    std::expected<api::window::PointerReading, std::string> pointer() override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::unexpected("no default display");
        api::window::PointerReading reading;
        // Wayland does not let a client read the global pointer position, so only the flag is set
        // and the other fields keep their defaults.
        if (is_wayland(display)) {
            reading.wayland = true;
            return reading;
        }
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (device == nullptr) return std::unexpected("no pointer");
        gdk_device_get_position_double(device, nullptr, &reading.x, &reading.y);
        GdkWindow* group = gdk_display_get_default_group(display);
        // The scale comes from the display's group window and not from the monitor under the
        // pointer; without that window it is 1.
        reading.scale_factor = group != nullptr ? gdk_window_get_scale_factor(group) : 1;
        return reading;
    }

    // True means that the window was found and the request made. The window manager carries it out
    // later and may decline, so the tracked maximized state need not have changed on return.
    bool set_maximized(std::string_view label, bool maximized) override {
        HostWindow* window = live_window(label);
        if (window == nullptr) return false;
        if (maximized) {
            gtk_window_maximize(window->window);
        } else {
            gtk_window_unmaximize(window->window);
        }
        return true;
    }

    std::vector<api::window::WebviewRef> webviews() override {
        std::vector<api::window::WebviewRef> out;
        if (Desktop* desktop = Desktop::instance()) {
            for (const auto& [_, window] : desktop->windows()) {
                for (const auto& webview : window->webviews) {
                    if (webview->view != nullptr) out.push_back({webview->window_label, webview->label});
                }
            }
        }
        return out;
    }

    // Needs both a live view and a live window: the size comes from the first and the scale factor
    // from the second.
    std::optional<api::window::WebviewBounds> webview_bounds(std::string_view label) override {
        Desktop* desktop = Desktop::instance();
        HostWebView* webview = desktop != nullptr ? desktop->find_webview(label) : nullptr;
        if (webview == nullptr || webview->view == nullptr) return std::nullopt;
        HostWindow* window = live_window(webview->window_label);
        if (window == nullptr) return std::nullopt;
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(webview->view), &allocation);
        // The web view fills its window: it sits at the window's origin, whatever the
        // menu bar above it takes, and its size is what GTK allocated to it.
        return api::window::WebviewBounds{LogicalRect{0, 0, allocation.width, allocation.height}, window->scale_factor};
    }

private:
    // The pointer is borrowed from the desktop, so use it within the query and do not store it.
    static HostWindow* live_window(std::string_view label) {
        Desktop* desktop = Desktop::instance();
        HostWindow* window = desktop != nullptr ? desktop->find_window(label) : nullptr;
        return window != nullptr && window->window != nullptr ? window : nullptr;
    }
};

}  // namespace

std::shared_ptr<api::window::DesktopQueries> desktop_queries() {
    return std::make_shared<GtkDesktopQueries>();
}

}  // namespace orvik::host
