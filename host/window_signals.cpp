// The window's toolkit signals turned into HostWindowEvents, close handling, the
// desktop theme and border resizing of undecorated windows. The handlers here are the
// only writers of a HostWindow's tracked geometry and state flags.
#include <optional>
#include <string>

#include <gdk/gdkwayland.h>

#include "app/log.hpp"
#include "host/desktop.hpp"
#include "model/geometry.hpp"
#include "model/theme_portal.hpp"
#include "model/window_event.hpp"

namespace orvik::host {
namespace {

namespace ev = model::window_event;

bool set_prefer_dark(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return false;
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return true;
}

GdkWindowEdge to_gdk_edge(model::ResizeEdge edge) {
    switch (edge) {
        case model::ResizeEdge::NorthWest:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case model::ResizeEdge::North:
            return GDK_WINDOW_EDGE_NORTH;
        case model::ResizeEdge::NorthEast:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case model::ResizeEdge::West:
            return GDK_WINDOW_EDGE_WEST;
        case model::ResizeEdge::East:
            return GDK_WINDOW_EDGE_EAST;
        case model::ResizeEdge::SouthWest:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case model::ResizeEdge::South:
            return GDK_WINDOW_EDGE_SOUTH;
        case model::ResizeEdge::SouthEast:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

struct ClientSideFrame {
    int content_width = 0;
    int content_height = 0;
    int title_bar_height = 0;
};

// The frame a window draws itself, on a Wayland display: GTK's own idea of the window's
// size (which leaves out the shadow and the title bar) and the height of the title bar
// it shows. On X11 the window manager draws the frame and nothing is returned.
std::optional<ClientSideFrame> client_side_frame(GtkWindow* window) {
    if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) {
        return std::nullopt;
    }
    ClientSideFrame frame;
    gtk_window_get_size(window, &frame.content_width, &frame.content_height);
    GtkWidget* title_bar = gtk_window_get_titlebar(window);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    const bool fullscreen = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (title_bar != nullptr && gtk_widget_get_visible(title_bar) && gtk_window_get_decorated(window) && !fullscreen) {
        int natural = 0;
        gtk_widget_get_preferred_height(title_bar, nullptr, &natural);
        frame.title_bar_height = natural;
    }
    return frame;
}

// Handlers that report nothing further still let GTK do its own work.
constexpr gboolean kPropagate = FALSE;

}  // namespace

std::optional<app::Theme> Desktop::read_desktop_theme() {
    auto theme = model::read_portal_theme();
    if (!theme) {
        log::debug("desktop theme unknown: {}", theme.error());
        return std::nullopt;
    }
    if (!set_prefer_dark(*theme == app::Theme::Dark)) {
        return std::nullopt;
    }
    return *theme;
}

void Desktop::follow_desktop_theme(app::Theme theme) {
    if (!set_prefer_dark(theme == app::Theme::Dark)) {
        log::warning("Failed to send theme change request: {}", "the toolkit has no settings object");
        return;
    }
    if (Desktop* desktop = instance()) {
        for (auto& [_, window] : desktop->windows_) {
            window->theme = theme;
        }
    }
}

void Desktop::connect_window_events(HostWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.window);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
}

void Desktop::connect_border_resize(GtkWidget* webview) {
    g_signal_connect(webview, "button-press-event", G_CALLBACK(on_border_press), this);
}

// The toolkit window id is the key: the registry holds only windows that finished
// creation, so a signal of a window still being built (or already gone) finds nothing.
HostWindow* Desktop::window_for(GtkWidget* widget) {
    if (!GTK_IS_APPLICATION_WINDOW(widget)) {
        return nullptr;
    }
    const guint id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(widget));
    for (auto& [_, window] : windows_) {
        if (window->window_id == id && GTK_WIDGET(window->window) == widget) {
            return window.get();
        }
    }
    return nullptr;
}

gboolean Desktop::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    HostWindow* window = desktop->window_for(widget);
    if (window == nullptr) {
        return kPropagate;
    }
    const double scale = window->scale_factor;
    int x = event->x;
    int y = event->y;
    GdkWindow* native = gtk_widget_get_window(widget);
    if (const auto csd = client_side_frame(window->window)) {
        // A window that draws its own frame (always on Wayland) configures a surface that
        // also holds the frame's shadow and its header bar. The client area is what GTK
        // gives the window's child, and the frame ends at the header bar's top; where the
        // window sits on the desktop the compositor does not say, so both positions are
        // the origin it reports.
        window->inner_size = model::to_physical_size(csd->content_width, csd->content_height, scale);
        window->outer_size =
            model::to_physical_size(csd->content_width, csd->content_height + csd->title_bar_height, scale);
        window->inner_position = model::to_physical_position(event->x, event->y, scale);
        window->outer_position = window->inner_position;
    } else {
        if (native != nullptr && gtk_widget_get_realized(widget)) {
            gdk_window_get_root_origin(native, &x, &y);
            GdkRectangle frame{};
            gdk_window_get_frame_extents(native, &frame);
            window->outer_position = model::to_physical_position(frame.x, frame.y, scale);
            window->outer_size = model::to_physical_size(frame.width, frame.height, scale);
        }
        window->inner_position = model::to_physical_position(event->x, event->y, scale);
        window->inner_size = model::to_physical_size(event->width, event->height, scale);
    }

    // Both reports every time, moved or resized or neither: observers need not compare.
    const std::string label = window->label;
    auto& hub = desktop->core_.window_events;
    hub.report(label, ev::Moved{model::to_physical_position(x, y, scale)});
    // The size observers get is the window's inner size as it stands now, which an
    // observer of Moved may already have changed.
    if (HostWindow* still = desktop->find_window(label)) {
        hub.report(label, ev::Resized{still->inner_size});
    }
    return kPropagate;
}

gboolean Desktop::on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    HostWindow* window = desktop->window_for(widget);
    if (window == nullptr) {
        return kPropagate;
    }
    const GdkWindowState state = event->new_window_state;
    window->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    window->minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    window->always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    if ((event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) != 0) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        const std::string label = window->label;
        desktop->core_.window_events.report(label, ev::Moved{model::to_physical_position(x, y, window->scale_factor)});
    }
    return kPropagate;
}

// Focus in and out come as one kind of event; its `in` says which.
gboolean Desktop::on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    if (HostWindow* window = desktop->window_for(widget)) {
        const std::string label = window->label;
        desktop->core_.window_events.report(label, ev::Focused{event->in != FALSE});
    }
    return kPropagate;
}

void Desktop::on_scale_factor(GtkWidget* widget, GParamSpec* /*pspec*/, gpointer self) {
    // Tracked for the window queries; deliberately not reported.
    if (HostWindow* window = static_cast<Desktop*>(self)->window_for(widget)) {
        window->scale_factor = gtk_widget_get_scale_factor(widget);
    }
}

gboolean Desktop::on_delete_event(GtkWidget* widget, GdkEvent* /*event*/, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    if (HostWindow* window = desktop->window_for(widget)) {
        const std::string label = window->label;
        if (desktop->core_.window_events.request_close(label)) {
            // Looked up again: an observer may have released the window meanwhile.
            if (HostWindow* still = desktop->find_window(label)) {
                desktop->release_window(*still);
            }
        }
    }
    return TRUE;  // never GTK's own destroy: we release the window ourselves, or not at all
}

void Desktop::on_window_destroy(GtkWidget* widget, gpointer self) {
    static_cast<Desktop*>(self)->forget_window(GTK_WINDOW(widget));
}

gboolean Desktop::on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) {
        return kPropagate;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    HostWindow* window = static_cast<Desktop*>(self)->window_for(toplevel);
    if (window == nullptr) {
        return kPropagate;
    }
    GtkWindow* native = window->window;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(native, &x, &y);
    gtk_window_get_size(native, &width, &height);
    const double scale = window->scale_factor;
    model::BorderPress press;
    press.decorated = gtk_window_get_decorated(native) != FALSE;
    press.resizable = gtk_window_get_resizable(native) != FALSE;
    press.maximized = window->maximized;
    press.window_origin = model::to_physical_position(x, y, scale);
    press.window_size = model::to_physical_size(width, height, scale);
    press.pointer_x = event->x_root * scale;
    press.pointer_y = event->y_root * scale;
    press.scale_factor = window->scale_factor;
    auto edge = border_resize_edge(press);
    if (!edge) {
        return kPropagate;
    }
    gtk_window_begin_resize_drag(native, to_gdk_edge(*edge), static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

}  // namespace orvik::host
