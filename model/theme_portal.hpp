#pragma once
// The desktop's light/dark preference, read from the settings portal on the session bus
// (libdbus-1), and a background listener for its changes. Portable: the host applies
// the answers to the toolkit on the main thread.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/manifest.hpp"

struct DBusMessage;

namespace orvik::model {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";
inline constexpr int kPortalReadTimeoutMs = 5000;

// The portal's colour-scheme value: 1 asks for dark, anything else counts as light.
app::Theme theme_from_color_scheme(std::uint32_t value);

// Decodes the reply of Settings.Read: a variant holding a variant holding a u32.
// Anything else (an error reply, another shape, another type) is an error.
std::expected<app::Theme, std::string> theme_from_read_reply(DBusMessage* reply);

// Decodes a SettingChanged signal (namespace, key, variant). None unless it is the
// colour-scheme key of the appearance namespace carrying a u32.
std::optional<app::Theme> theme_from_setting_changed(DBusMessage* signal);

// Calls Settings.Read for the colour scheme on the session bus, waiting at most 5 s.
// `bus_address` selects another bus than the session's (tests).
std::expected<app::Theme, std::string> read_portal_theme(const std::optional<std::string>& bus_address = {});

// Where the listener hands each change. An error means the change could not be passed
// on; the listener logs it and keeps listening.
using ThemeSink = std::function<std::expected<void, std::string>(app::Theme)>;

// A thread that subscribes to SettingChanged and forwards colour-scheme changes to
// `sink`. It touches no window; the sink decides where the value goes.
class ThemeListener {
public:
    // How the listener's thread is started; tests replace it to make starting fail.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    ThemeListener() = default;
    explicit ThemeListener(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}
    ~ThemeListener();
    ThemeListener(const ThemeListener&) = delete;
    ThemeListener& operator=(const ThemeListener&) = delete;

    // Starts the thread once; later calls do nothing. When no thread can be started this
    // is logged and the program runs without live changes.
    void start(ThemeSink sink, std::optional<std::string> bus_address = {});
    // Ends the thread and waits for it. Safe to call more than once.
    void stop();
    // True once the subscription is in place (for tests; the listener works without it).
    [[nodiscard]] bool subscribed() const { return subscribed_.load(); }
    // False once the thread has ended, by stop() or because the bus went away.
    [[nodiscard]] bool running() const { return running_.load(); }

private:
    void run(const ThemeSink& sink, const std::optional<std::string>& bus_address);

    ThreadStarter start_thread_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
    std::thread thread_;
    int wake_fd_ = -1;  // eventfd: written by stop() to end the thread's poll
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> running_{false};
};

}  // namespace orvik::model
