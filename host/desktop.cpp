// The desktop host's windows: the registry of native windows and their web views, and
// the native window made from a window's definition (the web view in it comes from
// web_view.cpp, its data context from web_contexts.cpp).
#include "host/desktop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <gdk/gdkwayland.h>

#include "api/event/event_bus.hpp"
#include "api/path/standard_dirs.hpp"
#include "host/native_menus.hpp"
#include "host/pixbuf.hpp"
#include "model/data_directory.hpp"
#include "model/desktop_notice.hpp"
#include "model/placement.hpp"

namespace orvik::host {
namespace {

// Set by the constructor and cleared by the destructor, so that code without a Desktop pointer can
// reach it through instance().
Desktop* g_desktop = nullptr;

// Rejects an icon whose buffer does not fit its dimensions: 2x2 needs 4 pixels, so 16 bytes pass,
// 15 fail the first test and 20 fail the second.
std::expected<void, std::string> check_icon(const app::Image& image) {
    const auto bytes = image.rgba.size();
    if (bytes % 4 != 0) {
        return std::unexpected(
            fmt::format("The length of the `rgba` argument ({}) isn't divisible by 4, making it "
                        "impossible to interpret as 32bpp RGBA pixels.",
                        bytes));
    }
    const auto pixels = bytes / 4;
    // Widened before multiplying, so that the product is computed in 64 bits.
    const auto expected = static_cast<std::uint64_t>(image.width) * image.height;
    if (pixels != expected) {
        return std::unexpected(
            fmt::format("The specified dimensions ({}x{}) don't match the number of pixels supplied by the `rgba` "
                        "argument ({}). For those dimensions, the expected pixel count is {}.",
                        image.width, image.height, pixels, expected));
    }
    return {};
}

// Computes a position or size only when the spec asks for centering or overflow prevention;
// otherwise the caller uses the spec's own values. It collects every monitor, since place_window
// works on plain data without GDK.
std::optional<model::Placement> placement_for(const app::WindowSpec& spec) {
    if (!spec.center && !spec.preventOverflow) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    std::vector<model::MonitorInfo> monitors;
    std::optional<std::size_t> primary;
    GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        const int s = gdk_monitor_get_scale_factor(m);
        GdkRectangle g{};
        GdkRectangle w{};
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &w);
        // GDK reports logical units, and the placement model gets physical ones: a 1920x1080
        // monitor at scale 2 becomes 3840x2160.
        auto physical = [s](const GdkRectangle& r) {
            return model::Rect{std::int64_t{r.x} * s, std::int64_t{r.y} * s, std::int64_t{r.width} * s,
                               std::int64_t{r.height} * s};
        };
        monitors.push_back({physical(g), physical(w), s});
        // Stays empty when the display names no primary monitor, because the null pointer then
        // matches none of them.
        if (m == primary_monitor) primary = monitors.size() - 1;
    }
    return place_window(spec, monitors, primary);
}

// Rounds to the nearest integer and clamps before the cast, as converting an out-of-range double
// to int is undefined: 799.6 gives 800, 1e12 gives the largest int.
int logical_hint(const std::optional<double>& value, int fallback) {
    if (!value) {
        return fallback;
    }
    return static_cast<int>(std::clamp(std::round(*value), static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

Desktop::Desktop(app::AppCore& core, GtkApplication* application, app::VariantExtras extras)
    : core_(core), application_(application), extras_(std::move(extras)) {
    const char* automation = std::getenv("VELKA_WEBVIEW_AUTOMATION");
    // Only the exact text "true" counts; "1" or "TRUE" leaves automation off.
    automation_requested_ = automation != nullptr && std::strcmp(automation, "true") == 0;
    g_desktop = this;
}

Desktop::~Desktop() {
    // A Desktop that is no longer the registered one must not clear the pointer to its successor.
    if (g_desktop == this) {
        g_desktop = nullptr;
    }
}

Desktop* Desktop::instance() {
    return g_desktop;
}

HostWindow* Desktop::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Web views are stored under their windows, not in a map of their own, so both overloads scan
// every window. The pointer is owned by its HostWindow and dies with it.
HostWebView* Desktop::find_webview(std::string_view label) {
    for (auto& [_, window] : windows_) {
        for (auto& webview : window->webviews) {
            if (webview->label == label) {
                return webview.get();
            }
        }
    }
    return nullptr;
}

HostWebView* Desktop::find_webview(WebKitWebView* view) {
    for (auto& [_, window] : windows_) {
        for (auto& webview : window->webviews) {
            if (webview->view == view) {
                return webview.get();
            }
        }
    }
    return nullptr;
}

// Checks everything that can be refused up front before making a native window, so those failures
// leave nothing to undo. After that only create_webview can fail, and its branch takes the window
// down again. The returned pointer belongs to windows_ and is valid until forget_window erases the
// entry.
std::expected<HostWindow*, std::string> Desktop::create_window(const app::WindowSpec& spec, const std::string& address,
                                                               bridge::WebViewSetup setup) {
    if (find_window(spec.label) != nullptr) {
        return std::unexpected(fmt::format("a window with label `{}` already exists", spec.label));
    }
    const app::Image& icon = core_.manifest.defaultWindowIcon;
    if (auto ok = check_icon(icon); !ok) {
        return std::unexpected(ok.error());
    }
    if (address.starts_with("data:")) {
        return std::unexpected("data URLs are not supported without the `webview-data-url` feature.");
    }
    // The data directory exists before the native window does: when it cannot be made,
    // creation fails with nothing shown and the desktop's settings never asked.
    if (!spec.incognito) {
        if (auto directory = model::data_directory_for(core_.manifest, spec,
                                                       api::path::data_home(api::path::UserEnvironment::of_process()));
            !directory) {
            // Creation fails, as it must; the user, who may have started us from a
            // launcher, learns why from the desktop rather than from standard error.
            model::notify_desktop_before_exit(
                core_.manifest.appName + " cannot start",
                model::unusable_directory_notice(core_.manifest.appName, directory.error()));
            return std::unexpected(directory.error().message());
        }
    }

    auto host = std::make_unique<HostWindow>();
    host->label = spec.label;
    GtkWidget* widget = gtk_application_window_new(application_);
    auto* window = GTK_WINDOW(widget);
    host->window = window;
    host->window_id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(widget));
    gtk_window_set_accept_focus(window, spec.focus && spec.focusable);
    if (spec.parent) {
        // An unknown parent label is ignored, and the window is created without a parent.
        if (HostWindow* parent = find_window(*spec.parent)) {
            gtk_window_set_transient_for(window, parent->window);
        }
    }
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) {
        // Wayland has no server-side title bar to rely on: draw our own.
        GtkWidget* header = gtk_header_bar_new();
        gtk_header_bar_set_title(GTK_HEADER_BAR(header), spec.title.c_str());
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), "menu:minimize,maximize,close");
        gtk_window_set_titlebar(window, header);
    }
    const auto placement = placement_for(spec);
    gtk_window_set_default_size(window, 1, 1);
    // The placement size is in physical pixels while GTK takes logical ones: 1600 wide at scale 2
    // asks for 800. Without a full computed size the spec's values apply, with 800x600 as
    // fallback.
    if (placement && placement->width && placement->height) {
        gtk_window_resize(window, logical_hint(static_cast<double>(*placement->width) / placement->scale, 800),
                          logical_hint(static_cast<double>(*placement->height) / placement->scale, 600));
    } else {
        gtk_window_resize(window, logical_hint(spec.width, 800), logical_hint(spec.height, 600));
    }
    if (spec.maximized) {
        // Maximizing waits for the main loop, and resizability is set only afterwards, since a
        // window manager may refuse to maximize a fixed-size window. The extra reference keeps the
        // GtkWindow alive until the callback has run, even if it is destroyed first.
        g_idle_add_full(
            100,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<GtkWindow*>(data);
                gtk_window_maximize(w);
                gtk_window_set_resizable(w, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "orvik-resizable")));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(window), g_object_unref);
        // Setting this after queueing the callback is fine: both happen on the main thread, so the
        // callback cannot run before control returns to the main loop.
        g_object_set_data(G_OBJECT(window), "orvik-resizable", GINT_TO_POINTER(spec.resizable ? 1 : 0));
    } else {
        gtk_window_set_resizable(window, spec.resizable);
    }
    gtk_window_set_deletable(window, spec.closable);
    if (spec.minWidth || spec.minHeight || spec.maxWidth || spec.maxHeight) {
        GdkGeometry geometry{};
        int hints = 0;
        if (spec.minWidth || spec.minHeight) {
            // A side left unset gets the extreme int, so that it sets no limit of its own: with
            // only minWidth 400, min_height is the lowest int.
            geometry.min_width = logical_hint(spec.minWidth, std::numeric_limits<int>::min());
            geometry.min_height = logical_hint(spec.minHeight, std::numeric_limits<int>::min());
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (spec.maxWidth || spec.maxHeight) {
            geometry.max_width = logical_hint(spec.maxWidth, std::numeric_limits<int>::max());
            geometry.max_height = logical_hint(spec.maxHeight, std::numeric_limits<int>::max());
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
    // A computed position wins over the spec's. Either source needs both coordinates; a lone x or
    // y is ignored and the window manager places the window.
    if (placement && placement->x && placement->y) {
        gtk_window_move(window, logical_hint(placement->x, 0), logical_hint(placement->y, 0));
    } else if (spec.x && spec.y) {
        gtk_window_move(window, logical_hint(spec.x, 0), logical_hint(spec.y, 0));
    }
    if (spec.transparent) {
        // The visual has to be chosen before the window is realized, so this must stay ahead of
        // the show call below. Without an RGBA visual the window keeps its default one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, visual);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    host->content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host->content));
    // The menu bar goes in before the web view, so it is there from the first frame.
    install_menu_on_new_window(core_.menus, *host);
    gtk_window_set_title(window, spec.title.c_str());
    if (spec.fullscreen) {
        gtk_window_fullscreen(window);
        // Recorded by hand, because the window event handlers are connected only further down.
        host->fullscreen = true;
    }
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_keep_above(window, spec.alwaysOnTop);
    if (spec.visibleOnAllWorkspaces) {
        gtk_window_stick(window);
    }
    // Before the web view exists, so that its first frame already has the right scheme.
    host->theme = read_desktop_theme();
    if (spec.visible) {
        gtk_widget_show_all(widget);
    } else {
        gtk_widget_hide(widget);
    }
    host->scale_factor = gtk_widget_get_scale_factor(widget);
    connect_window_events(*host);
    gtk_window_set_icon(window, pixbuf_from(icon).get());
    gtk_window_set_skip_taskbar_hint(window, spec.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, spec.skipTaskbar);

    gtk_widget_queue_draw(widget);

    // Taken before the move empties `host`. The window is registered before its web view is made,
    // so lookups by label already find it during create_webview.
    HostWindow* raw = host.get();
    windows_.emplace(spec.label, std::move(host));
    if (auto made = create_webview(*raw, spec, address, setup); !made) {
        // Frees the HostWindow, so `raw` dangles from here on, and makes the label available for
        // another attempt. Handlers carrying this Desktop are disconnected before the native
        // window is destroyed, so they do not run for a window that is already unregistered.
        windows_.erase(spec.label);
        g_signal_handlers_disconnect_by_data(widget, this);
        gtk_widget_destroy(widget);
        return std::unexpected(made.error());
    }
    return raw;
}

// Leaves windows_ alone: the destroy handler does the unregistering, so the reference may be dead
// once this returns. A null native pointer makes the call do nothing.
void Desktop::release_window(HostWindow& window) {
    if (window.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(window.window));
    }
}

// Removes every trace of a destroyed native window; an unknown one has no effect. The entry goes
// before the core is told, so anything reacting to the reports no longer finds the window by
// label.
void Desktop::forget_window(GtkWindow* native) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second->window != native) {
            continue;
        }
        // Needs the HostWindow, so it comes before the erase.
        release_window_menus(*it->second);
        it->second->window = nullptr;
        // A copy, since the label is freed with the entry and is still needed for the reports.
        const std::string label = it->second->label;
        {
            // Held only while the users are removed, not during the calls into the core below.
            std::lock_guard lock(contexts_mutex_);
            for (const auto& webview : it->second->webviews) {
                for (auto& [_, context] : contexts_) {
                    context->users.erase(webview->label);
                }
            }
        }
        // Copied for the same reason: the web views go with the entry, but their page loads are
        // ended after it.
        std::vector<std::string> webview_labels;
        for (const auto& webview : it->second->webviews) {
            webview_labels.push_back(webview->label);
        }
        windows_.erase(it);
        core_.webviews.remove_window(label);
        for (const auto& webview : webview_labels) {
            core_.end_page_loads(webview, true);
        }
        core_.window_events.report_destroyed(label);
        // Comes last, once the core has heard about this window, and only when no other window
        // remains.
        if (windows_.empty() && on_last_window_gone) {
            on_last_window_gone();
        }
        return;
    }
}

}  // namespace orvik::host
