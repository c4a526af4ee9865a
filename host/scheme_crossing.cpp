#include "host/scheme_crossing.hpp"

#include <libsoup/soup.h>

#include <expected>
#include <memory>
#include <string_view>

#include "app/glib_ptr.hpp"
#include "host/desktop.hpp"
#include "model/main_thread.hpp"

namespace orvik::host {
namespace {

struct SchemeBinding {
    Desktop* desktop;
    bridge::SchemeHandler handler;
};

bool visible_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

void finish_scheme_request(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
    auto* body = new std::string(std::move(response.body));
    const auto size = static_cast<gint64>(body->size());
    glib::Bytes bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = glib::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0 && visible_ascii(value)) {
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
    glib::Error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Reads at most `limit` bytes of a request body; stops as soon as there is more.
std::expected<std::string, bridge::BodyError> read_body(GInputStream* stream, std::size_t limit) {
    std::string body;
    if (stream == nullptr) {
        return body;
    }
    char chunk[64 * 1024];
    while (true) {
        glib::Error error;
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, glib::out(error));
        if (n < 0) {
            return std::unexpected(bridge::BodyError::Unreadable);
        }
        if (n == 0) {
            return body;
        }
        if (body.size() + static_cast<std::size_t>(n) > limit) {
            return std::unexpected(bridge::BodyError::TooLarge);
        }
        body.append(chunk, static_cast<std::size_t>(n));
    }
}

// A reference that may be let go on any thread but is released on the main thread, where
// the engine's objects live.
template <typename T>
std::shared_ptr<T> share_released_on_main(glib::Object<T> object) {
    return std::shared_ptr<T>(object.release(), [](T* raw) { model::post_to_main([raw] { glib::adopt(raw); }); });
}

// What the engine leaves unfinished keeps the request, and with it the whole request
// body, for as long as the page lives; so every request is finished exactly once. The
// handler's answer finishes it; a handler that lets go of its responder without
// answering (a call it will not answer, such as one without the invoke key) gets the
// request failed here, with a text that tells the page nothing.
class PendingSchemeRequest {
public:
    explicit PendingSchemeRequest(WebKitURISchemeRequest* request) : request_(glib::ref(request)) {}
    PendingSchemeRequest(const PendingSchemeRequest&) = delete;
    PendingSchemeRequest& operator=(const PendingSchemeRequest&) = delete;
    ~PendingSchemeRequest() {
        if (!finished_) {
            fail_scheme_request(request_.get(), "The request was not answered.");
        }
    }
    void finish(bridge::SchemeResponse response) {
        finished_ = true;
        finish_scheme_request(request_.get(), std::move(response));
    }

private:
    glib::Object<WebKitURISchemeRequest> request_;
    bool finished_ = false;
};

// The crossing from WebKit to a scheme handler: request in, a responder that can be
// called once from any thread, completion back on the main thread.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr) {
        fail_scheme_request(request, "Could not get uri.");
        return;
    }
    bridge::SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method != nullptr ? method : "GET";
    req.uri = uri;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<bridge::HeaderPairs*>(out)->emplace_back(name, value);
            },
            &req.headers);
    }
    // The body is read only if the handler asks for it, and only as far as it allows.
    // The stream is ours to release (its getter hands over a reference).
    if (auto stream = glib::adopt(webkit_uri_scheme_request_get_http_body(request))) {
        auto held_stream = share_released_on_main(std::move(stream));
        req.read_body = [held_stream](std::size_t limit) { return read_body(held_stream.get(), limit); };
    }
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
        if (HostWebView* webview = binding->desktop->find_webview(view)) {
            req.webview_label = webview->label;
        }
    }
    // The last holder may be a worker thread; the request is still finished and released
    // on the main thread.
    std::shared_ptr<PendingSchemeRequest> pending(
        new PendingSchemeRequest(request), [](PendingSchemeRequest* p) { model::post_to_main([p] { delete p; }); });
    bridge::SchemeResponder responder([pending](bridge::SchemeResponse response) {
        model::post_to_main(
            [pending, response = std::move(response)]() mutable { pending->finish(std::move(response)); });
    });
    binding->handler(std::move(req), std::move(responder));
}

}  // namespace

void register_scheme(Desktop& desktop, WebKitWebContext* context, const std::string& name,
                     bridge::SchemeHandler handler) {
    auto* binding = new SchemeBinding{&desktop, std::move(handler)};
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, binding,
                                           [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    // Pages fetch these schemes from https origins: without the secure mark WebKit
    // blocks them as mixed content, and without CORS it refuses cross-origin fetches.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace orvik::host
