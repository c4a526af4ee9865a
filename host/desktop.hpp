#pragma once
// The desktop host: the registry of native windows and their web views, and the shared
// web data contexts. Everything here runs on the main thread except evaluate_script,
// which may be called from anywhere.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/app_core.hpp"
#include "app/variant.hpp"
#include "bridge/webview_setup.hpp"
#include "host/window.hpp"

namespace orvik::host {

// One WebKit web context per data directory, shared by the web views using it.
struct WebDataContext {
    WebKitWebContext* context = nullptr;
    std::set<std::string> users;
    std::set<std::string, std::less<>> schemes;
    bool automation = false;
    std::string data_directory;  // empty: ephemeral, or the engine's own default
};

class Desktop {
public:
    Desktop(app::AppCore& core, GtkApplication* application, app::VariantExtras extras);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The live desktop, or null before start-up made it and after it was torn down.
    static Desktop* instance();

    std::expected<HostWindow*, std::string> create_window(const app::WindowSpec& spec, const std::string& address,
                                                          bridge::WebViewSetup setup);

    // Runs `script` in the main frame of the web view `label`, from any thread. Before
    // the view's first commit the script waits in its queue; failures are dropped.
    static void evaluate_script(std::string label, std::string script);

    HostWindow* find_window(std::string_view label);
    HostWebView* find_webview(std::string_view label);
    HostWebView* find_webview(WebKitWebView* view);
    [[nodiscard]] const std::map<std::string, std::unique_ptr<HostWindow>, std::less<>>& windows() const {
        return windows_;
    }
    app::AppCore& core() { return core_; }
    GtkApplication* application() { return application_; }

    // Called once the last window is gone.
    std::function<void()> on_last_window_gone;

    // Destroys the native window; the destroy handler unregisters it.
    void release_window(HostWindow& window);

    // Reads the desktop's colour scheme from the settings portal and sets the toolkit's
    // dark-theme preference to match; none (and nothing set) when it cannot be read.
    static std::optional<app::Theme> read_desktop_theme();
    // A live change of the desktop's colour scheme, on the main thread: every window
    // follows the process-wide preference. Nothing is reported to observers or pages.
    static void follow_desktop_theme(app::Theme theme);

private:
    std::expected<void, std::string> create_webview(HostWindow& window, const app::WindowSpec& spec,
                                                    const std::string& address, bridge::WebViewSetup& setup);
    std::expected<WebDataContext*, std::string> data_context_for(const app::WindowSpec& spec, const std::string& label);
    void register_schemes(WebDataContext& context, bridge::WebViewSetup& setup);
    void evaluate_now(HostWebView& webview, const std::string& script);
    void forget_window(GtkWindow* window);

    // Window events (window_signals.cpp): the only writers of the tracked geometry and flags.
    void connect_window_events(HostWindow& window);
    void connect_border_resize(GtkWidget* webview);
    HostWindow* window_for(GtkWidget* widget);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static void on_scale_factor(GtkWidget* widget, GParamSpec* pspec, gpointer self);
    static gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer self);

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_window_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_webview_close(WebKitWebView* view, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, gpointer self);

    app::AppCore& core_;
    GtkApplication* application_;
    app::VariantExtras extras_;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;

    std::mutex contexts_mutex_;
    std::map<std::string, std::unique_ptr<WebDataContext>, std::less<>> contexts_;
    std::vector<std::unique_ptr<WebDataContext>> ephemeral_contexts_;
    bool automation_requested_ = false;
};

}  // namespace orvik::host
