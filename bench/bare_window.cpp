// The floor of the start-up and memory rows: the least a GTK 3 + WebKitGTK program does to
// show one https page in a window of the product's size, with a persistent data directory
// like the product's. No menu, no bridge, no schemes, no user scripts.
//
//   orvik_bare_window URL CERTIFICATE_FILE DATA_DIRECTORY
//
// The certificate is the benchmark server's own, trusted for the loopback host only, as
// the test variant of the program does.
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL CERTIFICATE_FILE DATA_DIRECTORY\n", argv[0]);
        return 2;
    }
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                             argv[3], "base-cache-directory", argv[3], nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
    if (certificate == nullptr) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[2], error->message);
        g_error_free(error);
        return 1;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
    g_object_unref(certificate);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    g_object_unref(context);
    return 0;
}
