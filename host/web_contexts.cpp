// The web data contexts of the desktop host: one WebKit context per data directory,
// shared by the web views that use it, with its cookies, proxy, downloads, schemes and
// automation; an ephemeral one for each incognito web view.
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/path/standard_dirs.hpp"
#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "host/desktop.hpp"
#include "host/downloads.hpp"
#include "host/permissions.hpp"
#include "host/scheme_crossing.hpp"
#include "model/data_directory.hpp"
#include "model/desktop_notice.hpp"
#include "model/spelling.hpp"

namespace orvik::host {
namespace {

// A custom proxy for the context: "http://" or "socks5://" with host and port.
void apply_proxy(WebKitWebsiteDataManager* manager, const std::optional<std::string>& proxy_url) {
    if (!proxy_url) return;
    auto uri = glib::adopt(g_uri_parse(proxy_url->c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || g_uri_get_host(uri.get()) == nullptr) {
        log::warning("ignoring unparsable proxy URL {}", *proxy_url);
        return;
    }
    const bool socks = g_strcmp0(g_uri_get_scheme(uri.get()), "socks5") == 0;
    const int port = g_uri_get_port(uri.get());
    const std::string address = fmt::format("{}://{}:{}", socks ? "socks5" : "http", g_uri_get_host(uri.get()),
                                            port > 0 ? port : (socks ? 1080 : 80));
    std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)> settings(
        webkit_network_proxy_settings_new(address.c_str(), nullptr), &webkit_network_proxy_settings_free);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

// Spelling checked as the user types, in the languages of the user's locale, with
// suggestions in the right-click menu (the engine's own checker and its dictionaries).
void enable_spelling(WebKitWebContext* context) {
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
    const std::vector<std::string> languages = model::spelling_languages(names);
    std::vector<const gchar*> list;
    list.reserve(languages.size() + 1);
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

// The user learns once that their browsing data is not being kept (their sign-in among
// it), in words, while there is still time to do something about it.
void tell_storage_problem(const std::string& app_name, const std::string& directory, int error) {
    static bool told = false;
    if (std::exchange(told, true)) return;
    model::notify_desktop("Your session will not be kept",
                          model::storage_notice(app_name, directory, model::storage_problem(error)));
}

}  // namespace

std::expected<WebDataContext*, std::string> Desktop::data_context_for(const app::WindowSpec& spec,
                                                                      const std::string& label) {
    std::lock_guard lock(contexts_mutex_);
    auto make_context = [this](WebKitWebsiteDataManager* manager) {
        auto context = std::make_unique<WebDataContext>();
        context->context = webkit_web_context_new_with_website_data_manager(manager);
        // Downloads belong to the context: whichever of its web views starts one.
        connect_downloads(context->context, core_);
        enable_spelling(context->context);
        // Scroll bars keep WebKit's own look; the context would otherwise draw them in the
        // system's appearance. (Deprecated in the API, still honoured.)
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_set_use_system_appearance_for_scrollbars(context->context, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (extras_.configure_web_context) {
            extras_.configure_web_context(context->context);
        }
        return context;
    };
    if (spec.incognito) {
        auto manager = glib::adopt(webkit_website_data_manager_new_ephemeral());
        auto context = make_context(manager.get());
        context->users.insert(label);
        ephemeral_contexts_.push_back(std::move(context));
        return ephemeral_contexts_.back().get();
    }
    const auto data_home = api::path::data_home(api::path::UserEnvironment::of_process());
    auto directory = model::data_directory_for(core_.manifest, spec, data_home);
    if (!directory) {
        return std::unexpected(directory.error().message());
    }
    const std::string key = directory->value_or("");
    auto it = contexts_.find(key);
    if (it == contexts_.end() && model::too_long_for_storage(key)) {
        log::warning(
            "the data directory {} is {} bytes long: local storage and IndexedDB need it within {} and will "
            "not be saved",
            key, key.size(), model::kLongestStorageDirectory);
    }
    if (it == contexts_.end() && directory->has_value()) {
        if (auto writable = model::check_writable(key); !writable) {
            log::warning("the data directory {} cannot be written: {}", key, std::strerror(writable.error()));
            tell_storage_problem(core_.manifest.appName, key, writable.error());
        }
    }
    if (it == contexts_.end()) {
        auto manager = glib::adopt(
            directory->has_value()
                ? WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                           key.c_str(), "base-cache-directory", key.c_str(), nullptr))
                : WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, nullptr)));
        auto context = make_context(manager.get());
        context->data_directory = key;
        connect_notification_permissions(context->context, key, core_.manifest.webOrigin);
        if (directory->has_value()) {
            const std::string cookies = key + "/cookies";
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                         cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
        }
        apply_proxy(manager.get(), spec.proxyUrl);
        if (automation_requested_ && contexts_.empty()) {
            context->automation = true;
            webkit_web_context_set_automation_allowed(context->context, TRUE);
            g_signal_connect(context->context, "automation-started", G_CALLBACK(on_automation_started), this);
        }
        it = contexts_.emplace(key, std::move(context)).first;
    }
    it->second->users.insert(label);
    return it->second.get();
}

WebKitWebView* Desktop::on_automation_create_web_view(WebKitAutomationSession* /*session*/, gpointer self) {
    HostWebView* main = static_cast<Desktop*>(self)->find_webview(std::string_view("main"));
    return main != nullptr ? main->view : nullptr;
}

void Desktop::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer self) {
    const auto& m = static_cast<Desktop*>(self)->core().manifest;
    std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(
        webkit_application_info_new(), &webkit_application_info_unref);
    webkit_application_info_set_name(info.get(), m.appName.c_str());
    webkit_application_info_set_version(info.get(), m.appVersion.major, m.appVersion.minor, m.appVersion.patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

void Desktop::register_schemes(WebDataContext& context, bridge::WebViewSetup& setup) {
    for (auto& [name, handler] : setup.schemes) {
        if (context.schemes.contains(name)) {
            continue;  // a context takes a scheme once; the first handler keeps it
        }
        register_scheme(*this, context.context, name, std::move(handler));
        context.schemes.insert(name);
    }
}

}  // namespace orvik::host
