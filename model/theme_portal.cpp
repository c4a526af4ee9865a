/*
 * Talks to the settings portal in two ways: one blocking read of the current theme, and a thread
 * that waits for changes. Each opens its own private bus connection, and both end in the same
 * mapping from number to theme. The listener thread sleeps on two descriptors, the bus socket and
 * an eventfd that stop() writes to. It keeps track of which unique bus name owns the portal, and
 * passes a change to the sink only when it comes from that owner.
 */
#include "model/theme_portal.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include <dbus/dbus.h>

#include "app/log.hpp"

namespace orvik::model {
namespace {

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Private connections only: a shared libdbus connection would make the whole process
// exit when the bus goes away, and would be shared with whatever else uses libdbus.
struct ConnectionClose {
    // libdbus requires a private connection to be closed before its last reference is dropped.
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

// Owns a DBusError and turns it into text.
class Error {
public:
    // libdbus needs the error initialised before its first use and freed afterwards. Copying is
    // disabled because two copies would free the same strings.
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    [[nodiscard]] bool set() const { return dbus_error_is_set(&error_) != FALSE; }
    [[nodiscard]] std::string text(std::string_view fallback) const {
        if (!set()) {
            return std::string(fallback);
        }
        return std::string(error_.name != nullptr ? error_.name : "") + ": " +
               (error_.message != nullptr ? error_.message : "");
    }

private:
    DBusError error_;
};

// Returns a connection already registered with the bus, or the reason as text. Thread support is
// set up first because the listener uses libdbus on its own thread.
std::expected<Connection, std::string> open_bus(const std::optional<std::string>& address) {
    dbus_threads_init_default();
    Error error;
    DBusConnection* raw = nullptr;
    if (address) {
        raw = dbus_connection_open_private(address->c_str(), error.get());
        // A connection opened by address has not yet introduced itself to the bus, which must
        // happen before other messages are sent. dbus_bus_get_private in the other branch does
        // both steps.
        if (raw != nullptr && dbus_bus_register(raw, error.get()) == FALSE) {
            // Nothing owns the raw pointer yet, so the failed connection is closed by hand.
            ConnectionClose{}(raw);
            raw = nullptr;
        }
    } else {
        raw = dbus_bus_get_private(DBUS_BUS_SESSION, error.get());
    }
    if (raw == nullptr) {
        return std::unexpected(error.text("cannot connect to the session bus"));
    }
    // dbus_bus_get_private makes the process exit when the bus is lost. With that off, the loss
    // arrives as a Disconnected message, which run() handles.
    dbus_connection_set_exit_on_disconnect(raw, FALSE);
    return Connection(raw);
}

// Steps into a variant argument and checks what it holds.
bool enter_variant(DBusMessageIter& outer, DBusMessageIter& inner) {
    if (dbus_message_iter_get_arg_type(&outer) != DBUS_TYPE_VARIANT) {
        return false;
    }
    dbus_message_iter_recurse(&outer, &inner);
    return true;
}

std::optional<std::uint32_t> read_u32(DBusMessageIter& iter) {
    // The type is checked first because get_basic writes whatever the message holds, and a value
    // of another type could overrun or misfill the variable.
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) {
        return std::nullopt;
    }
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// The view points into the message and is valid only as long as the message lives.
std::optional<std::string_view> read_string(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
        return std::nullopt;
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, static_cast<void*>(&text));
    return std::string_view(text != nullptr ? text : "");
}

// Only the portal's signals are routed to us; any client could send one with these names.
constexpr const char* kSettingChangedRule =
    "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged'";
// Who owns the portal's name, as the bus reports it.
constexpr const char* kPortalOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.portal.Desktop'";

// The unique name that owns the portal's well-known name now; empty when nobody does.
std::string portal_owner(DBusConnection* bus) {
    Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner"));
    if (!call) {
        return {};
    }
    // The append call takes the address of the pointer, not the string itself, hence the local
    // variable.
    const char* name = kPortalService;
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    Error error;
    // Signals that arrive while this waits are queued by libdbus, not lost; run() pops them
    // afterwards.
    Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), kPortalReadTimeoutMs, error.get()));
    const char* owner = nullptr;
    // A name without an owner comes back as an error, so it ends here as an empty string, just
    // like a timeout.
    if (!reply || dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) == FALSE) {
        return {};
    }
    // The text belongs to the reply, and the returned string copies it before the reply is
    // released.
    return owner != nullptr ? owner : "";
}

// The new owner announced by a NameOwnerChanged of the bus itself about the portal's name.
std::optional<std::string> portal_owner_change(DBusMessage* message) {
    // The bus fills in the sender, so this check admits only its own announcements.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") == FALSE ||
        dbus_message_has_sender(message, DBUS_SERVICE_DBUS) == FALSE) {
        return std::nullopt;
    }
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                              &new_owner, DBUS_TYPE_INVALID) == FALSE ||
        std::string_view(name) != kPortalService) {
        return std::nullopt;
    }
    // Empty when the portal has left the bus; run() then forwards nothing until a new owner is
    // announced.
    return std::string(new_owner);
}

}  // namespace

app::Theme theme_from_color_scheme(std::uint32_t value) {
    return value == 1 ? app::Theme::Dark : app::Theme::Light;
}

std::expected<app::Theme, std::string> theme_from_read_reply(DBusMessage* reply) {
    if (reply == nullptr) {
        return std::unexpected("no reply");
    }
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = dbus_message_get_error_name(reply);
        return std::unexpected(std::string("error reply ") + (name != nullptr ? name : ""));
    }
    // Only a method return answers Read; a message of another type that happens to carry
    // the same arguments is not the portal's answer.
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return std::unexpected(std::string("not a method reply"));
    }
    // The signature shows only the outermost variant. What lies inside is checked by stepping in,
    // from args to outer to inner, where the number must be.
    if (dbus_message_has_signature(reply, "v") == FALSE) {
        return std::unexpected(std::string("unexpected reply signature ") + dbus_message_get_signature(reply));
    }
    DBusMessageIter args;
    DBusMessageIter outer;
    DBusMessageIter inner;
    dbus_message_iter_init(reply, &args);
    if (!enter_variant(args, outer) || !enter_variant(outer, inner)) {
        return std::unexpected("reply is not a variant holding a variant");
    }
    auto value = read_u32(inner);
    if (!value) {
        return std::unexpected("reply does not hold an unsigned 32-bit value");
    }
    return theme_from_color_scheme(*value);
}

std::optional<app::Theme> theme_from_setting_changed(DBusMessage* signal) {
    if (signal == nullptr || dbus_message_is_signal(signal, kSettingsInterface, "SettingChanged") == FALSE ||
        dbus_message_has_signature(signal, "ssv") == FALSE) {
        return std::nullopt;
    }
    DBusMessageIter args;
    dbus_message_iter_init(signal, &args);
    // The "ssv" signature checked above guarantees two strings and a variant, so the iterator can
    // advance without further tests.
    auto ns = read_string(args);
    dbus_message_iter_next(&args);
    auto key = read_string(args);
    dbus_message_iter_next(&args);
    if (ns != kAppearanceNamespace || key != kColorSchemeKey) {
        return std::nullopt;
    }
    DBusMessageIter value;
    // The signal wraps the value in a single variant, unlike the doubly wrapped reply to Read.
    if (!enter_variant(args, value)) {
        return std::nullopt;
    }
    auto scheme = read_u32(value);
    if (!scheme) {
        return std::nullopt;
    }
    return theme_from_color_scheme(*scheme);
}

// Blocks the calling thread until the answer or the timeout. The connection lives only for this
// call and is closed on every return.
std::expected<app::Theme, std::string> read_portal_theme(const std::optional<std::string>& bus_address) {
    auto connection = open_bus(bus_address);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, "Read"));
    if (!call) {
        return std::unexpected("out of memory");
    }
    const char* ns = kAppearanceNamespace;
    const char* key = kColorSchemeKey;
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    Error error;
    Message reply(
        dbus_connection_send_with_reply_and_block(connection->get(), call.get(), kPortalReadTimeoutMs, error.get()));
    // libdbus turns an error reply into a null reply with the error set, so a refusal by the
    // portal and a timeout are both reported here.
    if (!reply) {
        return std::unexpected(error.text("no reply"));
    }
    return theme_from_read_reply(reply.get());
}

ThemeListener::~ThemeListener() {
    // Destroying a std::thread that is still joinable terminates the program, so it is joined here
    // at the latest.
    stop();
}

void ThemeListener::start(ThemeSink sink, std::optional<std::string> bus_address) {
    // A thread that ended by itself stays joinable, so after the bus is lost a new start() takes
    // effect only once stop() has joined the old one.
    if (thread_.joinable()) {
        return;
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        // Without a way to stop it the thread could not be joined: run without live changes.
        log::warning("Unable to receive theme changed events: {}", std::generic_category().message(errno));
        return;
    }
    // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
    // had already finished.
    running_ = true;
    try {
        thread_ = start_thread_([this, sink = std::move(sink), address = std::move(bus_address)]() mutable {
            pthread_setname_np(pthread_self(), "theme listener");
            run(sink, address);
            // Reached by whichever way run() returns, so both flags are cleared on failure as well
            // as on a normal stop.
            subscribed_ = false;
            running_ = false;
        });
    } catch (const std::system_error& e) {
        // No thread, no live changes; the program goes on without them.
        running_ = false;
        ::close(wake_fd_);
        // With the descriptor reset and no thread to join, a later start() may try again.
        wake_fd_ = -1;
        log::warning("Unable to receive theme changed events: {}", e.what());
    }
}

// The order is wake, join, close: closing the eventfd before the join would leave run() polling a
// descriptor number that may already be reused. It must not be called from the sink, since a
// thread cannot join itself.
void ThemeListener::stop() {
    if (!thread_.joinable()) {
        return;
    }
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        // Nothing reads the counter back, so the eventfd stays readable and the wake is not lost
        // if the thread is not yet polling. A blocking call during the thread's setup is finished
        // first.
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
    }
    thread_.join();
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

// The body of the listener thread: it connects, subscribes, learns the portal's owner, then
// alternates between draining queued messages and sleeping. Any failure during setup is logged and
// ends the thread.
void ThemeListener::run(const ThemeSink& sink, const std::optional<std::string>& bus_address) {
    auto connection = open_bus(bus_address);
    if (!connection) {
        log::warning("Unable to receive theme changed events: {}", connection.error());
        return;
    }
    DBusConnection* bus = connection->get();
    for (const char* rule : {kPortalOwnerRule, kSettingChangedRule}) {
        Error error;
        // Given an error argument, this call waits for the bus to answer, so a rejected rule is
        // noticed here and subscribed_ later stands for both rules.
        dbus_bus_add_match(bus, rule, error.get());
        if (error.set()) {
            log::warning("Unable to receive theme changed events: {}", error.text(""));
            return;
        }
    }
    // Asked after subscribing to its changes, so that no change of owner falls between.
    std::string owner = portal_owner(bus);
    // The descriptor still belongs to libdbus; it is only polled here and must not be closed.
    int bus_fd = -1;
    if (dbus_connection_get_unix_fd(bus, &bus_fd) == FALSE) {
        log::warning("Unable to receive theme changed events: {}", "the bus connection has no socket");
        return;
    }
    subscribed_ = true;
    while (true) {
        // Hand on everything libdbus has already read before sleeping again.
        while (Message message{dbus_connection_pop_message(bus)}) {
            if (dbus_message_is_signal(message.get(), DBUS_INTERFACE_LOCAL, "Disconnected") != FALSE) {
                log::debug("theme listener: the session bus went away");
                return;
            }
            // Handled before the sender check below, because these messages come from the bus and
            // not from the portal's owner, and would be dropped there.
            if (auto changed = portal_owner_change(message.get())) {
                owner = std::move(*changed);
                continue;
            }
            // A signal sent straight to us by another client is not the portal's.
            if (owner.empty() || dbus_message_has_sender(message.get(), owner.c_str()) == FALSE) {
                continue;
            }
            if (auto theme = theme_from_setting_changed(message.get())) {
                // The sink runs on this thread, so a slow one delays both later changes and
                // stop().
                if (auto sent = sink(*theme); !sent) {
                    log::warning("Failed to send theme change via channel: {}", sent.error());
                }
            }
        }
        // The queue must be empty at this point: messages libdbus has already read no longer make
        // the socket readable, and the poll has no timeout.
        pollfd fds[2] = {{bus_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log::debug("theme listener: poll failed: {}", std::generic_category().message(errno));
            return;
        }
        // Tested before the socket, so a stop takes precedence over bus data that is still
        // waiting.
        if ((fds[1].revents & POLLIN) != 0) {
            return;  // stop() asked us to end
        }
        // A timeout of 0 moves whatever is available into libdbus's queue without blocking; the
        // next turn of the loop pops it.
        if (dbus_connection_read_write(bus, 0) == FALSE) {
            log::debug("theme listener: the session bus went away");
            return;
        }
    }
}

}  // namespace orvik::model
