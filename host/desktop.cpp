#include "host/desktop.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <gdk/gdkwayland.h>
#include <libsoup/soup.h>

#include "api/event/event_bus.hpp"
#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "bridge/script_message.hpp"
#include "host/downloads.hpp"
#include "host/file_drop.hpp"
#include "host/mouse_buttons.hpp"
#include "host/native_menus.hpp"
#include "host/navigation.hpp"
#include "host/offline_watch.hpp"
#include "model/data_directory.hpp"
#include "model/main_thread.hpp"
#include "model/placement.hpp"

namespace orvik::host {
namespace {

Desktop* g_desktop = nullptr;

struct SchemeBinding {
    Desktop* desktop;
    SchemeHandler handler;
};

bool visible_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    auto* body = new std::string(std::move(response.body));
    const auto size = static_cast<gint64>(body->size());
    glib::Bytes bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = glib::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0 && visible_ascii(value)) {
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
    glib::Error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Reads at most `limit` bytes of a request body; stops as soon as there is more.
std::expected<std::string, BodyError> read_body(GInputStream* stream, std::size_t limit) {
    std::string body;
    if (stream == nullptr) {
        return body;
    }
    char chunk[64 * 1024];
    while (true) {
        glib::Error error;
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, glib::out(error));
        if (n < 0) {
            return std::unexpected(BodyError::Unreadable);
        }
        if (n == 0) {
            return body;
        }
        if (body.size() + static_cast<std::size_t>(n) > limit) {
            return std::unexpected(BodyError::TooLarge);
        }
        body.append(chunk, static_cast<std::size_t>(n));
    }
}

// A reference that may be let go on any thread but is released on the main thread, where
// the engine's objects live.
template <typename T>
std::shared_ptr<T> share_released_on_main(glib::Object<T> object) {
    return std::shared_ptr<T>(object.release(), [](T* raw) { post_to_main([raw] { glib::adopt(raw); }); });
}

// What the engine leaves unfinished keeps the request, and with it the whole request
// body, for as long as the page lives; so every request is finished exactly once. The
// handler's answer finishes it; a handler that lets go of its responder without
// answering (a call it will not answer, such as one without the invoke key) gets the
// request failed here, with a text that tells the page nothing.
class PendingSchemeRequest {
public:
    explicit PendingSchemeRequest(WebKitURISchemeRequest* request) : request_(glib::ref(request)) {}
    PendingSchemeRequest(const PendingSchemeRequest&) = delete;
    PendingSchemeRequest& operator=(const PendingSchemeRequest&) = delete;
    ~PendingSchemeRequest() {
        if (!finished_) {
            fail_scheme_request(request_.get(), "The request was not answered.");
        }
    }
    void finish(SchemeResponse response) {
        finished_ = true;
        finish_scheme_request(request_.get(), std::move(response));
    }

private:
    glib::Object<WebKitURISchemeRequest> request_;
    bool finished_ = false;
};

// The crossing from WebKit to a scheme handler: request in, a responder that can be
// called once from any thread, completion back on the main thread.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr) {
        fail_scheme_request(request, "Could not get uri.");
        return;
    }
    SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method != nullptr ? method : "GET";
    req.uri = uri;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<HeaderPairs*>(out)->emplace_back(name, value);
            },
            &req.headers);
    }
    // The body is read only if the handler asks for it, and only as far as it allows.
    // The stream is ours to release (its getter hands over a reference).
    if (auto stream = glib::adopt(webkit_uri_scheme_request_get_http_body(request))) {
        auto held_stream = share_released_on_main(std::move(stream));
        req.read_body = [held_stream](std::size_t limit) { return read_body(held_stream.get(), limit); };
    }
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
        if (HostWebView* webview = binding->desktop->find_webview(view)) {
            req.webview_label = webview->label;
        }
    }
    // The last holder may be a worker thread; the request is still finished and released
    // on the main thread.
    std::shared_ptr<PendingSchemeRequest> pending(new PendingSchemeRequest(request),
                                                  [](PendingSchemeRequest* p) { post_to_main([p] { delete p; }); });
    SchemeResponder responder([pending](SchemeResponse response) {
        post_to_main([pending, response = std::move(response)]() mutable { pending->finish(std::move(response)); });
    });
    binding->handler(std::move(req), std::move(responder));
}

struct MessageTarget {
    Desktop* desktop;
    ScriptMessageHandler handler;
    std::size_t max_size;  // texts longer than this (in the page's units) are not copied
};

void delete_message_target(gpointer data, GClosure* /*closure*/) {
    delete static_cast<MessageTarget*>(data);
}

// Messages come from the bridge's own world as one text (see bridge/script_message.hpp).
void on_ipc_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "orvik-webview-label"));
    HostWebView* sender = label != nullptr ? target->desktop->find_webview(std::string_view(label)) : nullptr;
    if (sender == nullptr || !target->handler) {
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string posted;
    if (jsc_value_is_string(value)) {
        // As bytes, not as a C string: a text with a NUL in it arrives whole.
        if (glib::Bytes bytes{jsc_value_to_string_as_bytes(value)}) {
            gsize size = 0;
            const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            posted.assign(text != nullptr ? text : "", size);
        }
    }
    target->handler(read_script_message(std::move(posted), sender->label, sender->committed_uri, target->max_size));
}

GdkPixbuf* icon_pixbuf(const app::Image& image) {
    auto* copy = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
    return gdk_pixbuf_new_from_data(
        copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4), [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

std::expected<void, std::string> check_icon(const app::Image& image) {
    const auto bytes = image.rgba.size();
    if (bytes % 4 != 0) {
        return std::unexpected(
            fmt::format("The length of the `rgba` argument ({}) isn't divisible by 4, making it "
                        "impossible to interpret as 32bpp RGBA pixels.",
                        bytes));
    }
    const auto pixels = bytes / 4;
    const auto expected = static_cast<std::uint64_t>(image.width) * image.height;
    if (pixels != expected) {
        return std::unexpected(
            fmt::format("The specified dimensions ({}x{}) don't match the number of pixels supplied by the `rgba` "
                        "argument ({}). For those dimensions, the expected pixel count is {}.",
                        image.width, image.height, pixels, expected));
    }
    return {};
}

// A custom proxy for the context: "http://" or "socks5://" with host and port.
void apply_proxy(WebKitWebsiteDataManager* manager, const std::optional<std::string>& proxy_url) {
    if (!proxy_url) return;
    auto uri = glib::adopt(g_uri_parse(proxy_url->c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || g_uri_get_host(uri.get()) == nullptr) {
        log::warning("ignoring unparsable proxy URL {}", *proxy_url);
        return;
    }
    const bool socks = g_strcmp0(g_uri_get_scheme(uri.get()), "socks5") == 0;
    const int port = g_uri_get_port(uri.get());
    const std::string address = fmt::format("{}://{}:{}", socks ? "socks5" : "http", g_uri_get_host(uri.get()),
                                            port > 0 ? port : (socks ? 1080 : 80));
    std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)> settings(
        webkit_network_proxy_settings_new(address.c_str(), nullptr), &webkit_network_proxy_settings_free);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

std::optional<Placement> placement_for(const app::WindowSpec& spec) {
    if (!spec.center && !spec.preventOverflow) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    std::vector<MonitorInfo> monitors;
    std::optional<std::size_t> primary;
    GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        const int s = gdk_monitor_get_scale_factor(m);
        GdkRectangle g{};
        GdkRectangle w{};
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &w);
        auto physical = [s](const GdkRectangle& r) {
            return Rect{std::int64_t{r.x} * s, std::int64_t{r.y} * s, std::int64_t{r.width} * s,
                        std::int64_t{r.height} * s};
        };
        monitors.push_back({physical(g), physical(w), s});
        if (m == primary_monitor) primary = monitors.size() - 1;
    }
    return place_window(spec, monitors, primary);
}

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
    automation_requested_ = automation != nullptr && std::strcmp(automation, "true") == 0;
    g_desktop = this;
}

Desktop::~Desktop() {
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

void Desktop::evaluate_script(std::string label, std::string script) {
    post_to_main([label = std::move(label), script = std::move(script)] {
        Desktop* desktop = instance();
        if (desktop == nullptr) {
            return;
        }
        if (HostWebView* webview = desktop->find_webview(label)) {
            desktop->evaluate_now(*webview, script);
        }
    });
}

void Desktop::evaluate_now(HostWebView& webview, const std::string& script) {
    if (webview.pending_scripts) {
        webview.pending_scripts->push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(webview.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::expected<HostWindow*, std::string> Desktop::create_window(const app::WindowSpec& spec, const std::string& address,
                                                               WebViewSetup setup) {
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
        if (auto directory = data_directory_for(core_.manifest, spec); !directory) {
            return std::unexpected(directory.error());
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
    if (placement && placement->width && placement->height) {
        gtk_window_resize(window, logical_hint(static_cast<double>(*placement->width) / placement->scale, 800),
                          logical_hint(static_cast<double>(*placement->height) / placement->scale, 600));
    } else {
        gtk_window_resize(window, logical_hint(spec.width, 800), logical_hint(spec.height, 600));
    }
    if (spec.maximized) {
        g_idle_add_full(
            100,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<GtkWindow*>(data);
                gtk_window_maximize(w);
                gtk_window_set_resizable(w, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "orvik-resizable")));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(window), g_object_unref);
        g_object_set_data(G_OBJECT(window), "orvik-resizable", GINT_TO_POINTER(spec.resizable ? 1 : 0));
    } else {
        gtk_window_set_resizable(window, spec.resizable);
    }
    gtk_window_set_deletable(window, spec.closable);
    if (spec.minWidth || spec.minHeight || spec.maxWidth || spec.maxHeight) {
        GdkGeometry geometry{};
        int hints = 0;
        if (spec.minWidth || spec.minHeight) {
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
    if (placement && placement->x && placement->y) {
        gtk_window_move(window, logical_hint(placement->x, 0), logical_hint(placement->y, 0));
    } else if (spec.x && spec.y) {
        gtk_window_move(window, logical_hint(spec.x, 0), logical_hint(spec.y, 0));
    }
    if (spec.transparent) {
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
    gtk_window_set_icon(window, glib::adopt(icon_pixbuf(icon)).get());
    gtk_window_set_skip_taskbar_hint(window, spec.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, spec.skipTaskbar);

    gtk_widget_queue_draw(widget);

    HostWindow* raw = host.get();
    windows_.emplace(spec.label, std::move(host));
    if (auto made = create_webview(*raw, spec, address, setup); !made) {
        windows_.erase(spec.label);
        g_signal_handlers_disconnect_by_data(widget, this);
        gtk_widget_destroy(widget);
        return std::unexpected(made.error());
    }
    return raw;
}

std::expected<WebDataContext*, std::string> Desktop::data_context_for(const app::WindowSpec& spec,
                                                                      const std::string& label) {
    std::lock_guard lock(contexts_mutex_);
    auto make_context = [this](WebKitWebsiteDataManager* manager) {
        auto context = std::make_unique<WebDataContext>();
        context->context = webkit_web_context_new_with_website_data_manager(manager);
        // Downloads belong to the context: whichever of its web views starts one.
        connect_downloads(context->context, core_);
        // Scroll bars keep WebKit's own look; the context would otherwise draw them in the
        // system's appearance. (Deprecated in the API, still honoured.)
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_set_use_system_appearance_for_scrollbars(context->context, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (extras_.configure_web_context) {
            extras_.configure_web_context(context->context);
        }
        return context;
    };
    if (spec.incognito) {
        auto manager = glib::adopt(webkit_website_data_manager_new_ephemeral());
        auto context = make_context(manager.get());
        context->users.insert(label);
        ephemeral_contexts_.push_back(std::move(context));
        return ephemeral_contexts_.back().get();
    }
    auto directory = data_directory_for(core_.manifest, spec);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    const std::string key = directory->value_or("");
    auto it = contexts_.find(key);
    if (it == contexts_.end()) {
        auto manager = glib::adopt(
            directory->has_value()
                ? WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                           key.c_str(), "base-cache-directory", key.c_str(), nullptr))
                : WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, nullptr)));
        auto context = make_context(manager.get());
        if (directory->has_value()) {
            const std::string cookies = key + "/cookies";
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                         cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
        }
        apply_proxy(manager.get(), spec.proxyUrl);
        if (automation_requested_ && contexts_.empty()) {
            context->automation = true;
            webkit_web_context_set_automation_allowed(context->context, TRUE);
            g_signal_connect(context->context, "automation-started", G_CALLBACK(on_automation_started), this);
        }
        it = contexts_.emplace(key, std::move(context)).first;
    }
    it->second->users.insert(label);
    return it->second.get();
}

WebKitWebView* Desktop::on_automation_create_web_view(WebKitAutomationSession* /*session*/, gpointer self) {
    HostWebView* main = static_cast<Desktop*>(self)->find_webview(std::string_view("main"));
    return main != nullptr ? main->view : nullptr;
}

void Desktop::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer self) {
    const auto& m = static_cast<Desktop*>(self)->core().manifest;
    std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(
        webkit_application_info_new(), &webkit_application_info_unref);
    webkit_application_info_set_name(info.get(), m.appName.c_str());
    webkit_application_info_set_version(info.get(), m.appVersion.major, m.appVersion.minor, m.appVersion.patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

void Desktop::register_schemes(WebDataContext& context, WebViewSetup& setup) {
    for (auto& [name, handler] : setup.schemes) {
        if (context.schemes.contains(name)) {
            continue;  // a context takes a scheme once; the first handler keeps it
        }
        auto* binding = new SchemeBinding{this, std::move(handler)};
        webkit_web_context_register_uri_scheme(context.context, name.c_str(), on_scheme_request, binding,
                                               [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
        // Pages fetch these schemes from https origins: without the secure mark WebKit
        // blocks them as mixed content, and without CORS it refuses cross-origin fetches.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.context);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
        context.schemes.insert(name);
    }
}

std::expected<void, std::string> Desktop::create_webview(HostWindow& window, const app::WindowSpec& spec,
                                                         const std::string& address, WebViewSetup& setup) {
    auto context = data_context_for(spec, spec.label);
    if (!context) {
        return std::unexpected(context.error());
    }
    // The view takes references of its own to both.
    auto content = glib::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* manager = content.get();
    auto policies = glib::adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    // A new web view is a floating widget; packing it into the window below sinks it.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", (*context)->context, "user-content-manager", manager, "website-policies",
        policies.get(), "is-controlled-by-automation", (*context)->automation ? TRUE : FALSE, nullptr));

    auto webview = std::make_unique<HostWebView>();
    webview->label = spec.label;
    webview->window_label = window.label;
    webview->view = view;

    if (spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (spec.backgroundColor) {
        const auto& c = *spec.backgroundColor;
        GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        webkit_web_view_set_background_color(view, &colour);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (spec.userAgent) {
        webkit_settings_set_user_agent(settings, spec.userAgent->c_str());
    }
    if (spec.javascriptDisabled) {
        webkit_settings_set_enable_javascript(settings, FALSE);
    }
    if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view)) {
        webkit_input_method_context_set_enable_preedit(im, FALSE);
    }

    g_signal_connect(view, "close", G_CALLBACK(on_webview_close), this);
    connect_history_buttons(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    watch_load_failures(view, core_.manifest.appName, core_.manifest.webOrigin);
    connect_navigation_policy(view, core_);

    auto* message_target = new MessageTarget{this, std::move(setup.ipc_message), setup.max_message_size};
    g_object_set_data_full(G_OBJECT(manager), "orvik-webview-label", g_strdup(spec.label.c_str()), g_free);
    g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(on_ipc_message), message_target,
                          delete_message_target, G_CONNECT_DEFAULT);
    // Only in the bridge's world: neither page scripts nor frames can post to it.
    const std::string world(kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "ipc", world.c_str());
    if (spec.dragDropEnabled) {
        connect_file_drop(view, window.label, core_.window_events);
    }

    register_schemes(**context, setup);

    for (const auto& user_script : setup.scripts) {
        const auto frames =
            user_script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
            user_script.world.empty()
                ? webkit_user_script_new(user_script.source.c_str(), frames,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                : webkit_user_script_new_for_world(user_script.source.c_str(), frames,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   user_script.world.c_str(), nullptr, nullptr),
            &webkit_user_script_unref);
        webkit_user_content_manager_add_script(manager, script.get());
    }

    gtk_box_pack_start(window.content, GTK_WIDGET(view), TRUE, TRUE, 0);
    window.webviews.push_back(std::move(webview));
    core_.webviews.add(spec.label, window.label);

    webkit_web_view_load_uri(view, address.c_str());
    if (spec.visible) {
        gtk_widget_show(GTK_WIDGET(view));
    }
    if (spec.focus) {
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    connect_border_resize(GTK_WIDGET(view));
    return {};
}

void Desktop::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    auto* desktop = static_cast<Desktop*>(self);
    HostWebView* webview = desktop->find_webview(view);
    if (webview == nullptr) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    webview->committed_uri = uri != nullptr ? uri : "";
    // A new document: what earlier page loads of this view left behind ends here. Its
    // calls reach the shell only after this commit, so nothing of the new page is lost.
    if (desktop->core_.events) {
        desktop->core_.events->end_page_loads(webview->label, false);
    }
    if (webview->pending_scripts) {
        auto queued = std::move(*webview->pending_scripts);
        webview->pending_scripts.reset();
        for (const auto& script : queued) {
            desktop->evaluate_now(*webview, script);
        }
    }
}

void Desktop::on_webview_close(WebKitWebView* view, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    for (auto& [_, window] : desktop->windows_) {
        auto& views = window->webviews;
        for (auto it = views.begin(); it != views.end(); ++it) {
            if ((*it)->view != view) {
                continue;
            }
            // A WebDriver session ends by closing its browsing context; under automation
            // that closes the window, as a test client expects. A page's own
            // window.close() removes only its web view.
            const bool automated = webkit_web_view_is_controlled_by_automation(view) != FALSE;
            HostWindow* owner = window.get();
            desktop->core_.webviews.remove((*it)->label);
            if (desktop->core_.events) {
                desktop->core_.events->end_page_loads((*it)->label, true);
            }
            views.erase(it);
            gtk_widget_destroy(GTK_WIDGET(view));
            if (automated) {
                desktop->release_window(*owner);
            }
            return;
        }
    }
}

void Desktop::release_window(HostWindow& window) {
    if (window.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(window.window));
    }
}

void Desktop::forget_window(GtkWindow* native) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second->window != native) {
            continue;
        }
        release_window_menus(*it->second);
        it->second->window = nullptr;
        const std::string label = it->second->label;
        {
            std::lock_guard lock(contexts_mutex_);
            for (const auto& webview : it->second->webviews) {
                for (auto& [_, context] : contexts_) {
                    context->users.erase(webview->label);
                }
            }
        }
        std::vector<std::string> webview_labels;
        for (const auto& webview : it->second->webviews) {
            webview_labels.push_back(webview->label);
        }
        windows_.erase(it);
        core_.webviews.remove_window(label);
        if (core_.events) {
            for (const auto& webview : webview_labels) {
                core_.events->end_page_loads(webview, true);
            }
        }
        core_.window_events.report_destroyed(label);
        if (windows_.empty() && on_last_window_gone) {
            on_last_window_gone();
        }
        return;
    }
}

}  // namespace orvik::host
