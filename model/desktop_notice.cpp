/*
 * Sends notices to the user through the session bus's notification service, either asynchronously
 * or blocking. The asynchronous path passes one heap-allocated Notice as callback data through the
 * bus lookup and then the Notify call, with a single owner at each step. The blocking path makes
 * the same call with GDBus's synchronous functions. Both log the text as a warning first, so a
 * failed delivery adds only a debug line.
 */
#include "model/desktop_notice.hpp"

#include <gio/gio.h>

#include <memory>

#include "app/glib_ptr.hpp"
#include "app/log.hpp"

namespace orvik::model {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long the desktop shows it, in milliseconds: -1 leaves it to the desktop.
constexpr gint32 kDesktopChoosesTimeout = -1;

struct Notice {
    std::string summary;
    std::string body;
};

// Returns a floating variant with its own copies of the strings, so the notice may be freed
// afterwards. The 0 asks for a new notification instead of replacing one, and the two null
// pointers give empty action and hint arrays.
GVariant* notify_arguments(const Notice& notice) {
    return g_variant_new("(susssasa{sv}i)", "Mirevault Orvik", 0U, "dialog-warning", notice.summary.c_str(),
                         notice.body.c_str(), nullptr, nullptr, kDesktopChoosesTimeout);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the notice released by on_bus, so every return frees it.
    std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
    glib::Error error;
    auto reply = glib::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
    if (!reply) {
        log::debug("no desktop notification for \"{}\": {}", notice->body, error ? error->message : "");
    }
}

void on_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
    glib::Error error;
    auto bus = glib::adopt(g_bus_get_finish(result, glib::out(error)));
    if (!bus) {
        log::debug("no desktop notification for \"{}\": {}", notice->body, error ? error->message : "");
        return;
    }
    // Made before the call: its arguments may be evaluated in any order, the notice's
    // release among them.
    GVariant* arguments = notify_arguments(*notice);
    // The pending call keeps its own reference to the connection, so dropping `bus` on return is
    // fine.
    g_dbus_connection_call(bus.get(), kService, kPath, kService, "Notify", arguments, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, notice.release());
}

}  // namespace

void notify_desktop(const std::string& summary, const std::string& body) {
    log::warning("{}: {}", summary, body);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Notice{summary, body});
}

void notify_desktop_before_exit(const std::string& summary, const std::string& body) {
    constexpr int kTimeoutMs = 2000;
    log::warning("{}: {}", summary, body);
    glib::Error error;
    auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) {
        log::debug("no desktop notification for \"{}\": {}", body, error ? error->message : "");
        return;
    }
    // The arguments are floating: the call sinks them.
    auto reply = glib::adopt(g_dbus_connection_call_sync(
        bus.get(), kService, kPath, kService, "Notify", notify_arguments(Notice{summary, body}), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, glib::out(error)));
    // Null also covers a timeout.
    if (!reply) {
        log::debug("no desktop notification for \"{}\": {}", body, error ? error->message : "");
    }
}

}  // namespace orvik::model
