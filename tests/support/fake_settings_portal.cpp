// A stand-in for the desktop settings portal on a test's private session bus. It owns
// "org.freedesktop.portal.Desktop", answers Settings.Read for the colour scheme and,
// on command, changes it and emits SettingChanged.
//
//   orvik-fake-settings-portal [--scheme dark|light|<u32>]
//
// Standard input takes one command per line:
//   dark | light | <u32>   set the colour scheme and emit SettingChanged for it
//   other                  emit SettingChanged for an unrelated key (must be ignored)
// Standard output reports "ready" once the name is owned, "read <ns> <key>" for every
// Read call, and "emitted <value>" after each signal. It exits at the end of its input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gio/gio.h>

namespace {

// GDBus checks calls and property reads against this description before it runs the handlers.
// Read's output is one "v" here; the second layer lies inside that value and does not show in the
// signature.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// One instance on main's stack, reached by the D-Bus and standard-input handlers through user
// data. Both run on the main loop's thread, so the scheme needs no lock.
struct Portal {
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    // Zero is the portal's "no preference". Reads answer it until --scheme or a command sets
    // another value.
    guint32 scheme = 0;
};

// Flushed line by line, because a piped standard output is buffered in blocks and the test waits
// for single lines.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Serves both --scheme and the input commands. It writes to out only on success, so a refused text
// leaves the caller's value as it was.
bool parse_scheme(const std::string& text, guint32& out) {
    if (text == "dark") {
        // The portal's "prefer dark".
        out = 1;
        return true;
    }
    if (text == "light") {
        out = 2;  // the portal's "prefer light"
        return true;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // An empty text needs its own test, since it would also leave end at a terminator. "7" is
    // accepted as 7, while "7x" stops at the "x" and is refused. Numbers above 2 pass, which lets
    // a test send values the portal does not define.
    if (text.empty() || *end != '\0' || value > 0xffffffffUL) {
        return false;
    }
    out = static_cast<guint32>(value);
    return true;
}

// Every path answers the invocation once; the return functions take it over.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    if (std::strcmp(method, "Read") == 0) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &ns, &key);
        // Reported before the key is compared, so reads that end in NotFound appear in the output
        // too.
        say(std::string("read ") + ns + " " + key);
        if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) {
            // The portal's Read wraps the value twice: v holding v holding u.
            GVariant* value = g_variant_new_variant(g_variant_new_uint32(portal->scheme));
            // g_variant_new_variant made the inner layer and the "(v)" format adds the outer one.
            // With scheme 1 the caller unpacks v, then v, then the number 1.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
        }
        return;
    }
    if (std::strcmp(method, "ReadAll") == 0) {
        // The reply does not depend on the namespaces argument: it holds the one appearance entry.
        // Here "{sv}" wraps the scheme once, unlike Read's two layers.
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        GVariantBuilder appearance;
        g_variant_builder_init(&appearance, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&appearance, "{sv}", kColorScheme, g_variant_new_uint32(portal->scheme));
        // Passing the inner builder for "a{sv}" ends it and takes its contents, so it needs no
        // clearing afterwards. The outer builder is consumed the same way in the reply.
        g_variant_builder_add(&all, "{sa{sv}}", kAppearance, &appearance);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// The property name goes unchecked because the introspection declares just one, version. GDBus
// takes over the returned variant.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer) {
    return g_variant_new_uint32(2);
}

// The "(ssv)" format wraps the value once, so a listener unpacks a single layer, where a caller of
// Read unpacks two. The floating value is consumed by the new tuple.
void emit(Portal& portal, const char* ns, const char* key, GVariant* value) {
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(portal.connection, nullptr, kPath, kInterface, "SettingChanged",
                                       g_variant_new("(ssv)", ns, key, value), &error)) {
        say(std::string("error ") + error->message);
        g_error_free(error);
        return;
    }
    // Waits until the queued signal is written, so the "emitted" line is not printed ahead of it.
    g_dbus_connection_flush_sync(portal.connection, nullptr, nullptr);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    // A line is handed back only with a normal status, so this return has nothing to free.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(portal->loop);
        return G_SOURCE_REMOVE;
    }
    std::string command = line != nullptr ? line : "";
    g_free(line);
    // The line keeps its terminator. Without this step "dark\n" would not equal "dark", and "1\n"
    // would fail the check for trailing characters.
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
        command.pop_back();
    }
    if (command.empty() || portal->connection == nullptr) {
        return G_SOURCE_CONTINUE;
    }
    // Tested ahead of parse_scheme, which would refuse the word. The stored scheme stays as it is,
    // so a later Read still gives the old value.
    if (command == "other") {
        emit(*portal, "org.gnome.desktop.interface", "gtk-theme", g_variant_new_string("Adwaita-dark"));
        say("emitted other");
        return G_SOURCE_CONTINUE;
    }
    // Parsed into a local, so an unknown command cannot disturb the scheme that Read answers.
    guint32 scheme = 0;
    if (!parse_scheme(command, scheme)) {
        say("error unknown command " + command);
        return G_SOURCE_CONTINUE;
    }
    // Stored before the signal goes out, so a client that reacts to the signal with a Read gets
    // the new value.
    portal->scheme = scheme;
    emit(*portal, kAppearance, kColorScheme, g_variant_new_uint32(scheme));
    // The number is printed, not the word that was typed: "dark" reports "emitted 1".
    say("emitted " + std::to_string(scheme));
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Arguments are checked before the bus is touched. Bad usage returns 2 and a failed bus setup
// returns 1.
int main(int argc, char** argv) {
    Portal portal;
    for (int i = 1; i < argc; ++i) {
        // A trailing --scheme without a value fails the second test and ends in the usage message.
        // The increment below consumes the value, so the error text prints the value and not the
        // flag.
        if (std::strcmp(argv[i], "--scheme") == 0 && i + 1 < argc) {
            if (!parse_scheme(argv[++i], portal.scheme)) {
                std::fprintf(stderr, "bad --scheme %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--scheme dark|light|<u32>]\n", argv[0]);
            return 2;
        }
    }

    // One error pointer serves all the calls below. GLib wants it null on entry, which holds
    // because each failure returns at once.
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node == nullptr) {
        std::fprintf(stderr, "introspection: %s\n", error->message);
        return 1;
    }
    portal.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (portal.connection == nullptr) {
        std::fprintf(stderr, "session bus: %s\n", error->message);
        return 1;
    }
    // The setter slot stays null, since version is read-only.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    // Comes before the name request, so whoever finds the name owned also finds the object.
    if (g_dbus_connection_register_object(portal.connection, kPath, node->interfaces[0], &vtable, &portal, nullptr,
                                          &error) == 0) {
        std::fprintf(stderr, "register: %s\n", error->message);
        return 1;
    }
    // Own the name synchronously so that "ready" means a Read will find us.
    GVariant* owned = g_dbus_connection_call_sync(
        portal.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (owned == nullptr) {
        std::fprintf(stderr, "RequestName: %s\n", error->message);
        return 1;
    }
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    if (reply != 1 /* PRIMARY_OWNER */) {
        std::fprintf(stderr, "the portal name is taken (%u)\n", reply);
        return 1;
    }

    portal.loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    // The watch keeps its own reference to the channel; the one held here is released after the
    // loop. Hang-up is included so that a closed pipe ends the run.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &portal);
    say("ready");
    g_main_loop_run(portal.loop);
    g_io_channel_unref(input);
    g_main_loop_unref(portal.loop);
    g_object_unref(portal.connection);
    g_dbus_node_info_unref(node);
    return 0;
}
