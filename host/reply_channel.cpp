#include "host/reply_channel.hpp"

#include <memory>
#include <string_view>

#include "app/glib_ptr.hpp"
#include "bridge/reply_transport.hpp"
#include "host/desktop.hpp"
#include "model/main_thread.hpp"

namespace orvik::host {
namespace {

// The reply is a boxed type with a count of its own, not a GObject.
struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyRef = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct ReplyTarget {
    Desktop* desktop;
    std::string webview_label;
    bridge::ReplyHandler handler;
};

// One posted call until it is settled. The engine settles a reply let go unanswered with
// `undefined`, silently; so every reply is settled exactly once here: by the handler's
// answer, or, when the handler lets go of its responder without one, with an error. It
// lives and ends on the main thread, where the engine's objects do.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(glib::ref(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (!settled_) {
            const std::string text(bridge::kReplyNotAnswered);
            webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
        }
    }

    // A string of the world that posted, made from the text's bytes without a copy of
    // them: an answer may be megabytes long.
    void settle(std::string text) {
        settled_ = true;
        auto* owned = new std::string(std::move(text));
        glib::Bytes bytes(g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
        auto value = glib::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

private:
    ReplyRef reply_;
    glib::Object<JSCContext> context_;
    bool settled_ = false;
};

gboolean on_reply_call(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) {
    auto* target = static_cast<ReplyTarget*>(data);
    // The last holder may be a worker thread; the reply is still settled and released on
    // the main thread.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(value)),
                                          [](PendingReply* p) { model::post_to_main([p] { delete p; }); });
    if (target->desktop->find_webview(std::string_view(target->webview_label)) == nullptr || !target->handler ||
        !jsc_value_is_string(value)) {
        return TRUE;
    }
    std::string text;
    // As bytes, not as a C string: a text with a NUL in it arrives whole.
    if (glib::Bytes bytes{jsc_value_to_string_as_bytes(value)}) {
        gsize size = 0;
        const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        text.assign(data_bytes != nullptr ? data_bytes : "", size);
    }
    bridge::ReplyResponder responder([pending](std::string answer) {
        model::post_to_main([pending, answer = std::move(answer)]() mutable { pending->settle(std::move(answer)); });
    });
    target->handler(target->webview_label, std::move(text), std::move(responder));
    return TRUE;
}

}  // namespace

bool connect_reply_channel(Desktop& desktop, WebKitUserContentManager* manager, const std::string& webview_label,
                           bridge::ReplyHandler handler) {
    const std::string name(bridge::kReplyChannel);
    const std::string world(bridge::kBridgeWorld);
    // Only in the bridge's world: neither page scripts nor frames can post to it.
    if (webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), world.c_str()) ==
        FALSE) {
        return false;
    }
    auto* target = new ReplyTarget{&desktop, webview_label, std::move(handler)};
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_reply_call), target,
        [](gpointer p, GClosure* /*closure*/) { delete static_cast<ReplyTarget*>(p); }, G_CONNECT_DEFAULT);
    return true;
}

}  // namespace orvik::host
