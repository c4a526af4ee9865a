/*
 * Checks how the desktop's colour scheme setting is turned into a theme, using D-Bus messages
 * built in memory, so the parsing tests need no bus. The helpers write a value at a chosen variant
 * depth into a method return or a signal, and the tests hand that message to the parser and
 * compare the theme or the refusal. The last two tests take the connecting paths instead, with an
 * address that cannot be reached, so they too give the same result on a machine with or without a
 * desktop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <dbus/dbus.h>

#include "model/theme_portal.hpp"

namespace orvik::model {
namespace {

using app::Theme;

// libdbus messages are reference counted, so the owner must give its reference back instead of
// deleting the pointer. unique_ptr skips this call when it holds null.
struct Unref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// Appends `v` wrappers around a basic value: depth 2 gives v(v(x)), as Read answers.
void append_wrapped(DBusMessageIter* iter, int depth, int type, const void* value) {
    // Depth 0 ends the recursion and also serves direct callers that want a bare value with no
    // variant around it.
    if (depth == 0) {
        dbus_message_iter_append_basic(iter, type, value);
        return;
    }
    std::string signature;
    for (int i = 1; i < depth; ++i) {
        signature += "v";
    }
    signature += static_cast<char>(type);
    DBusMessageIter inner;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature.c_str(), &inner);
    append_wrapped(&inner, depth - 1, type, value);
    // Containers close in the reverse order of opening: the recursive call has finished and closed
    // its own variant before this one is closed.
    dbus_message_iter_close_container(iter, &inner);
}

// Builds a method return as if the portal had answered a Read call, with whatever arguments `fill`
// appends. An empty `fill` gives a reply with no arguments.
Message read_reply(const std::function<void(DBusMessageIter*)>& fill) {
    Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, "Read"));
    // A reply names the serial of the call it answers, and a call that was never sent has none.
    // Any nonzero number would do here.
    dbus_message_set_serial(call.get(), 7);
    Message reply(dbus_message_new_method_return(call.get()));
    DBusMessageIter iter;
    dbus_message_iter_init_append(reply.get(), &iter);
    fill(&iter);
    return reply;
}

TEST(ThemePortal, ColorSchemeValues) {
    EXPECT_EQ(theme_from_color_scheme(1), Theme::Dark);
    // Everything except 1 counts as light, including values with no defined meaning such as 3 and
    // the largest 32-bit number.
    for (std::uint32_t light : {0u, 2u, 3u, 0xffffffffu}) {
        EXPECT_EQ(theme_from_color_scheme(light), Theme::Light) << light;
    }
}

// The reply must hold exactly one argument, a u32 inside two variants. The other cases each break
// one part of that: the depth, the value's type or the number of arguments.
TEST(ThemePortal, ReadReplyMustBeVariantInVariantOfU32) {
    const std::uint32_t dark = 1;
    const std::uint32_t light = 2;
    const std::uint32_t none = 0;
    // Same number as `dark` but signed, so a refusal can come only from the type.
    const std::int32_t signed_dark = 1;
    // libdbus takes the address of the char pointer for strings, which is why this is a named
    // variable.
    const char* text = "dark";
    struct Case {
        const char* what;
        std::function<void(DBusMessageIter*)> fill;
        std::optional<Theme> want;  // none: an error
    };
    const Case cases[] = {
        {"v(v(u 1)) is dark", [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_UINT32, &dark); }, Theme::Dark},
        {"v(v(u 2)) is light", [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_UINT32, &light); },
         Theme::Light},
        {"v(v(u 0)) is light", [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_UINT32, &none); },
         Theme::Light},
        {"single variant", [&](DBusMessageIter* i) { append_wrapped(i, 1, DBUS_TYPE_UINT32, &dark); }, std::nullopt},
        {"triple variant", [&](DBusMessageIter* i) { append_wrapped(i, 3, DBUS_TYPE_UINT32, &dark); }, std::nullopt},
        {"signed value", [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_INT32, &signed_dark); },
         std::nullopt},
        {"string value", [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_STRING, &text); }, std::nullopt},
        {"bare u32", [&](DBusMessageIter* i) { append_wrapped(i, 0, DBUS_TYPE_UINT32, &dark); }, std::nullopt},
        {"no arguments", [](DBusMessageIter*) {}, std::nullopt},
        {"extra argument",
         [&](DBusMessageIter* i) {
             // The first argument alone would be accepted as dark, as in the first case, so the
             // refusal must come from the second one.
             append_wrapped(i, 2, DBUS_TYPE_UINT32, &dark);
             append_wrapped(i, 0, DBUS_TYPE_UINT32, &dark);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto reply = read_reply(c.fill);
        auto theme = theme_from_read_reply(reply.get());
        if (c.want) {
            // ASSERT leaves the test before the empty result is dereferenced below. The streamed
            // text is evaluated only on failure, so error() is not called on a result that holds a
            // theme.
            ASSERT_TRUE(theme.has_value()) << c.what << ": " << theme.error();
            EXPECT_EQ(*theme, *c.want) << c.what;
        } else {
            EXPECT_FALSE(theme.has_value()) << c.what;
        }
    }
}

TEST(ThemePortal, ErrorReplyIsAnError) {
    Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, "Read"));
    dbus_message_set_serial(call.get(), 3);
    Message error(dbus_message_new_error(call.get(), "org.freedesktop.portal.Error.NotFound", "no such key"));
    auto theme = theme_from_read_reply(error.get());
    ASSERT_FALSE(theme.has_value());
    // The D-Bus error name must survive into the error text, so that the reason for the failure
    // can be read from it.
    EXPECT_NE(theme.error().find("org.freedesktop.portal.Error.NotFound"), std::string::npos) << theme.error();
    EXPECT_FALSE(theme_from_read_reply(nullptr).has_value());

    // The arguments of a dark answer in a message that is not a method return.
    const std::uint32_t dark = 1;
    Message signal(dbus_message_new_signal(kPortalPath, kSettingsInterface, "Read"));
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal.get(), &iter);
    append_wrapped(&iter, 2, DBUS_TYPE_UINT32, &dark);
    auto from_signal = theme_from_read_reply(signal.get());
    ASSERT_FALSE(from_signal.has_value());
    // The exact text shows that the message type caused the refusal, since these arguments would
    // pass in a method return.
    EXPECT_EQ(from_signal.error(), "not a method reply");
}

// Builds a signal with namespace, key and value in that order. `value` runs before this returns,
// so what it refers to need only live through the call.
Message setting_changed(const char* interface, const char* member, const char* ns, const char* key,
                        const std::function<void(DBusMessageIter*)>& value) {
    Message signal(dbus_message_new_signal(kPortalPath, interface, member));
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal.get(), &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &ns);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &key);
    value(&iter);
    return signal;
}

// A changed setting carries one variant around the u32, where a Read reply carries two. The same
// v(v(u 1)) that means dark in a reply is therefore ignored here.
TEST(ThemePortal, SettingChangedOnlyForTheColorSchemeU32) {
    const std::uint32_t dark = 1;
    const std::uint32_t light = 2;
    const std::int32_t signed_dark = 1;
    auto u32 = [](const std::uint32_t& v) {
        // Holds a reference to the caller's variable, not a copy, so the writer must run while
        // that variable is alive.
        return [&v](DBusMessageIter* i) { append_wrapped(i, 1, DBUS_TYPE_UINT32, &v); };
    };
    struct Case {
        const char* what;
        Message signal;
        std::optional<Theme> want;
    };
    // A Case owns its message and cannot be copied, so the table is a plain array built in place.
    // A vector filled from a braced list would need copies.
    Case cases[] = {
        {"dark",
         setting_changed(kSettingsInterface, "SettingChanged", kAppearanceNamespace, kColorSchemeKey, u32(dark)),
         Theme::Dark},
        {"light",
         setting_changed(kSettingsInterface, "SettingChanged", kAppearanceNamespace, kColorSchemeKey, u32(light)),
         Theme::Light},
        {"other key",
         setting_changed(kSettingsInterface, "SettingChanged", kAppearanceNamespace, "accent-color", u32(dark)),
         std::nullopt},
        {"other namespace",
         setting_changed(kSettingsInterface, "SettingChanged", "org.gnome.desktop.interface", kColorSchemeKey,
                         u32(dark)),
         std::nullopt},
        {"signed value",
         setting_changed(kSettingsInterface, "SettingChanged", kAppearanceNamespace, kColorSchemeKey,
                         [&](DBusMessageIter* i) { append_wrapped(i, 1, DBUS_TYPE_INT32, &signed_dark); }),
         std::nullopt},
        {"variant in variant",
         setting_changed(kSettingsInterface, "SettingChanged", kAppearanceNamespace, kColorSchemeKey,
                         [&](DBusMessageIter* i) { append_wrapped(i, 2, DBUS_TYPE_UINT32, &dark); }),
         std::nullopt},
        {"other interface",
         setting_changed("org.example.Settings", "SettingChanged", kAppearanceNamespace, kColorSchemeKey, u32(dark)),
         std::nullopt},
        {"other member",
         setting_changed(kSettingsInterface, "SettingsChanged", kAppearanceNamespace, kColorSchemeKey, u32(dark)),
         std::nullopt},
    };
    for (auto& c : cases) {
        // An empty result means the signal is ignored; unlike the Read path, no error text comes
        // with it.
        EXPECT_EQ(theme_from_setting_changed(c.signal.get()), c.want) << c.what;
    }
    EXPECT_EQ(theme_from_setting_changed(nullptr), std::nullopt);
}

TEST(ThemePortal, NoBusIsAnErrorNotAHang) {
    // A bus address nobody listens on: the read fails at once and says why.
    auto theme = read_portal_theme(std::string("unix:path=/nonexistent/orvik-test-bus"));
    ASSERT_FALSE(theme.has_value());
    // The wording is left open here; the test asks only that there is some.
    EXPECT_FALSE(theme.error().empty());
}

TEST(ThemeListener, WithoutABusItEndsQuietlyAndStopReturns) {
    ThemeListener listener;
    int calls = 0;
    listener.start(
        [&](Theme) -> std::expected<void, std::string> {
            ++calls;
            return {};
        },
        std::string("unix:path=/nonexistent/orvik-test-bus"));
    // Polls for up to 500 x 10 ms, about 5 seconds, and leaves as soon as the thread has ended, so
    // a listener that hangs fails the test instead of blocking it.
    for (int i = 0; i < 500 && listener.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(listener.running()) << "with no bus the thread ends by itself";
    // The first stop comes after the thread has already ended by itself, the second after a stop.
    // Both must return.
    listener.stop();
    listener.stop();
    EXPECT_FALSE(listener.subscribed());
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace orvik::model
