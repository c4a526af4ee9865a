// The web view factory of the desktop host: a window's web view with its settings, the
// bridge's scripts, schemes and channel, and the signals that follow its page loads;
// scripts evaluated in it from any thread.
#include <memory>
#include <string>
#include <utility>

#include "api/event/event_bus.hpp"
#include "app/glib_ptr.hpp"
#include "host/desktop.hpp"
#include "host/file_drop.hpp"
#include "host/mouse_buttons.hpp"
#include "host/native_menus.hpp"
#include "host/navigation.hpp"
#include "host/offline_watch.hpp"
#include "host/permissions.hpp"
#include "host/reply_channel.hpp"
#include "host/script_channel.hpp"
#include "model/main_thread.hpp"
#include "model/offline_page.hpp"

namespace orvik::host {

void Desktop::evaluate_script(std::string label, std::string script) {
    model::post_to_main([label = std::move(label), script = std::move(script)] {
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

std::expected<void, std::string> Desktop::create_webview(HostWindow& window, const app::WindowSpec& spec,
                                                         const std::string& address, bridge::WebViewSetup& setup) {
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
    // A dead page holds nothing: not its listeners, not the close request.
    std::function<bool(const std::string&, GTlsCertificate*)> renew_trust;
    if (extras_.renew_certificate_trust) {
        renew_trust = [this, view](const std::string& uri, GTlsCertificate* certificate) {
            return extras_.renew_certificate_trust(webkit_web_view_get_context(view), uri, certificate);
        };
    }
    watch_load_failures(
        view, core_.manifest.appName, core_.manifest.webOrigin,
        [this, label = spec.label] { core_.end_page_loads(label, false); },
        std::move(renew_trust));
    connect_navigation_policy(view, core_);
    connect_permissions(*this, view, spec.label, (*context)->data_directory);

    connect_script_channel(*this, manager, spec.label, std::move(setup.ipc_message), setup.max_message_size);
    // Without it (an engine that refuses the channel) the bridge's world calls over the scheme.
    if (setup.ipc_reply) {
        connect_reply_channel(*this, manager, spec.label, std::move(setup.ipc_reply));
    }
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
    // A document of another site: the way home comes first, whatever menu the application set.
    if (!model::offline::is_own_address(webview->committed_uri, desktop->core_.manifest.webOrigin)) {
        if (HostWindow* window = desktop->find_window(webview->window_label)) {
            show_home_menu(desktop->core_, *window);
        }
    }
    // A new document: what earlier page loads of this view left behind ends here. Its
    // calls reach the shell only after this commit, so nothing of the new page is lost.
    desktop->core_.end_page_loads(webview->label, false);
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
            desktop->core_.end_page_loads((*it)->label, true);
            views.erase(it);
            gtk_widget_destroy(GTK_WIDGET(view));
            if (automated) {
                desktop->release_window(*owner);
            }
            return;
        }
    }
}

}  // namespace orvik::host
