#include "host/popup_menus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "host/menu_widgets.hpp"

namespace orvik::host {
namespace {

struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// One open pop-up: the menu widget is held and `closed` waits until the menu closes.
struct OpenPopup {
    glib::Object<GtkWidget> menu;
    std::function<void()> closed;
    std::array<gulong, 4> handlers{};

    // Runs once, whichever signal comes first; frees the record (the signals' data).
    static void finish(OpenPopup* data) {
        std::unique_ptr<OpenPopup> open(data);
        for (gulong handler : open->handlers) {
            if (handler != 0) g_signal_handler_disconnect(open->menu.get(), handler);
        }
        auto closed = std::move(open->closed);
        open.reset();
        if (closed) closed();
    }
};

}  // namespace

void popup_menu(const model::MenuEntryPtr& container, HostWindow& window, std::optional<model::MenuPosition> at,
                std::function<void()> closed) {
    auto not_shown = [&closed] {
        if (closed) closed();
    };
    if (!container || !container->is_container() || window.window == nullptr) return not_shown();
    if (auto too_large =
            shown_extent_error(container->extent_on_main(), model::kMaxShownMenuItems, model::kMaxMenuLevels)) {
        log::debug("menu: {}", too_large->message);  // the page's command refuses such menus first
        return not_shown();
    }
    EntryState& state = state_of(*container);
    if (!state.popup) {
        // gtk_accel_group_new: transfer full; the shell takes a reference of its own.
        const auto group = glib::adopt(gtk_accel_group_new());
        state.popup = std::make_unique<Shell>(container.get(), gtk_menu_new(), group.get());
        if (auto realised = realise_all(*state.popup); !realised) {
            log::debug("menu: {}", realised.error().message);  // the rest of the pop-up stays empty
        }
    }
    GtkWidget* menu = state.popup->widget.get();

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // The menu opens over the window, at the page's position or else at the pointer, both
    // taken in the window's own coordinates: a Wayland client knows no others.
    GdkWindow* anchor = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (anchor == nullptr) return not_shown();
    int x = 0;
    int y = 0;
    if (at) {
        double px = at->x;
        double py = at->y;
        if (at->unit == model::MenuPosition::Unit::Physical) {
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.window)));
            px /= scale;
            py /= scale;
        }
        x = static_cast<int>(std::lround(px));
        y = static_cast<int>(std::lround(py));
    } else {
        gdk_window_get_device_position(anchor, pointer, &x, &y, nullptr);
    }
    // A pop-up belongs to the window it opens over. Wayland places a menu only relative to
    // its parent surface: with none, GDK took the surface under the pointer for it and,
    // with the pointer elsewhere, did not show the menu at all ("Couldn't map as window …
    // as popup because it doesn't have a parent").
    GtkWidget* menu_window = gtk_widget_get_toplevel(menu);
    if (GTK_IS_WINDOW(menu_window)) gtk_window_set_transient_for(GTK_WINDOW(menu_window), window.window);

    // gdk_event_new: transfer full. The event owns a reference to its window, which
    // gdk_event_free releases with it.
    const std::unique_ptr<GdkEvent, EventFree> trigger(gdk_event_new(GDK_BUTTON_PRESS));
    trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 1;
    gdk_event_set_device(trigger.get(), pointer);

    const GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger.get());
    if (!gtk_widget_get_visible(menu)) return not_shown();

    // The record's own reference while the menu is open.
    auto* open = new OpenPopup{glib::ref(menu), std::move(closed), {}};
    auto on_closed = +[](GtkWidget* /*menu*/, gpointer data) { OpenPopup::finish(static_cast<OpenPopup*>(data)); };
    // A menu that loses its grab only deactivates, and one whose entry goes is destroyed:
    // every way out ends the wait.
    open->handlers = {g_signal_connect(menu, "cancel", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "selection-done", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "deactivate", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "destroy", G_CALLBACK(on_closed), open)};
}

}  // namespace orvik::host
