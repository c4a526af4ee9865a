// A stand-in for the desktop's notification service on a test's private session bus. It
// owns "org.freedesktop.Notifications", shows nothing, and reports what it was asked.
//
//   orvik-fake-notifications
//
// Standard output reports "ready" once the name is owned, then one line for each
// notification: "notify <summary>\t<body>\t<id>". Standard input takes one command per
// line: "click <id>" emits ActionInvoked(<id>, "default") and NotificationClosed, as a
// notification server does when the user clicks a notification. It exits at the end of
// its input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "app/glib_ptr.hpp"

namespace {

namespace glib = orvik::glib;

// The first interface in this XML is the one main registers. GDBus checks each incoming call
// against it before on_method_call runs, so the handler can read arguments by fixed position and
// type. A change to a signature here needs the matching change in the handler's format strings.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Shared by the D-Bus handler and the standard-input handler through their user-data pointers.
// Both run on the main loop's thread, so nothing here is locked. It lives on main's stack and must
// outlast the loop.
struct Server {
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    // Raised before use, so the first id is 1. Zero is never issued from here, because a
    // replaces_id of 0 means "a new notification".
    guint32 last_id = 0;
};

// The flush matters when standard output is a pipe: the line would otherwise sit in the buffer
// while the test waits for it.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Each branch must finish the invocation exactly once, since the return functions take it over.
// Without an answer the caller would wait until its own timeout.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* server = static_cast<Server*>(data);
    if (std::strcmp(method, "GetCapabilities") == 0) {
        // "^as" reads a null-terminated array of strings, so the closing nullptr has to stay when
        // a capability is added.
        const gchar* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    if (std::strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "orvik", "1", "1.2"));
        return;
    }
    if (std::strcmp(method, "Notify") == 0) {
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        guint32 replaces = 0;
        // Positions follow the introspection: 1 is replaces_id, 3 the summary and 4 the body. The
        // "&s" strings are borrowed from the parameters, so they are used before the invocation is
        // given back.
        g_variant_get_child(parameters, 1, "u", &replaces);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        // With last_id at 0, two new notifications get 1 and 2. A third that replaces 1 gets 1
        // again and leaves last_id at 2.
        const guint32 id = replaces != 0 ? replaces : ++server->last_id;
        say(std::string("notify ") + summary + "\t" + body + "\t" + std::to_string(id));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        return;
    }
    if (std::strcmp(method, "CloseNotification") == 0) {
        // The method has no output arguments; a null value is sent as the empty tuple.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// The parameters arrive as a floating variant that the emission consumes, so callers free nothing.
// The null destination broadcasts the signal to whoever subscribed.
void emit(Server& server, const char* signal, GVariant* parameters) {
    glib::Error error;
    if (g_dbus_connection_emit_signal(server.connection, nullptr, kPath, kInterface, signal, parameters,
                                      glib::out(error)) == FALSE) {
        say(std::string("error ") + error->message);
        return;
    }
    // Emitting only queues the message. The flush blocks until it has been written out, so a line
    // printed after emit returns comes after the signal has left.
    g_dbus_connection_flush_sync(server.connection, nullptr, nullptr);
}

// Handles one line per dispatch. If more lines are already in the channel's buffer, the watch
// fires again for them.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* server = static_cast<Server*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
    glib::Chars line(raw);
    // The end of input is the normal way to stop: the loop quits, main returns 0, and the process
    // ends with the test that holds the pipe.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(server->loop);
        return G_SOURCE_REMOVE;
    }
    // A read that brought no line gives an empty command, which matches neither branch below and
    // keeps the watch.
    std::string command = line ? line.get() : "";
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    // The prefix is six characters long with its space, hence the offset of 6: "click 7" is parsed
    // from the "7".
    if (command.starts_with("click ")) {
        const auto id = static_cast<guint32>(std::strtoul(command.c_str() + 6, nullptr, 10));
        // The action goes out before the close, so a client that forgets an id once it is closed
        // still recognises the action.
        emit(*server, "ActionInvoked", g_variant_new("(us)", id, "default"));
        emit(*server, "NotificationClosed", g_variant_new("(uu)", id, 2u /* dismissed by the user */));
        say("clicked " + std::to_string(id));
    } else if (!command.empty()) {
        say("error unknown command " + command);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

// The object is registered before the name is requested, so a client that sees the name appear
// also finds the object behind it. Setup failures go to standard error and return 1, which leaves
// standard output to the line protocol.
int main() {
    Server server;
    glib::Error error;
    // Each owned object in its handle: the node info, the bus connection (transfer full),
    // the loop and the standard-input channel; the server borrows the last three.
    const std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node(
        g_dbus_node_info_new_for_xml(kIntrospection, glib::out(error)), &g_dbus_node_info_unref);
    if (!node) {
        std::fprintf(stderr, "introspection: %s\n", error->message);
        return 1;
    }
    const auto connection = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!connection) {
        std::fprintf(stderr, "session bus: %s\n", error->message);
        return 1;
    }
    server.connection = connection.get();
    // Only the method slot is filled, as the interface declares no properties to read or write.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(server.connection, kPath, node->interfaces[0], &vtable, &server, nullptr,
                                          glib::out(error)) == 0) {
        std::fprintf(stderr, "register: %s\n", error->message);
        return 1;
    }
    // Own the name synchronously so that "ready" means a Notify will find us.
    glib::Variant owned(g_dbus_connection_call_sync(
        server.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kInterface, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, glib::out(error)));
    if (!owned) {
        std::fprintf(stderr, "RequestName: %s\n", error->message);
        return 1;
    }
    guint32 reply = 0;
    g_variant_get(owned.get(), "(u)", &reply);
    // With queueing refused, a name that another process holds gives a different reply code
    // instead of a place in line, so anything but 1 ends the run.
    if (reply != 1 /* PRIMARY_OWNER */) {
        std::fprintf(stderr, "the name is taken (%u)\n", reply);
        return 1;
    }
    const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                        &g_main_loop_unref);
    // Must be set before the loop can dispatch on_stdin, which quits the loop through this
    // pointer.
    server.loop = loop.get();
    const std::unique_ptr<GIOChannel, decltype(&g_io_channel_unref)> input(g_io_channel_unix_new(0),
                                                                           &g_io_channel_unref);
    // Hang-up and error are watched as well as input, so a pipe closed without further data still
    // wakes on_stdin to see the end.
    g_io_add_watch(input.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &server);
    // Calls that arrive between this line and the loop's start are not lost; they wait in the main
    // context until it runs.
    say("ready");
    g_main_loop_run(server.loop);
    return 0;
}
