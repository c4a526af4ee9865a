/*
 * Gives the benchmark baseline endpoints that do almost no work of their own. A scheme request has
 * its body drained first, then its path selects a reply, which answer() wraps in a stream and
 * hands to WebKit. The script message route has no reply stream: it only runs the pong script in
 * the view it was connected with. The scheme is registered on a web context, while the message
 * handler needs a webview that the desktop can already find by label.
 */
#include "tests/support/bench_floor.hpp"

#include <cstdlib>
#include <cstring>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/glib_ptr.hpp"
#include "host/desktop.hpp"
#include "tests/support/test_commands.hpp"

namespace orvik::testsupport {
namespace {

// Parses the digits after the first "size=" in the URI, stopping at the first other character:
// "/json?size=4096&x=1" gives 4096. Without the parameter the size is 0.
std::uint32_t size_parameter(const char* uri) {
    const char* at = std::strstr(uri, "size=");
    return at != nullptr ? static_cast<std::uint32_t>(std::strtoul(at + 5, nullptr, 10)) : 0;
}

// Reads the body as the bridge does; the getter hands over a reference, released here.
void drain(glib::Object<GInputStream> stream) {
    // A request without a body has no stream. The loop below ends on 0 (end of body) and on -1
    // (read error) alike.
    if (!stream) return;
    static char chunk[64 * 1024];
    while (g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
}

// The bytes borrow the string instead of copying it, so `body` must stay alive and unchanged until
// WebKit has read the stream, which can be after this returns. That is why the fixed replies are
// static.
void answer(WebKitURISchemeRequest* request, const std::string* body, const char* type) {
    glib::Bytes bytes(g_bytes_new_static(body->data(), body->size()));
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
    webkit_uri_scheme_response_set_status(reply.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(reply.get(), type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    // The calling page has another origin than this scheme, so without these headers its fetch
    // could not read the reply.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_floor_request(WebKitURISchemeRequest* request, gpointer /*data*/) {
    static const std::string kSmall = "{}";
    static const std::string kNull = "null";
    drain(glib::adopt(webkit_uri_scheme_request_get_http_body(request)));
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A CORS preflight is answered before the path is looked at, so a preflight for /eval does not
    // run the pong script.
    if (std::strcmp(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
        answer(request, &kNull, "text/plain");
    } else if (std::strncmp(path, "/json", 5) == 0) {
        // The path carries no query, so the size is read from the full URI.
        answer(request, &test_body("records", size_parameter(uri)), "application/json");
    } else if (std::strncmp(path, "/bytes", 6) == 0) {
        answer(request, &test_body("bytes", size_parameter(uri)), "application/octet-stream");
    } else if (std::strncmp(path, "/sink", 5) == 0) {
        answer(request, &kNull, "application/json");
    } else if (std::strncmp(path, "/eval", 5) == 0) {
        // The floor of a page event: one line of script evaluated in the calling page,
        // then the answer, as an emit evaluates its delivery and then answers.
        static constexpr std::string_view kPong = "window.__benchPong()";
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);  // not ours to release
        // With no callback the evaluation is not awaited; the answer follows at once.
        webkit_web_view_evaluate_javascript(view, kPong.data(), static_cast<gssize>(kPong.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        answer(request, &kNull, "application/json");
    } else {
        answer(request, &kSmall, "application/json");
    }
}

void on_bench_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer view) {
    // Read the message as the bridge's handler does, then answer at once.
    glib::Chars text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    static constexpr std::string_view kPong = "window.__benchPong()";
    webkit_web_view_evaluate_javascript(static_cast<WebKitWebView*>(view), kPong.data(),
                                        static_cast<gssize>(kPong.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool bench_floor_enabled() {
    const char* flag = std::getenv("ORVIK_BENCH_FLOOR");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

void register_bench_floor_scheme(void* web_context) {
    auto* context = static_cast<WebKitWebContext*>(web_context);
    webkit_web_context_register_uri_scheme(context, "benchfloor", on_floor_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so an https page may fetch from it without being blocked as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, "benchfloor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "benchfloor");
}

void add_bench_message_handler(const std::string& webview_label) {
    host::Desktop* desktop = host::Desktop::instance();
    host::HostWebView* webview = desktop != nullptr ? desktop->find_webview(webview_label) : nullptr;
    if (webview == nullptr) return;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview->view);
    // Connected before the name is registered, so no message can arrive without a listener. The
    // signal detail must equal the registered name.
    g_signal_connect(manager, "script-message-received::benchmsg", G_CALLBACK(on_bench_message), webview->view);
    webkit_user_content_manager_register_script_message_handler(manager, "benchmsg");
}

}  // namespace orvik::testsupport
