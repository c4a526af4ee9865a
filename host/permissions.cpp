/*
 * Turns WebKit's permission signals into a policy decision and carries it out. A request is sorted
 * into a kind, judged together with the page's address and the stored answer, and then allowed,
 * denied or handed to a dialog whose response settles it later. The stored answer is a small file
 * that is read anew at each use, so views and contexts with the same data directory agree without
 * sharing memory. Each handler's state belongs to its signal connection and is freed with it.
 */
#include "host/permissions.hpp"

#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "host/desktop.hpp"
#include "model/offline_page.hpp"
#include "model/permission_policy.hpp"

namespace orvik::host {
namespace {

// A type not tested for here becomes `other`, so it still goes through the policy and gets an
// answer. Camera and microphone share one kind because WebKit uses one request type for both.
model::PermissionKind kind_of(WebKitPermissionRequest* request) {
    using enum model::PermissionKind;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return camera_or_microphone;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return pointer_lock;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return device_info;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return clipboard;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return media_keys;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return website_data_access;
    return other;
}

std::string choice_path(const std::string& data_directory) {
    return data_directory + "/" + std::string(model::kNotificationChoiceFile);
}

// An empty directory and a missing or unreadable file both give `unset`, the same as never having
// been asked.
model::NotificationChoice read_choice(const std::string& data_directory) {
    if (data_directory.empty()) return model::NotificationChoice::unset;
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_file_get_contents(choice_path(data_directory).c_str(), &raw, &length, nullptr) == FALSE) {
        return model::NotificationChoice::unset;
    }
    glib::Chars text(raw);
    return model::parse_notification_choice(std::string_view(text.get(), length));
}

// A failed save is only logged: the caller still settles the current request with the user's
// answer, but a later read does not find it.
void remember_choice(const std::string& data_directory, model::NotificationChoice choice) {
    if (data_directory.empty()) return;
    const std::string text = model::notification_choice_text(choice);
    glib::Error error;
    // The consistent mode keeps a crash during the write from leaving a half-written answer, and a
    // newly created file is readable by its owner alone.
    if (g_file_set_contents_full(choice_path(data_directory).c_str(), text.data(), static_cast<gssize>(text.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, glib::out(error)) == FALSE) {
        log::warning("the answer about notifications could not be saved: {}", error->message);
    }
}

// What the handler of one web view knows.
struct PermissionWatch {
    // Not owned: the desktop must outlive the view's signal connections, since the request handler
    // uses it unchecked.
    Desktop* desktop = nullptr;
    std::string label;
    std::string data_directory;
    // Kinds whose refusal this view has already logged; it limits the log, not the refusals.
    std::set<model::PermissionKind> refused_logged;
};

// An open prompt and the request it answers; the request stays alive until then.
struct Prompt {
    glib::Object<WebKitPermissionRequest> request;
    std::string data_directory;
};

// Settles the request held in the prompt. Only the two buttons store an answer; closing the dialog
// or pressing Escape arrives as another response and leaves the file as it was.
void on_prompt_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* prompt = static_cast<Prompt*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        remember_choice(prompt->data_directory, model::NotificationChoice::allowed);
        webkit_permission_request_allow(prompt->request.get());
    } else if (response == GTK_RESPONSE_REJECT) {
        remember_choice(prompt->data_directory, model::NotificationChoice::denied);
        webkit_permission_request_deny(prompt->request.get());
    } else {
        // Closed without an answer: refused this time, asked again next time.
        webkit_permission_request_deny(prompt->request.get());
    }
    // Must come last: destroying the dialog drops this connection, whose closure notifier deletes
    // `prompt`.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Returns as soon as the dialog is shown, without waiting for the user; on_prompt_response
// finishes the work. `parent` may be null, and the dialog then stands alone.
void ask_user(GtkWindow* parent, const std::string& app_name, WebKitPermissionRequest* request,
              const std::string& data_directory) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "Show notifications?");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The name goes in through %s, so a percent sign in it is shown as text and not read as a
    // format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "%s wants to show notifications on your desktop.", app_name.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Notifications");
    // A message dialog calls itself by its kind ("Question") to assistive technology: a
    // screen reader's user hears what it is about instead.
    atk_object_set_name(gtk_widget_get_accessible(dialog), "Notifications");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Don't Allow", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // The extra reference keeps the request alive after the signal handler has returned, until the
    // user answers.
    auto* prompt = new Prompt{glib::ref(request), data_directory};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_prompt_response), prompt,
        [](gpointer data, GClosure*) { delete static_cast<Prompt*>(data); }, GConnectFlags{});
    gtk_widget_show(dialog);
}

// Returns TRUE on each path, which tells WebKit that the request is dealt with here, even while
// the prompt is still open.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* watch = static_cast<PermissionWatch*>(data);
    const auto& manifest = watch->desktop->core().manifest;
    const char* uri = webkit_web_view_get_uri(view);
    // A view with no address yet counts as foreign.
    const bool from_application = uri != nullptr && model::offline::is_own_address(uri, manifest.webOrigin);
    const model::PermissionKind kind = kind_of(request);
    // The file is read for notifications alone; for other kinds the policy is given `unset`.
    const auto verdict =
        model::decide_permission(kind, from_application,
                                 kind == model::PermissionKind::notifications ? read_choice(watch->data_directory)
                                                                              : model::NotificationChoice::unset);
    switch (verdict) {
        case model::PermissionVerdict::allow:
            webkit_permission_request_allow(request);
            return TRUE;
        case model::PermissionVerdict::deny:
            // insert().second is true only for a kind not yet in the set: two geolocation refusals
            // in one view give two denials but one warning.
            if (watch->refused_logged.insert(kind).second) {
                log::warning("refused a page's request for {}{}", model::permission_name(kind),
                             from_application ? "" : " (a page of another site)");
            }
            webkit_permission_request_deny(request);
            return TRUE;
        case model::PermissionVerdict::ask_user:
            break;
    }
    // Goes from view label to window label to window; if either is gone, the prompt opens without
    // a parent.
    HostWebView* webview = watch->desktop->find_webview(watch->label);
    HostWindow* window = webview != nullptr ? watch->desktop->find_window(webview->window_label) : nullptr;
    ask_user(window != nullptr ? window->window : nullptr, manifest.appName, request, watch->data_directory);
    return TRUE;
}

// A click on one of the page's notifications brings its window up; the engine then runs
// the page's own click handler. The notification may outlive its web view and the
// desktop: it keeps the view's label, looked up at the click.
void on_notification_clicked(WebKitNotification* /*notification*/, gpointer data) {
    const auto* label = static_cast<const std::string*>(data);
    Desktop* desktop = Desktop::instance();
    HostWebView* webview = desktop != nullptr ? desktop->find_webview(*label) : nullptr;
    HostWindow* window = webview != nullptr ? desktop->find_window(webview->window_label) : nullptr;
    if (window != nullptr && window->window != nullptr) {
        gtk_window_present(window->window);
    }
}

gboolean on_show_notification(WebKitWebView* /*view*/, WebKitNotification* notification, gpointer data) {
    const auto* watch = static_cast<const PermissionWatch*>(data);
    // The label is copied for each notification and freed with its connection, so a click never
    // touches `watch`.
    g_signal_connect_data(
        notification, "clicked", G_CALLBACK(on_notification_clicked), new std::string(watch->label),
        [](gpointer label, GClosure*) { delete static_cast<std::string*>(label); }, GConnectFlags{});
    return FALSE;  // the engine shows it through the desktop's notification service
}

struct ContextWatch {
    std::string data_directory;
    std::optional<std::string> web_origin;
};

// With no web origin or no stored answer nothing is handed over, and the engine keeps its own
// default for the page.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
    auto* watch = static_cast<ContextWatch*>(data);
    if (!watch->web_origin) return;
    const model::NotificationChoice choice = read_choice(watch->data_directory);
    if (choice == model::NotificationChoice::unset) return;
    std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> origin(
        webkit_security_origin_new_for_uri(watch->web_origin->c_str()), &webkit_security_origin_unref);
    // A one-element list on the stack, passed as either the allowed or the disallowed origins: a
    // stored denial gives (nullptr, &one).
    GList one{origin.get(), nullptr, nullptr};
    const bool allowed = choice == model::NotificationChoice::allowed;
    webkit_web_context_initialize_notification_permissions(context, allowed ? &one : nullptr, allowed ? nullptr : &one);
}

}  // namespace

// One watch serves both signals of the view, so they see the same label and directory.
void connect_permissions(Desktop& desktop, WebKitWebView* view, std::string webview_label, std::string data_directory) {
    auto* watch = new PermissionWatch{&desktop, std::move(webview_label), std::move(data_directory), {}};
    g_signal_connect_data(
        view, "permission-request", G_CALLBACK(on_permission_request), watch,
        [](gpointer data, GClosure*) { delete static_cast<PermissionWatch*>(data); }, GConnectFlags{});
    // Connected without a notifier, because the connection above already deletes `watch`; a second
    // one would free it twice.
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), watch);
}

void connect_notification_permissions(WebKitWebContext* context, std::string data_directory,
                                      std::optional<std::string> web_origin) {
    // Owned by the connection and freed when the context lets go of it.
    auto* watch = new ContextWatch{std::move(data_directory), std::move(web_origin)};
    g_signal_connect_data(
        context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions), watch,
        [](gpointer data, GClosure*) { delete static_cast<ContextWatch*>(data); }, GConnectFlags{});
}

}  // namespace orvik::host
