#include "host/file_drop.hpp"

#include <string>
#include <vector>

#include "app/glib_ptr.hpp"
#include "model/drag_tracker.hpp"
#include "model/window_event.hpp"

namespace orvik::host {
namespace {

constexpr const char* kDataKey = "orvik-file-drop";

struct FileDrop {
    model::DragTracker tracker;
    std::string window_label;
    model::WindowEventHub* hub = nullptr;

    void report(const std::optional<model::window_event::DragDrop>& event) const {
        if (event) {
            hub->report(window_label, model::HostWindowEvent{*event});
        }
    }
};

FileDrop* file_drop_of(gpointer view) {
    return static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kDataKey));
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* /*context*/, gint x, gint y, guint /*time*/,
                        gpointer /*data*/) {
    if (FileDrop* drop = file_drop_of(view)) {
        drop->report(drop->tracker.motion({static_cast<double>(x), static_cast<double>(y)}));
    }
    return FALSE;  // the engine still answers the motion (and asks for the drag's data)
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* /*context*/, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint /*time*/, gpointer /*data*/) {
    FileDrop* drop = file_drop_of(view);
    if (drop == nullptr || selection == nullptr) {
        return;
    }
    glib::Strv uris(gtk_selection_data_get_uris(selection));
    if (!uris) {
        return;  // not a list of URIs: some other kind of drag
    }
    std::vector<std::string> list;
    for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
        list.emplace_back(*uri);
    }
    drop->report(drop->tracker.data_received(model::file_paths_from_uris(list)));
}

gboolean on_idle_after_leave(gpointer view) {
    if (FileDrop* drop = file_drop_of(view)) {
        drop->report(drop->tracker.idle_after_leave());
    }
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext* /*context*/, guint /*time*/, gpointer /*data*/) {
    FileDrop* drop = file_drop_of(view);
    // The toolkit sends the leave before a drop too: only once the loop is idle is it
    // known whether a drop followed.
    if (drop != nullptr && drop->tracker.leave()) {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle_after_leave, g_object_ref(view), g_object_unref);
    }
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer /*data*/) {
    FileDrop* drop = file_drop_of(view);
    if (drop == nullptr) {
        return FALSE;
    }
    auto event = drop->tracker.drop({static_cast<double>(x), static_cast<double>(y)});
    if (!event) {
        return FALSE;  // no files arrived: the engine handles the drop
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
    drop->report(event);
    return TRUE;
}

}  // namespace

void connect_file_drop(WebKitWebView* view, std::string window_label, model::WindowEventHub& hub) {
    auto* drop = new FileDrop{.tracker = {}, .window_label = std::move(window_label), .hub = &hub};
    g_object_set_data_full(G_OBJECT(view), kDataKey, drop, [](gpointer p) { delete static_cast<FileDrop*>(p); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace orvik::host
