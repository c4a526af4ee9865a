#pragma once
// How requests of a custom URI scheme reach their handler and how the answer goes back.
// Free of GTK and WebKit, so handlers are tested without a web view.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/one_shot.hpp"

namespace orvik::host {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string webview_label;  // empty when the request has no web view
    std::string method;
    std::string uri;
    HeaderPairs headers;
    std::string body;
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

// A message posted by a page through window.ipc.postMessage, with the URL of the page
// that was last committed in that web view (not the URL a pending navigation goes to).
using ScriptMessageHandler =
    std::function<void(const std::string& webview_label, std::string message, std::string page_url)>;

struct UserScript {
    std::string source;
    bool main_frame_only = true;
};

// What the bridge attaches to every new web view.
struct WebViewSetup {
    std::vector<UserScript> scripts;  // after the host's own window.ipc script
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    ScriptMessageHandler ipc_message;
};

}  // namespace orvik::host
