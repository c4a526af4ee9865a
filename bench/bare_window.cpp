// The floors of the benchmarks: the least a GTK 3 + WebKitGTK program does, written directly
// against WebKit with nothing of ours linked, so that a floor cannot share our faults.
//
//   orvik_bare_window URL CERTIFICATE_FILE DATA_DIRECTORY [floors]
//
// Without "floors" (the start-up and memory rows): one https page in a window of the
// product's size, with a persistent data directory like the product's. No menu, no bridge,
// no schemes, no user scripts.
//
// With "floors" (the round-trip rows) the same window also has one scheme handler
// ("benchfloor"), one script-message handler ("benchmsg") and one script-message handler
// with reply ("benchreply"), each doing only what any transport must: read the call,
// answer it. The scheme answers by path:
//   /small   "{}"                      /sink    reads the body, answers "null"
//   /json?size=n   n bytes of records  /bytes?size=n   n bytes
//   /eval    evaluates "window.__benchPong()" in the page, then answers "null"
//   /form/…  "{}" with the response headers a call's answer carries
//   /form-hop/…  the same after a hop to a worker thread and back, as an asynchronous
//            command takes
// A script message is answered by evaluating "window.__benchPong()" in the page (the form
// of the simplest peer, which keeps no key); a message with reply by the reply "{}".
// A second script world ("benchworld") has a script that takes a call from the page by a
// DOM event and makes it from there in the call form a page's client must follow, the
// least any transport does that keeps its secrets out of the page's world: over the
// scheme (/form/), as a script message ("benchworldform", answered by a guarded script
// that runs its callback) or as a script message with reply ("benchworldreply", answered
// by the tagged reply "j{}"); the last two also after the worker hop ("benchworldformhop",
// "benchworldreplyhop").
//
// The certificate is the benchmark server's own, trusted for the loopback host only, as
// the test variant of the program does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace {

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct BytesUnref {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct ScriptUnref {
    void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
struct SourceUnref {
    void operator()(GSource* s) const { g_source_unref(s); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// The same texts the test commands answer with, made once per kind and size.
const std::string& body_of(const std::string& kind, std::uint32_t size) {
    static std::map<std::pair<std::string, std::uint32_t>, std::string> made;
    auto [it, fresh] = made.try_emplace({kind, size});
    std::string& out = it->second;
    if (!fresh) return out;
    if (kind == "bytes") {
        out.resize(size);
        for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
    } else {  // an array of small records, about `size` bytes
        out = "[";
        for (std::uint32_t i = 0; out.size() + 80 < size; ++i) {
            if (i != 0) out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
                   "\",\"tags\":[\"a\",\"b\"],\"value\":" + std::to_string(i) + ".5}";
        }
        out += "]";
    }
    return out;
}

std::uint32_t size_parameter(const char* uri) {
    const char* at = std::strstr(uri, "size=");
    return at != nullptr ? static_cast<std::uint32_t>(std::strtoul(at + 5, nullptr, 10)) : 0;
}

void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type, bool call_form = false) {
    std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new_static(body.data(), body.size()));
    Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    Owned<WebKitURISchemeResponse> reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(reply.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(reply.get(), type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    if (call_form) {
        // What the call form reads to pick its callback.
        soup_message_headers_append(headers, "Velka-Response", "ok");
        soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Velka-Response");
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

constexpr std::string_view kPong = "window.__benchPong()";

constexpr const char* kWorld = "benchworld";

// Runs in the second world: a "bench-hop" event from the page carries a call in the call
// form a page's client must follow, with nothing of ours: "<kind><head>\n<body>", the head
// naming the command and its two callbacks. The kind picks the carrier:
//   f  the scheme (/form/)       g  the same, answered after the worker hop (/form-hop/)
//   n  a script message          o  the same after the worker hop
//   r  a script message with reply, its text in the fields our transport posts
//   s  the same after the worker hop
// The answer goes back to the page by a "bench-form-answer" event naming the callback it
// is for: over the scheme picked by the response's headers and type, with reply by the
// reply's tag. (A script message's answer is a script the program evaluates in the page.)
constexpr const char* kWorldScript = R"js(;(function () {
  const key = '00000000000000000000'
  const pageLoad = '0123456789abcdef0123456789abcdef'
  const answer = (detail) => dispatchEvent(new CustomEvent('bench-form-answer', { detail }))
  function form(detail, path) {
    const end = detail.indexOf('\n')
    const [cmd, callback, error, contentType] = JSON.parse(detail.slice(1, end))
    const formHeaders = { 'Content-Type': contentType, 'Velka-Callback': String(callback),
                          'Velka-Error': String(error), 'Velka-Invoke-Key': key, 'Velka-Page-Load': pageLoad }
    fetch('benchfloor://localhost/' + path + encodeURIComponent(cmd),
          { method: 'POST', body: detail.slice(end + 1), headers: formHeaders })
      .then((response) => {
        const id = response.headers.get('Velka-Response') === 'ok' ? callback : error
        const type = (response.headers.get('content-type') || '').split(',')[0]
        const kind = type === 'application/json' ? 'j' : 't'
        return response.text().then((text) => answer(kind + id + '\n' + text))
      })
  }
  function withReply(detail, name) {
    const end = detail.indexOf('\n')
    const [cmd, callback, error] = JSON.parse(detail.slice(1, end))
    const text = pageLoad + '\n' + window.origin + '\n' + key + '\n' + callback + '\n' + error + '\n' +
                 encodeURIComponent(cmd) + '\n\n' + detail.slice(end + 1)
    window.webkit.messageHandlers[name].postMessage(text).then((reply) => {
      const tag = reply[0]
      answer((tag === 'j' ? 'j' + callback : tag === 'e' ? 'j' + error : 't' + error) + '\n' + reply.slice(1))
    }, (e) => answer('t' + error + '\n' + String(e)))
  }
  const carriers = {
    f: (detail) => form(detail, 'form/'),
    g: (detail) => form(detail, 'form-hop/'),
    n: (detail) => window.webkit.messageHandlers.benchworldform.postMessage(detail.slice(1)),
    o: (detail) => window.webkit.messageHandlers.benchworldformhop.postMessage(detail.slice(1)),
    r: (detail) => withReply(detail, 'benchworldreply'),
    s: (detail) => withReply(detail, 'benchworldreplyhop')
  }
  addEventListener('bench-hop', (event) => carriers[event.detail[0]](event.detail))
})()
)js";

void pong(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(view, kPong.data(), static_cast<gssize>(kPong.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The hop an asynchronous command takes: handed to a pool of workers, one per processor,
// and from a worker back to the main loop, where the answer is made.
gboolean run_back_on_main(gpointer task) {
    (*static_cast<std::function<void()>*>(task))();
    return G_SOURCE_REMOVE;
}

// The source's destroy notify: the task goes with its source, also one that never ran.
void free_task(gpointer task) {
    delete static_cast<std::function<void()>*>(task);
}

void post_back_to_main(gpointer task, gpointer /*pool_data*/) {
    std::unique_ptr<GSource, SourceUnref> back(g_idle_source_new());
    g_source_set_priority(back.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(back.get(), run_back_on_main, task, free_task);
    g_source_attach(back.get(), nullptr);  // the context takes a reference of its own
}

// A reference of our own to a request, let go where the last copy goes (the main loop).
std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
    return {WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), Unref{}};
}

void after_worker_hop(std::function<void()> then) {
    static GThreadPool* workers =
        g_thread_pool_new(post_back_to_main, nullptr, static_cast<gint>(g_get_num_processors()), TRUE, nullptr);
    g_thread_pool_push(workers, new std::function<void()>(std::move(then)), nullptr);
}

void on_floor_request(WebKitURISchemeRequest* request, gpointer /*data*/) {
    static const std::string kSmall = "{}";
    static const std::string kNull = "null";
    // The body is read whole, as a transport must; the getter hands over a reference.
    if (Owned<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)}) {
        static char chunk[64 * 1024];
        while (g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr) > 0) {
        }
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (std::strcmp(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
        answer(request, kNull, "text/plain");
    } else if (std::strncmp(path, "/json", 5) == 0) {
        answer(request, body_of("records", size_parameter(uri)), "application/json");
    } else if (std::strncmp(path, "/bytes", 6) == 0) {
        answer(request, body_of("bytes", size_parameter(uri)), "application/octet-stream");
    } else if (std::strncmp(path, "/sink", 5) == 0) {
        answer(request, kNull, "application/json");
    } else if (std::strncmp(path, "/form-hop/", 10) == 0) {
        // Held until the answer is made on the main loop again.
        after_worker_hop([held = hold(request)] { answer(held.get(), kSmall, "application/json", true); });
    } else if (std::strncmp(path, "/form/", 6) == 0) {
        answer(request, kSmall, "application/json", true);
    } else if (std::strncmp(path, "/eval", 5) == 0) {
        pong(webkit_uri_scheme_request_get_web_view(request));  // the view is not ours to release
        answer(request, kNull, "application/json");
    } else {
        answer(request, kSmall, "application/json");
    }
}

void on_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer view) {
    // The text is read as any transport must read it, then answered at once.
    std::unique_ptr<GBytes, BytesUnref> text(
        jsc_value_to_string_as_bytes(webkit_javascript_result_get_js_value(result)));
    pong(static_cast<WebKitWebView*>(view));
}

// A call posted in the call form (a JSON object naming its success "callback"), answered
// in the form a callback must take: a script of its own per answer, guarded by the page
// load that asked, that runs the named callback through the page's registry.
std::string form_answer(WebKitJavascriptResult* result) {
    std::unique_ptr<GBytes, BytesUnref> text(
        jsc_value_to_string_as_bytes(webkit_javascript_result_get_js_value(result)));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    const std::string_view message(data != nullptr ? data : "", size);
    constexpr std::string_view kCallback = "\"callback\":";
    const auto at = message.find(kCallback);
    if (at == std::string_view::npos) return {};
    const unsigned long id = std::strtoul(std::string(message.substr(at + kCallback.size(), 12)).c_str(), nullptr, 10);
    return "if (window.__benchInternals.pageLoad === '0123456789abcdef0123456789abcdef') {\n"
           "window.__benchInternals.runCallback(" +
           std::to_string(id) + ", {})\n}";
}

void evaluate(WebKitWebView* view, const std::string& script) {
    if (script.empty()) return;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void on_message_form(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer view) {
    evaluate(static_cast<WebKitWebView*>(view), form_answer(result));
}

// The same, answered after the worker hop of an asynchronous command.
void on_message_form_hop(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer view) {
    after_worker_hop([view, script = form_answer(result)] { evaluate(static_cast<WebKitWebView*>(view), script); });
}

// A message with reply, answered by the reply's string; the reply is a boxed type with a
// count of its own. The text is read as any transport must read it.
struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
struct ValueUnref {
    void operator()(JSCValue* v) const { g_object_unref(v); }
};

void settle(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
    std::unique_ptr<JSCValue, ValueUnref> value(jsc_value_new_string(context, text));
    webkit_script_message_reply_return_value(reply, value.get());
}

std::unique_ptr<GBytes, BytesUnref> read_call(JSCValue* value) {
    return std::unique_ptr<GBytes, BytesUnref>(jsc_value_to_string_as_bytes(value));
}

gboolean on_reply(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer text) {
    read_call(value);
    settle(reply, jsc_value_get_context(value), static_cast<const char*>(text));
    return TRUE;
}

// The same, settled on the main loop after the worker hop of an asynchronous command.
gboolean on_reply_hop(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer text) {
    read_call(value);
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply), ReplyUnref{});
    std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), Unref{});
    after_worker_hop([held, context, text] { settle(held.get(), context.get(), static_cast<const char*>(text)); });
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool floors = argc == 5 && std::strcmp(argv[4], "floors") == 0;
    if (argc != 4 && !floors) {
        std::fprintf(stderr, "usage: %s URL CERTIFICATE_FILE DATA_DIRECTORY [floors]\n", argv[0]);
        return 2;
    }
    Owned<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", argv[3], "base-cache-directory", argv[3], nullptr)));
    Owned<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    GError* raw_error = nullptr;
    Owned<GTlsCertificate> certificate(g_tls_certificate_new_from_file(argv[2], &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!certificate) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[2], error->message);
        return 1;
    }
    webkit_web_context_allow_tls_certificate_for_host(context.get(), certificate.get(), "127.0.0.1");
    if (floors) {
        webkit_web_context_register_uri_scheme(context.get(), "benchfloor", on_floor_request, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, "benchfloor");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "benchfloor");
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context.get());
    if (floors) {
        WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
        g_signal_connect(scripts, "script-message-received::benchmsg", G_CALLBACK(on_message), view);
        webkit_user_content_manager_register_script_message_handler(scripts, "benchmsg");
        // The reply handlers' data is the reply's text: "{}" in the page's world, the tagged
        // "j{}" of the call form in the second.
        static char kPlainReply[] = "{}";
        static char kTaggedReply[] = "j{}";
        g_signal_connect(scripts, "script-message-with-reply-received::benchreply", G_CALLBACK(on_reply), kPlainReply);
        webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "benchreply", nullptr);
        g_signal_connect(scripts, "script-message-with-reply-received::benchworldreply", G_CALLBACK(on_reply),
                         kTaggedReply);
        webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "benchworldreply", kWorld);
        g_signal_connect(scripts, "script-message-with-reply-received::benchworldreplyhop", G_CALLBACK(on_reply_hop),
                         kTaggedReply);
        webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "benchworldreplyhop", kWorld);
        g_signal_connect(scripts, "script-message-received::benchworldform", G_CALLBACK(on_message_form), view);
        webkit_user_content_manager_register_script_message_handler_in_world(scripts, "benchworldform", kWorld);
        g_signal_connect(scripts, "script-message-received::benchworldformhop", G_CALLBACK(on_message_form_hop), view);
        webkit_user_content_manager_register_script_message_handler_in_world(scripts, "benchworldformhop", kWorld);
        std::unique_ptr<WebKitUserScript, ScriptUnref> world_script(
            webkit_user_script_new_for_world(kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(scripts, world_script.get());  // takes its own reference
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
