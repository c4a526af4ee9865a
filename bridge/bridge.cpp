/*
 * Takes page calls in by ipc scheme, script message or reply call, turns each into an
 * InvokeRequest and passes it to dispatch, which checks key and grants before routing it to a
 * command group. A reply call is recast as a scheme request and shares that path. Answers return
 * through a responder built at the entry, which also holds the in-flight ticket. The PageLink is
 * shared with responders and channels, so an answer can still reach the page after the entry has
 * returned. webview_setup connects the entries to a web view and needs a bridge owned by a
 * shared_ptr.
 */
#include "bridge/bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "bridge/access.hpp"
#include "bridge/app_scheme.hpp"
#include "bridge/callback_script.hpp"
#include "bridge/heap_release.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/reply_transport.hpp"

namespace orvik::bridge {

std::shared_ptr<Bridge> Bridge::create(app::AppCore& core, InvokeKey key, BridgeHost host) {
    return std::make_shared<Bridge>(core, std::move(key), std::move(host));
}

// The core is held by reference, so it must outlive the bridge and every handler that keeps the
// bridge alive.
Bridge::Bridge(app::AppCore& core, InvokeKey key, BridgeHost host)
    : core_(core),
      key_(std::move(key)),
      host_(std::move(host)),
      link_(std::make_shared<PageLink>()),
      in_flight_(InFlight::create()) {
    // With no web origin in the manifest, or one that does not parse, web_origin_ stays empty and
    // is_local compares callers with the app scheme origin instead.
    if (core_.manifest.webOrigin) {
        web_origin_ = CallerUrl::parse(*core_.manifest.webOrigin);
    }
    // Both scripts are rendered once and reused for every web view. The key is passed to the
    // transport script and not to the invoke script.
    invoke_script_ = render_invoke_script();
    transport_script_ = render_transport_script(key_);
    link_->evaluate = host_.evaluate;
}

void Bridge::report_wrong_key() {
    // Never the process key, and no page text: one fixed line.
    constexpr std::string_view kLine =
        "A page call carried a wrong `__VELKA_INVOKE_KEY__` value; it was dropped without an answer.";
    // A keyless page in a loop would otherwise write into the user's session log at will.
    auto line = wrong_key_lines_.admit(kLine, DiagnosticLimit::Clock::now());
    // When the limiter returns nothing, the dropped call leaves no line at all. What gets written
    // below is the limiter's text, not kLine directly.
    if (!line) {
        return;
    }
    if (host_.diagnostic) {
        host_.diagnostic(*line);
        return;
    }
    std::fprintf(stderr, "%s\n", line->c_str());
}

// Reporting is part of the check, so a caller just returns on false. A scheme call passes here
// twice, before its body is read and again in dispatch; a wrong key stops at the first check and
// is reported there.
bool Bridge::key_matches(std::string_view candidate) {
    if (key_.matches(candidate)) {
        return true;
    }
    report_wrong_key();
    return false;
}

void Bridge::dispatch(const CallSite& site, InvokeRequest request, const Responder& respond) {
    auto url = CallerUrl::parse(request.url);
    // A URL that does not parse counts as remote, which puts the call under the grant check below.
    const bool local = url && is_local(*url, web_origin_);

    if (!key_matches(request.invoke_key)) {
        return;
    }
    // Only a call that carries the key tells which document the web view shows.
    link_->queue.note_page_load(site.webview_label, request.page_load);
    // The key and the page load are the bridge's own: no handler sees them.
    request.headers.remove(kInvokeKeyHeader);
    // Both headers must go before request.headers is moved into the CommandCall, which is what a
    // handler receives.
    request.headers.remove(kPageLoadHeader);

    const CallerOrigin origin{local, request.url};
    std::optional<std::vector<app::GrantEntry>> grants;
    bool app_grants = false;
    // The grants and the app-commands flag are read in one visit, so both describe the same state
    // of the table. They are copied to locals because the decision and the handler need them after
    // the read has ended.
    core_.grants.read([&](const app::GrantTable& table, bool grants_app_commands) {
        grants = resolve_access(table, request.cmd, site.window_label, site.webview_label, origin);
        app_grants = grants_app_commands;
    });

    const auto key = split_command_key(request.cmd);
    // Group commands, remote callers and, when app_grants is set, application commands need a
    // grant. A local call to an ungrouped command with app_grants unset skips the check and ends
    // as "not found" instead of "not allowed by ACL". kFetchCommand is exempt because the channel
    // queue makes its own check: it compares the asking page with the owner of the parked body.
    const bool checked = (key.plugin || !origin.local || app_grants) && request.cmd != kFetchCommand;
    if (checked && !grants) {
        respond(InvokeResponse::error(fmt::format("Command {} not allowed by ACL", request.cmd)));
        return;
    }
    if (!key.plugin) {
        // The application registers no commands of its own.
        respond(InvokeResponse::error(fmt::format("Command {} not found", request.cmd)));
        return;
    }

    CommandCall call;
    call.command = std::string(key.command);
    call.payload = std::move(request.payload);
    call.headers = std::move(request.headers);
    call.webview_label = site.webview_label;
    call.window_label = site.window_label;
    call.local = origin.local;
    call.page_load = std::move(request.page_load);
    // A copy, so a handler can keep it and answer after dispatch has returned, while the reference
    // stays usable for the error answers below.
    call.respond = respond;
    call.app = &core_;
    // An exempt fetch call may arrive here without grants; its handler then gets an empty list.
    call.grants = std::move(grants).value_or(std::vector<app::GrantEntry>{});
    call.link = link_;
    try {
        // The handler answers by itself when the route is Handled; the other routes are answered
        // here. The catch blocks answer for a handler that throws, so a handler must throw before
        // it has answered, not after.
        switch (groups_.route(key.group, call)) {
            case GroupRegistry::Route::Handled:
                return;
            case GroupRegistry::Route::UnknownGroup:
                respond(InvokeResponse::error(fmt::format("plugin {} not found", key.group)));
                return;
            case GroupRegistry::Route::UnknownCommand:
                respond(InvokeResponse::error(fmt::format("Command {} not found", key.command)));
                return;
        }
    } catch (const CommandFailure& e) {
        respond(InvokeResponse::error(e.text()));
    } catch (const std::exception& e) {
        respond(InvokeResponse::error(e.what()));
    }
}

void Bridge::on_scheme_request(SchemeRequest request, const SchemeResponder& respond) {
    // A browser's preflight names the custom headers but does not carry their values, so it has to
    // be answered before any key is looked for.
    if (request.method == "OPTIONS") {
        respond(ipc_preflight());
        return;
    }
    if (request.method != "POST") {
        respond(ipc_plain(405, "only POST and OPTIONS are allowed"));
        return;
    }
    std::optional<std::string> window;
    // An empty label, a host without window_of and an unknown web view all leave window empty and
    // end in the same 500 answer.
    if (!request.webview_label.empty() && host_.window_of) {
        window = host_.window_of(request.webview_label);
    }
    if (!window) {
        respond(ipc_plain(500, "failed to acquire webview reference"));
        return;
    }
    auto head = decode_ipc_head(request);
    if (!head) {
        respond(ipc_plain(500, std::move(head.error())));
        return;
    }
    // A caller without the key costs its headers and nothing more: the one diagnostic
    // line, no answer of the bridge's (the host fails the request, which lets the engine
    // free it), and the body is never read.
    if (!key_matches(head->request.invoke_key)) {
        return;
    }
    std::string body;
    if (request.read_body) {
        // The limit goes to the reader itself, so an oversized body is refused while it is read,
        // not after it has been collected. A request without a reader goes on with an empty body.
        auto read = request.read_body(kMaxCallBytes);
        if (!read) {
            if (read.error() == BodyError::TooLarge) {
                respond(ipc_plain(413, std::string(kCallTooLarge)));
            } else {
                respond(ipc_plain(500, "Internal server error: could not create request."));
            }
            return;
        }
        body = std::move(*read);
    }
    // Taken now because the body is moved into the decoder below, while the size is still needed
    // when the answer comes.
    const std::size_t call_bytes = body.size();
    // Admission follows the key check, so a scheme call with a wrong key takes no share of the web
    // view's budget. It comes before the decoding, so a refused call is not decoded.
    auto ticket = in_flight_->admit(request.webview_label, call_bytes);
    if (!ticket) {
        // Sent as a command error through ipc_answer, unlike the transport failures around it,
        // which use ipc_plain with a status.
        respond(ipc_answer(InvokeResponse::error(std::string(kTooManyInFlight))));
        release_heap_after_call(call_bytes);
        return;
    }
    auto call = decode_ipc_body(std::move(*head), std::move(body));
    if (!call) {
        respond(ipc_plain(500, std::move(call.error())));
        release_heap_after_call(call_bytes);
        return;
    }
    // The responder owns the ticket, so the call stays counted for as long as a handler keeps a
    // copy of the responder, even after this method returns.
    dispatch(CallSite{std::move(request.webview_label), std::move(*window)}, std::move(*call),
             Responder([respond, call_bytes, ticket = std::move(ticket)](InvokeResponse response) {
                 const std::size_t answer_bytes = response.body.size();
                 respond(ipc_answer(std::move(response)));
                 // The larger side counts: a 2 KB call with a 5 MB answer passes 5 MB. This runs
                 // after respond, when the answer has been handed over.
                 release_heap_after_call(std::max(call_bytes, answer_bytes));
             }));
}

void Bridge::on_message(ScriptMessage message) {
    // Label and page load are copied out first, since the refusals need them even when parsing
    // fails. The false for local is provisional; the caller's URL decides it further down.
    const BodyOwner page{message.webview_label, false, message.page_load};
    auto refuse = [&](std::string_view why) {
        if (host_.evaluate) {
            host_.evaluate(page.webview_label, for_page_load(page.page_load, console_error_script(why)));
        }
    };
    // The page's own client refuses such calls itself, with an answer; this is for texts
    // posted by hand, which cannot be answered.
    if (!message.text || message.size > kMaxCallBytes || message.text->size() > kMaxCallBytes) {
        refuse(kCallTooLarge);
        return;
    }
    const std::size_t call_bytes = message.text->size();
    auto parsed = parse_fallback_message(*message.text, std::move(message.page_url));
    message.text.reset();  // parsed; the text is not needed any more
    if (!parsed) {
        refuse(parsed.error());
        release_heap_after_call(call_bytes);
        return;
    }
    const std::string& webview_label = page.webview_label;
    std::optional<std::string> window = host_.window_of ? host_.window_of(webview_label) : std::nullopt;
    if (!window) {
        return;  // the web view went away; nothing to answer to
    }
    // The page load comes from the message, not from the text the page wrote, so dispatch and the
    // answer's guard use the same value.
    parsed->request.page_load = page.page_load;
    // Everything the answer needs is copied here, because the request is moved into dispatch
    // below.
    FallbackReturn to;
    auto caller = CallerUrl::parse(parsed->request.url);
    to.page = BodyOwner{webview_label, caller && is_local(*caller, web_origin_), page.page_load};
    to.callback = parsed->request.callback;
    to.error = parsed->request.error;
    to.direct = parsed->request.cmd != kFetchCommand && !parsed->custom_protocol_ipc_blocked;
    auto ticket = in_flight_->admit(webview_label, call_bytes);
    if (!ticket) {
        // The callback ids are known by now, so unlike the refusals above this one can be answered
        // to the page.
        answer_fallback(*link_, to, InvokeResponse::error(std::string(kTooManyInFlight)));
        release_heap_after_call(call_bytes);
        return;
    }
    // The key of a message is first compared inside dispatch. On a mismatch the responder is
    // dropped uncalled, and its ticket goes with it.
    dispatch(
        CallSite{webview_label, std::move(*window)}, std::move(parsed->request),
        Responder([link = link_, to = std::move(to), call_bytes, ticket = std::move(ticket)](InvokeResponse response) {
            const std::size_t answer_bytes = response.body.size();
            answer_fallback(*link, to, std::move(response));
            release_heap_after_call(std::max(call_bytes, answer_bytes));
        }));
}

void Bridge::on_reply_call(std::string webview_label, std::string text, const ReplyResponder& reply) {
    auto call = decode_reply_call(std::move(text), std::move(webview_label));
    if (!call) {
        reply("t" + call.error());
        return;
    }
    auto caller = CallerUrl::parse(call->origin);
    // Built before call->request is moved away. A page load that fails is_page_load becomes empty,
    // because the guard script writes the value unescaped between quotes.
    BodyOwner owner{call->request.webview_label, caller && is_local(*caller, web_origin_),
                    is_page_load(call->page_load) ? std::move(call->page_load) : std::string()};
    // Unanswered (a wrong key), the responder goes unused and the host settles the reply
    // with an error of its own.
    on_scheme_request(std::move(call->request),
                      SchemeResponder([link = link_, owner = std::move(owner), reply](SchemeResponse response) {
                          reply(encode_reply(std::move(response), link->queue, owner));
                      }));
}

std::vector<UserScript> Bridge::scripts_for(const app::WindowSpec& spec, const std::string& window_label,
                                            const std::string& webview_label) const {
    BridgeScriptInputs inputs;
    inputs.window_label = window_label;
    inputs.webview_label = webview_label;
    // Pointers to members, not copies; they stay valid because the inputs are used up before this
    // method returns.
    inputs.invoke_script = &invoke_script_;
    inputs.transport_script = &transport_script_;
    inputs.lock_prototypes = core_.manifest.lockPrototypes;
    inputs.expose_global_api = core_.manifest.exposeGlobalApi;
    inputs.zoom_hotkeys = spec.zoomHotkeysEnabled;
    inputs.use_https_scheme = spec.useHttpsScheme;
    inputs.group_scripts = groups_.page_scripts();
    return build_bridge_scripts(inputs);
}

WebViewSetup Bridge::webview_setup(const app::WindowSpec& spec) {
    WebViewSetup setup;
    // The window and its web view share one label here.
    setup.scripts = scripts_for(spec, spec.label, spec.label);
    // Each handler holds a strong reference, so the bridge lives as long as any web view keeps its
    // setup. Without a shared_ptr owner this call throws std::bad_weak_ptr.
    auto self = shared_from_this();
    setup.schemes.emplace_back(std::string(kIpcScheme), [self](SchemeRequest request, const SchemeResponder& respond) {
        self->on_scheme_request(std::move(request), respond);
    });
    // The application's own scheme; its answers allow the origin of the page the web view
    // is created with.
    auto address = app::page_address(core_.manifest, spec.url);
    setup.schemes.emplace_back(std::string(kAppScheme),
                               app_scheme_handler(core_.manifest, window_origin(address ? *address : spec.url)));
    setup.ipc_message = [self](ScriptMessage message) { self->on_message(std::move(message)); };
    setup.ipc_reply = [self](std::string webview_label, std::string text, ReplyResponder reply) {
        self->on_reply_call(std::move(webview_label), std::move(text), reply);
    };
    // The same limit that on_message applies, so host and bridge agree on the largest message.
    setup.max_message_size = kMaxCallBytes;
    return setup;
}

}  // namespace orvik::bridge
