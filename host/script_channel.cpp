#include "host/script_channel.hpp"

#include <string_view>

#include "app/glib_ptr.hpp"
#include "bridge/script_message.hpp"
#include "host/desktop.hpp"

namespace orvik::host {
namespace {

struct MessageTarget {
    Desktop* desktop;
    bridge::ScriptMessageHandler handler;
    std::size_t max_size;  // texts longer than this (in the page's units) are not copied
};

void delete_message_target(gpointer data, GClosure* /*closure*/) {
    delete static_cast<MessageTarget*>(data);
}

// Messages come from the bridge's own world as one text (see bridge/script_message.hpp).
void on_ipc_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "orvik-webview-label"));
    HostWebView* sender = label != nullptr ? target->desktop->find_webview(std::string_view(label)) : nullptr;
    if (sender == nullptr || !target->handler) {
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string posted;
    if (jsc_value_is_string(value)) {
        // As bytes, not as a C string: a text with a NUL in it arrives whole.
        if (glib::Bytes bytes{jsc_value_to_string_as_bytes(value)}) {
            gsize size = 0;
            const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            posted.assign(text != nullptr ? text : "", size);
        }
    }
    target->handler(
        bridge::read_script_message(std::move(posted), sender->label, sender->committed_uri, target->max_size));
}

}  // namespace

void connect_script_channel(Desktop& desktop, WebKitUserContentManager* manager, const std::string& webview_label,
                            bridge::ScriptMessageHandler handler, std::size_t max_size) {
    auto* message_target = new MessageTarget{&desktop, std::move(handler), max_size};
    g_object_set_data_full(G_OBJECT(manager), "orvik-webview-label", g_strdup(webview_label.c_str()), g_free);
    g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(on_ipc_message), message_target,
                          delete_message_target, G_CONNECT_DEFAULT);
    // Only in the bridge's world: neither page scripts nor frames can post to it.
    const std::string world(bridge::kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "ipc", world.c_str());
}

}  // namespace orvik::host
