#include "bridge/bridge.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "bridge/access.hpp"
#include "bridge/fallback.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/page_scripts.hpp"

namespace orvik::bridge {

std::shared_ptr<Bridge> Bridge::create(app::AppCore& core, InvokeKey key, BridgeHost host) {
    return std::make_shared<Bridge>(core, std::move(key), std::move(host));
}

Bridge::Bridge(app::AppCore& core, InvokeKey key, BridgeHost host)
    : core_(core), key_(std::move(key)), host_(std::move(host)), link_(std::make_shared<PageLink>()) {
    if (core_.manifest.webOrigin) {
        web_origin_ = CallerUrl::parse(*core_.manifest.webOrigin);
    }
    invoke_script_ = render_invoke_script(key_);
    link_->evaluate = host_.evaluate;
}

void Bridge::report_wrong_key() {
    // Never the process key, and no page text: one fixed line.
    constexpr std::string_view kLine =
        "A page call carried a wrong `__VELKA_INVOKE_KEY__` value; it was dropped without an answer.";
    if (host_.diagnostic) {
        host_.diagnostic(kLine);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kLine.size()), kLine.data());
}

void Bridge::dispatch(const CallSite& site, InvokeRequest request, const Responder& respond) {
    auto url = CallerUrl::parse(request.url);
    const bool local = url && is_local(*url, web_origin_);

    if (!key_.matches(request.invoke_key)) {
        report_wrong_key();
        return;
    }

    const CallerOrigin origin{local, request.url};
    std::optional<std::vector<app::GrantEntry>> grants;
    bool app_grants = false;
    core_.grants.read([&](const app::GrantTable& table, bool grants_app_commands) {
        grants = resolve_access(table, request.cmd, site.window_label, site.webview_label, origin);
        app_grants = grants_app_commands;
    });

    const auto key = split_command_key(request.cmd);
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
    call.respond = respond;
    call.app = &core_;
    call.grants = std::move(grants).value_or(std::vector<app::GrantEntry>{});
    call.link = link_;
    try {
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
    } catch (const std::exception& e) {
        respond(InvokeResponse::error(e.what()));
    }
}

void Bridge::on_scheme_request(host::SchemeRequest request, const host::SchemeResponder& respond) {
    if (request.method == "OPTIONS") {
        respond(ipc_preflight());
        return;
    }
    if (request.method != "POST") {
        respond(ipc_plain(405, "only POST and OPTIONS are allowed"));
        return;
    }
    std::optional<std::string> window;
    if (!request.webview_label.empty() && host_.window_of) {
        window = host_.window_of(request.webview_label);
    }
    if (!window) {
        respond(ipc_plain(500, "failed to acquire webview reference"));
        return;
    }
    auto call = decode_ipc_request(request);
    if (!call) {
        respond(ipc_plain(500, std::move(call.error())));
        return;
    }
    dispatch(CallSite{std::move(request.webview_label), std::move(*window)}, std::move(*call),
             Responder([respond](InvokeResponse response) { respond(ipc_answer(std::move(response))); }));
}

void Bridge::on_message(const std::string& webview_label, const std::string& message, std::string page_url) {
    auto parsed = parse_fallback_message(message, std::move(page_url));
    if (!parsed) {
        if (host_.evaluate) {
            host_.evaluate(webview_label, console_error_script(parsed.error()));
        }
        return;
    }
    std::optional<std::string> window = host_.window_of ? host_.window_of(webview_label) : std::nullopt;
    if (!window) {
        return;  // the web view went away; nothing to answer to
    }
    FallbackReturn to;
    auto caller = CallerUrl::parse(parsed->request.url);
    to.page = BodyOwner{webview_label, caller && is_local(*caller, web_origin_)};
    to.callback = parsed->request.callback;
    to.error = parsed->request.error;
    to.direct = parsed->request.cmd != kFetchCommand && !parsed->custom_protocol_ipc_blocked;
    dispatch(CallSite{webview_label, std::move(*window)}, std::move(parsed->request),
             Responder([link = link_, to = std::move(to)](InvokeResponse response) {
                 answer_fallback(*link, to, std::move(response));
             }));
}

std::vector<host::UserScript> Bridge::scripts_for(const app::WindowSpec& spec, const std::string& window_label,
                                                  const std::string& webview_label) const {
    BridgeScriptInputs inputs;
    inputs.window_label = window_label;
    inputs.webview_label = webview_label;
    inputs.invoke_script = &invoke_script_;
    inputs.lock_prototypes = core_.manifest.lockPrototypes;
    inputs.expose_global_api = core_.manifest.exposeGlobalApi;
    inputs.zoom_hotkeys = spec.zoomHotkeysEnabled;
    inputs.use_https_scheme = spec.useHttpsScheme;
    inputs.group_scripts = groups_.page_scripts();
    return build_bridge_scripts(inputs);
}

host::WebViewSetup Bridge::webview_setup(const app::WindowSpec& spec) {
    host::WebViewSetup setup;
    setup.scripts = scripts_for(spec, spec.label, spec.label);
    auto self = shared_from_this();
    setup.schemes.emplace_back(std::string(kIpcScheme),
                               [self](host::SchemeRequest request, const host::SchemeResponder& respond) {
                                   self->on_scheme_request(std::move(request), respond);
                               });
    setup.ipc_message = [self](const std::string& label, const std::string& message, std::string page_url) {
        self->on_message(label, message, std::move(page_url));
    };
    return setup;
}

}  // namespace orvik::bridge
