// A desktop window that drags files, for the end-to-end tests of file drops: a GTK window
// titled "drag source" whose whole area starts a drag carrying the file URIs of its
// arguments (as "text/uri-list"), the way a file manager does, on an X11 or a Wayland
// desktop. The test moves the pointer with xdotool. It prints "ready" once its window is
// shown, "drag-begin" when a drag starts, "drag-failed <why>" when a drag was not taken
// and "drag-end" when a drag ends.
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace {

std::vector<std::string> g_uris;

void on_drag_data_get(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkSelectionData* data, guint /*info*/,
                      guint /*time*/, gpointer /*user*/) {
    std::vector<gchar*> list;
    for (auto& uri : g_uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void on_drag_begin(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gpointer /*user*/) {
    std::puts("drag-begin");
    std::fflush(stdout);
}

void on_drag_end(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gpointer /*user*/) {
    std::puts("drag-end");
    std::fflush(stdout);
}

// Why a drag came to nothing (no window took it, the target refused it, …), for the
// test's failure messages. Handled here, so the toolkit does not slide the drag icon
// back to the source: for half a second that icon would lie over the spot where the next
// drag starts and take its button press.
gboolean on_drag_failed(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkDragResult result, gpointer /*user*/) {
    static constexpr const char* kNames[] = {"success",         "no-target",   "user-cancelled",
                                             "timeout-expired", "grab-broken", "error"};
    const auto index = static_cast<std::size_t>(result);
    std::printf("drag-failed %s\n", index < std::size(kNames) ? kNames[index] : "unknown");
    std::fflush(stdout);
    return TRUE;
}

// The whole area is painted rgb(0, 254, 1), a colour nothing else on the desktop has: a
// test finds the window in a screenshot by it (a Wayland client cannot be asked where its
// window is).
gboolean paint_mark(GtkWidget* widget, cairo_t* cr, gpointer /*user*/) {
    cairo_set_source_rgb(cr, 0.0, 254.0 / 255.0, 1.0 / 255.0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;  // the label is drawn over it
}

gboolean announce(gpointer /*user*/) {
    std::puts("ready");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri == nullptr) {
            std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
            return 2;
        }
        g_uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 240, 240);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
    g_signal_connect(area, "draw", G_CALLBACK(paint_mark), nullptr);
    gtk_container_add(GTK_CONTAINER(window), area);
    const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(area, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);

    gtk_widget_show_all(window);
    g_idle_add(announce, nullptr);
    gtk_main();
    return 0;
}
