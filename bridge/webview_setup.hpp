#pragma once
// How requests of a custom URI scheme reach their handler and how the answer goes back.
// Free of GTK and WebKit, so handlers are tested without a web view.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/one_shot.hpp"

namespace orvik::bridge {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The script world in which the bridge's transport runs: it shares the page's document but
// none of its script globals, and it alone has the script-message channel "ipc".
inline constexpr std::string_view kBridgeWorld = "velka-bridge";

enum class BodyError {
    TooLarge,    // longer than the limit the handler asked for; reading stopped there
    Unreadable,  // the stream failed
};

// Reads a request's body when the handler asks for it, at most `limit` bytes. A handler
// that refuses a request on its headers never reads the body at all. Called at most once,
// on the main thread, during the handler call.
using BodyReader = std::function<std::expected<std::string, BodyError>(std::size_t limit)>;

// A reader of a body already in memory (tests and benchmarks); every read gets a copy.
BodyReader body_from(std::string body);

struct SchemeRequest {
    std::string webview_label;  // empty when the request has no web view
    std::string method;
    std::string uri;
    HeaderPairs headers;
    BodyReader read_body;  // none: the request has no body
};

struct SchemeResponse {
    unsigned status = 200;
    HeaderPairs headers;
    std::string body;
};

// Completes one scheme request. Callable once, from any thread; the host finishes the
// request on the main thread. Later calls are ignored.
using SchemeResponder = app::OneShot<SchemeResponse>;

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A message that the bridge's world posted to the channel "ipc": a call of the page's own
// transport, or a text the page passed to window.ipc.postMessage.
struct ScriptMessage {
    std::string webview_label;
    // The text, or none when it was larger than the sender's limit and so never sent.
    std::optional<std::string> text;
    // Its length in the page (UTF-16 units), as the sender measured it.
    std::size_t size = 0;
    // The URL of the document that posted it, read where the page cannot change it; the
    // web view's last committed URL when the sender gave none.
    std::string page_url;
    // The page load the message belongs to (see the bootstrap script); empty when none.
    std::string page_load;
};

using ScriptMessageHandler = std::function<void(ScriptMessage)>;

// Settles one call posted to the reply channel with its reply text. Callable once, from
// any thread; the host replies on the main thread. A responder let go unused settles the
// call with an error, so that no page promise is left pending.
using ReplyResponder = app::OneShot<std::string>;

// A call the bridge's world posted to the reply channel: the web view it came from, its
// text (see bridge/reply_transport.hpp) and the way to reply.
using ReplyHandler = std::function<void(std::string webview_label, std::string text, ReplyResponder reply)>;

struct UserScript {
    std::string source;
    bool main_frame_only = true;
    std::string world;  // empty: the page's own world
};

// What the bridge attaches to every new web view.
struct WebViewSetup {
    std::vector<UserScript> scripts;  // in order, starting with the one defining window.ipc
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    ScriptMessageHandler ipc_message;
    // Calls posted for a reply; none: the reply channel is not opened.
    ReplyHandler ipc_reply;
    // Texts posted to the channel that are longer than this (as the page measures them)
    // are handed on without their text, never copied.
    std::size_t max_message_size = static_cast<std::size_t>(-1);
};

}  // namespace orvik::bridge
