// Messages from the desktop settings portal on the session bus: the reply to Read and
// the SettingChanged signal. Input: a marshalled D-Bus message (libdbus validates the
// framing; everything it accepts reaches the decoders). Invariants: a decoded theme
// comes only from a u32 colour-scheme value; everything else is an error or none.
#include <dbus/dbus.h>

#include "model/theme_portal.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
    if (message == nullptr) {
        dbus_error_free(&error);
        return 0;
    }
    auto read = theme_from_read_reply(message);
    if (read) {
        FUZZ_CHECK(dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_RETURN, "a theme from a non-reply");
    } else {
        FUZZ_CHECK(api::path::is_utf8(read.error()), "error text is not UTF-8", read.error());
    }
    if (theme_from_setting_changed(message)) {
        // Only the colour-scheme key of the appearance namespace carries the theme.
        DBusMessageIter args;
        const char* ns = nullptr;
        const char* key = nullptr;
        FUZZ_CHECK(dbus_message_iter_init(message, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING,
                   "a theme from a signal without a namespace");
        dbus_message_iter_get_basic(&args, &ns);
        FUZZ_CHECK(dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING,
                   "a theme from a signal without a key");
        dbus_message_iter_get_basic(&args, &key);
        FUZZ_CHECK(std::string_view(ns) == kAppearanceNamespace && std::string_view(key) == kColorSchemeKey,
                   "a theme from another setting", ns, key);
    }
    dbus_message_unref(message);
    return 0;
}
