// The whole page bridge below the web view: a call arrives as an ipc scheme request or
// as a fallback message, is decoded, checked, routed to the path group or the channel
// group and answered. Input: one byte choosing the transport (bit 0) and whether the
// message names a page load (bit 1), then for the scheme the request as ipc_request_fuzz
// reads it, for the fallback the message text.
// Invariants: every call with the right key is answered exactly once (a wrong key never,
// and its body is never read); a scheme answer with a JSON body is valid UTF-8 JSON;
// every script the bridge evaluates in the page parses and is guarded by the message's
// page load when it names one; a fallback call with the right key settles exactly one
// of its callbacks.
#include <array>
#include <numeric>

#include <fmt/format.h>

#include "api/path/path_group.hpp"
#include "app/app_core.hpp"
#include "app/grants.hpp"
#include "app/manifest.hpp"
#include "bridge/bridge.hpp"
#include "bridge/callback_script.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/js_oracle.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

constexpr std::string_view kOrigin = "https://app.example.test/";

InvokeKey fixed_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return *InvokeKey::from_bytes(bytes);
}

struct World {
    std::vector<std::string> scripts;
    std::vector<std::string> diagnostics;
    app::AppCore core{*app::build_manifest(kOrigin), app::build_grant_table()};

    World() {
        BridgeHost host;
        host.evaluate = [this](std::string, std::string script) { scripts.push_back(std::move(script)); };
        host.window_of = [](std::string_view label) -> std::optional<std::string> {
            if (label == "main") return std::string("main");
            return std::nullopt;
        };
        host.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
        core.bridge = Bridge::create(core, fixed_key(), std::move(host));
        api::path::UserEnvironment env;
        env.variable = [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") return std::string("/home/user");
            return std::nullopt;
        };
        env.account_home = [] { return std::optional<std::string>(); };
        core.bridge->groups().add(std::make_unique<api::path::PathGroup>(
            core, env, [] { return std::expected<std::string, std::string>("/home/user/work"); }));
        core.bridge->groups().add(std::make_unique<ChannelGroup>(core.bridge->link()));
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

constexpr std::string_view kPageLoad = "0123456789abcdef0123456789abcdef";

// The request, and a count of the reads of its body.
bridge::SchemeRequest read_request(std::string_view text, std::string& body, const std::shared_ptr<int>& reads) {
    bridge::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    body = fuzz::read_request_head(text, r);
    r.read_body = [reader = bridge::body_from(body), reads](std::size_t limit) {
        ++*reads;
        return reader(limit);
    };
    return r;
}

void require_scripts_parse(const std::vector<std::string>& scripts) {
    for (const auto& s : scripts) {
        if (auto error = fuzz::syntax_error(s)) FUZZ_CHECK(false, "evaluated script does not parse", *error, s);
    }
}

void over_scheme(std::string_view text) {
    auto& w = world();
    std::string body;
    auto reads = std::make_shared<int>(0);
    auto request = read_request(text, body, reads);
    const Headers headers(request.headers);
    const bool right_key = headers.get("Velka-Invoke-Key") == fixed_key().reveal();
    auto copy = request;
    const bool head_decodes = decode_ipc_head(copy).has_value();
    int answers = 0;
    bridge::SchemeResponse last;
    w.core.bridge->on_scheme_request(request, bridge::SchemeResponder([&](bridge::SchemeResponse r) {
                                         ++answers;
                                         last = std::move(r);
                                     }));
    FUZZ_CHECK(*reads <= 1, "the body was read more than once");
    if (head_decodes && !right_key) {
        FUZZ_CHECK(answers == 0, "a call with a wrong key was answered");
        FUZZ_CHECK(*reads == 0, "the body of a call with a wrong key was read");
        return;
    }
    FUZZ_CHECK(answers == 1, "call not answered exactly once", fmt::format("{} answers", answers));
    const Headers out(last.headers);
    if (last.status == 200 && out.get("Content-Type") == "application/json") {
        fuzz::require_page_json(last.body);
        FUZZ_CHECK(out.get("Velka-Response").has_value(), "JSON answer without Velka-Response");
    }
    FUZZ_CHECK(out.get("Access-Control-Allow-Origin") == "*", "answer lacks the CORS header");
    require_scripts_parse(w.scripts);
}

// The script inside the page-load guard, which must be there exactly when the message
// named a page load.
std::string_view unguarded(std::string_view script, std::string_view page_load) {
    const auto empty = for_page_load(page_load, "");
    std::string open;
    open_page_guard(open, page_load);
    const std::string_view close = std::string_view(empty).substr(open.size());
    FUZZ_CHECK(script.starts_with(open) && script.ends_with(close) && script.size() >= empty.size(),
               "a script for a page load is not guarded by it", script);
    return script.substr(open.size(), script.size() - empty.size());
}

void over_fallback(std::string_view text, std::string_view page_load) {
    auto& w = world();
    auto parsed = parse_fallback_message(text, std::string(kOrigin));
    bridge::ScriptMessage message;
    message.webview_label = "main";
    message.text = std::string(text);
    message.size = text.size();
    message.page_url = std::string(kOrigin);
    message.page_load = std::string(page_load);
    w.core.bridge->on_message(std::move(message));
    require_scripts_parse(w.scripts);
    for (auto& script : w.scripts) script = std::string(unguarded(script, page_load));
    if (!parsed) {
        FUZZ_CHECK(w.scripts.size() == 1 && w.scripts[0].starts_with("console.error("),
                   "unreadable message not reported once to the console");
        return;
    }
    if (parsed->request.invoke_key != fixed_key().reveal()) {
        FUZZ_CHECK(w.scripts.empty(), "a message with a wrong key got an answer");
        return;
    }
    FUZZ_CHECK(w.scripts.size() == 1, "fallback call not answered by exactly one script",
               fmt::format("{} scripts", w.scripts.size()));
    const auto& s = w.scripts[0];
    const auto ok = fmt::format("window.__VELKA_INTERNALS__.runCallback({}, ", parsed->request.callback);
    const auto err = fmt::format("window.__VELKA_INTERNALS__.runCallback({}, ", parsed->request.error);
    FUZZ_CHECK(s.starts_with(ok) || s.starts_with(err) || s.starts_with("window.__VELKA_INTERNALS__.invoke("),
               "answer script settles no callback of the call", s);
    auto got = fuzz::delivered(s);
    FUZZ_CHECK(!got.starts_with("<exception"), "answer script throws", got, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto& w = world();
    w.scripts.clear();
    w.diagnostics.clear();
    const auto text = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0)
        over_scheme(text);
    else
        over_fallback(text, (data[0] & 2) != 0 ? kPageLoad : std::string_view());
    return 0;
}
