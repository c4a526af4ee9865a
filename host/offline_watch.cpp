#include "host/offline_watch.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "model/offline_page.hpp"

namespace orvik::host {
namespace {

static_assert(WEBKIT_NETWORK_ERROR_CANCELLED == model::offline::kWebKitNetworkCancelled);

constexpr const char* kWatchKey = "orvik-offline-watch";
constexpr guint kProbeTimeoutSeconds = 10;

struct Watch {
    WebKitWebView* view = nullptr;  // the watch is the view's data: it never outlives it
    std::string app_name;
    std::optional<std::string> web_origin;  // the only origin whose failures get the page
    std::string address;                    // the page that could not be loaded
    model::offline::Reason reason = model::offline::Reason::Other;
    unsigned failures = 0;           // failed attempts in a row for `address`
    bool showing = false;            // the offline page is what the view shows
    bool expect_own_commit = false;  // the next commit is the offline page's own
    // A page of the application finished loading since the last crash of its web process:
    // the next crash reloads it once by itself. A crash before that (at start-up, or of the
    // reload itself) shows the page and leaves Retry to the user, so a page that always
    // crashes cannot make the window reload for ever.
    bool reload_after_crash = false;
    // The load of an application address waiting for its server's first answer: given
    // up (stopped) when this timer fires, and the page shown as timed out.
    guint stall_timer = 0;
    std::chrono::seconds stall_limit{0};
    bool gave_up = false;
    // A cancelled load of the application's address is looked at once the engine is done
    // with it: nothing loading then means nothing will show but the engine's bare text.
    guint cancel_check = 0;
    std::string cancelled_address;
    std::function<void()> on_process_gone;
    std::function<bool(const std::string&, GTlsCertificate*)> renew_trust;
    // The certificate trust was set again since the last page arrived: a second failure
    // is a real one.
    bool trust_renewed = false;
    guint timer = 0;
    glib::Object<GCancellable> probe;
    GNetworkMonitor* monitor = nullptr;
    gulong monitor_handler = 0;

    ~Watch() {
        stop_trying();
        stop_stall_timer();
        if (cancel_check != 0) g_source_remove(cancel_check);
        if (monitor_handler != 0) g_signal_handler_disconnect(monitor, monitor_handler);
    }

    void stop_stall_timer() {
        if (stall_timer != 0) {
            g_source_remove(stall_timer);
            stall_timer = 0;
        }
    }

    void stop_trying() {
        if (timer != 0) {
            g_source_remove(timer);
            timer = 0;
        }
        if (probe) {
            g_cancellable_cancel(probe.get());
            probe.reset();
        }
    }
};

model::offline::Domain domain_of(const GError* error) {
    if (error->domain == G_IO_ERROR) return model::offline::Domain::Io;
    if (error->domain == G_RESOLVER_ERROR) return model::offline::Domain::Resolver;
    if (error->domain == G_TLS_ERROR) return model::offline::Domain::Tls;
    if (error->domain == WEBKIT_NETWORK_ERROR) return model::offline::Domain::WebKitNetwork;
    if (error->domain == WEBKIT_POLICY_ERROR) return model::offline::Domain::WebKitPolicy;
    return model::offline::Domain::Other;
}

void reload(Watch& watch) {
    watch.stop_trying();
    log::debug("offline page: trying {} again", watch.address);
    webkit_web_view_reload(watch.view);
}

void schedule_probe(Watch& watch);

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
    glib::Error error;
    // Transfer full, like the error.
    auto connection =
        glib::adopt(g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, glib::out(error)));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the watch stopped trying, or is gone: leave it alone
    }
    auto* watch = static_cast<Watch*>(data);
    watch->probe.reset();
    if (connection) {
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        reload(*watch);
        return;
    }
    log::debug("offline page: {} still unreachable: {}", watch->address, error ? error->message : "no reason given");
    ++watch->failures;
    schedule_probe(*watch);
}

// Whether the server answers at all, without loading (and flashing) the page: a plain
// connection to its host and port. When it answers, the page is loaded for real.
void probe_now(Watch& watch) {
    watch.stop_trying();
    watch.probe = glib::adopt(g_cancellable_new());
    // The pending connection keeps the client for as long as it needs it.
    auto client = glib::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), kProbeTimeoutSeconds);
    g_socket_client_connect_to_uri_async(client.get(), watch.address.c_str(), 443, watch.probe.get(), on_probe_done,
                                         &watch);
}

void schedule_probe(Watch& watch) {
    if (!watch.showing || watch.reason == model::offline::Reason::Tls ||
        watch.reason == model::offline::Reason::Crashed) {
        return;  // a certificate problem does not go away by waiting; Retry is there
    }
    const auto delay = model::offline::retry_delay(watch.failures);
    watch.timer = g_timeout_add_seconds(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            w->timer = 0;
            probe_now(*w);
            return G_SOURCE_REMOVE;
        },
        &watch);
}

void show_page(Watch& watch, model::offline::Reason reason, const char* address, std::string_view detail) {
    watch.stop_trying();
    const std::string uri = address != nullptr ? address : "";
    watch.failures = watch.showing && watch.address == uri ? watch.failures + 1 : 1;
    watch.address = uri;
    watch.reason = reason;
    watch.showing = true;
    watch.expect_own_commit = true;
    log::debug("offline page for {} (attempt {}): {}", uri, watch.failures, detail);
    const std::string html = model::offline::build_page(reason, watch.app_name, uri, detail);
    // The page stands in for the address: it is shown under that address, so that a reload
    // (Retry, the Navigate menu's Reload, the background retry) loads the address again.
    webkit_web_view_load_alternate_html(watch.view, html.c_str(), uri.c_str(), uri.c_str());
    schedule_probe(watch);
}

bool is_cancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The server accepted the connection (or never finished the secure handshake) and has
// not started answering: the load is given up, and the failure that follows shows the page.
gboolean on_stalled(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->stall_timer = 0;
    watch->gave_up = true;
    log::debug("no answer for {} within {} s: giving the load up", watch->address, watch->stall_limit.count());
    webkit_web_view_stop_loading(watch->view);
    return G_SOURCE_REMOVE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->stop_stall_timer();
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
        return FALSE;  // the page was already showing: keep what arrived
    }
    if (!model::offline::is_own_address(uri != nullptr ? uri : "", watch->web_origin)) {
        return FALSE;
    }
    if (std::exchange(watch->gave_up, false)) {
        show_page(*watch, model::offline::Reason::TimedOut, uri,
                  fmt::format("no answer from the server within {} seconds", watch->stall_limit.count()));
        return TRUE;
    }
    if (is_cancellation(error)) {
        // A new navigation cancels the one before it, and then loads: nothing to say. A
        // cancellation that leaves nothing loading (the network stack gave up) would leave
        // the engine's bare message, so the page stands in for it.
        watch->cancelled_address = uri;
        if (watch->cancel_check == 0) {
            watch->cancel_check = g_idle_add(
                [](gpointer self) -> gboolean {
                    auto* w = static_cast<Watch*>(self);
                    w->cancel_check = 0;
                    if (webkit_web_view_is_loading(w->view) == FALSE && !w->showing) {
                        show_page(*w, model::offline::Reason::TimedOut, w->cancelled_address.c_str(),
                                  "no answer from the server: the connection was given up");
                    }
                    return G_SOURCE_REMOVE;
                },
                watch);
        }
        (void)view;
        return TRUE;
    }
    const bool online = g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
    const auto reason = model::offline::classify({domain_of(error), error->code}, online);
    if (!reason) {
        return FALSE;
    }
    show_page(*watch, *reason, uri, error->message);
    return TRUE;
}

gboolean on_tls_failed(WebKitWebView* /*view*/, const char* uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags errors, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (!model::offline::is_own_address(uri != nullptr ? uri : "", watch->web_origin)) {
        return FALSE;  // the engine's own error; it does not load either
    }
    if (watch->renew_trust && !watch->trust_renewed && watch->renew_trust(uri, certificate)) {
        watch->trust_renewed = true;
        watch->stop_trying();
        watch->address = uri;
        log::debug("certificate trust for {} set again; loading it once more", uri);
        // Not from inside the engine's own notice.
        watch->timer = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* w = static_cast<Watch*>(self);
                w->timer = 0;
                webkit_web_view_load_uri(w->view, w->address.c_str());
                return G_SOURCE_REMOVE;
            },
            watch);
        return TRUE;
    }
    show_page(*watch, model::offline::Reason::Tls, uri, model::offline::tls_problems(static_cast<unsigned>(errors)));
    return TRUE;  // never load anyway
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        watch->stop_stall_timer();
        watch->gave_up = false;
        const char* uri = webkit_web_view_get_uri(view);
        // The page's own load answers at once; only the application's server can stall.
        if (!watch->expect_own_commit && uri != nullptr && model::offline::is_own_address(uri, watch->web_origin)) {
            watch->address = uri;
            watch->stall_limit = model::offline::stall_timeout(watch->showing ? watch->failures : 0);
            watch->stall_timer =
                g_timeout_add_seconds(static_cast<guint>(watch->stall_limit.count()), on_stalled, watch);
        }
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        watch->stop_stall_timer();
    }
    if (event == WEBKIT_LOAD_FINISHED && !watch->showing) {
        const char* uri = webkit_web_view_get_uri(view);
        log::debug("page load finished: {}", uri != nullptr ? uri : "");
        watch->reload_after_crash = true;
    }
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    if (watch->expect_own_commit) {
        watch->expect_own_commit = false;
        log::debug("the page standing in for {} is shown", watch->address);
        return;
    }
    // A real page arrived: nothing to retry any more.
    watch->stop_trying();
    watch->showing = false;
    watch->failures = 0;
    watch->trust_renewed = false;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it used more memory than allowed";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "it was ended";
}

// The view keeps its last frame and nothing runs behind it any more: whatever the dead
// page held (its listeners, the close request among them) is let go at once, and the view
// either loads the application again or says what happened.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    const char* address = webkit_web_view_get_uri(view);
    const std::string uri = address != nullptr ? address : "";
    log::warning("the web process of {} ended: {}", uri, termination_text(reason));
    if (watch->on_process_gone) {
        watch->on_process_gone();
    }
    if (watch->reload_after_crash && !watch->showing) {
        watch->reload_after_crash = false;
        log::debug("reloading {} after its web process ended", uri);
        watch->stop_trying();
        // Not from inside the engine's own notice.
        watch->timer = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* w = static_cast<Watch*>(self);
                w->timer = 0;
                webkit_web_view_reload(w->view);
                return G_SOURCE_REMOVE;
            },
            watch);
        return;
    }
    log::debug("showing the crash page for {}", uri);
    show_page(*watch, model::offline::Reason::Crashed, uri.c_str(), termination_text(reason));
}

void on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (available != FALSE && watch->showing && !watch->probe) {
        probe_now(*watch);
    }
}

}  // namespace

void watch_load_failures(WebKitWebView* view, std::string app_name, std::optional<std::string> web_origin,
                         std::function<void()> on_web_process_gone,
                         std::function<bool(const std::string& uri, GTlsCertificate* certificate)> renew_trust) {
    auto* watch = new Watch;
    watch->renew_trust = std::move(renew_trust);
    watch->on_process_gone = std::move(on_web_process_gone);
    watch->view = view;
    watch->app_name = std::move(app_name);
    watch->web_origin = std::move(web_origin);
    watch->monitor = g_network_monitor_get_default();
    watch->monitor_handler = g_signal_connect(watch->monitor, "network-changed", G_CALLBACK(on_network_changed), watch);
    g_object_set_data_full(G_OBJECT(view), kWatchKey, watch, [](gpointer p) { delete static_cast<Watch*>(p); });
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), watch);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), watch);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);
}

}  // namespace orvik::host
