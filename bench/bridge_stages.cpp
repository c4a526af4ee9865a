// The native stages of one ipc call, timed in-process without a web view: what the bridge
// spends between the host handing it a scheme request and the answer it hands back.
// Times are the CPU time of this thread (so that other processes on the machine weigh
// less than on wall-clock rows), per call, the median of several repetitions.
//
//   orvik_bridge_stages            a table for people
//   orvik_bridge_stages --lines    "key microseconds" lines for the invoke benchmark
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "app/app_core.hpp"
#include "app/grants.hpp"
#include "app/manifest.hpp"
#include "bridge/bridge.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/json_text.hpp"
#include "bridge/reply_transport.hpp"
#include "tests/support/test_commands.hpp"

#ifdef ORVIK_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using namespace orvik;

constexpr const char* kOrigin = "https://127.0.0.1:47811";
constexpr int kRepetitions = 9;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Microseconds per call of `step`, the median of the repetitions of `calls` calls.
double per_call_us(int calls, const std::function<void()>& step) {
    std::vector<double> samples;
    for (int r = 0; r < kRepetitions; ++r) {
        const double t0 = thread_seconds();
        for (int i = 0; i < calls; ++i) step();
        samples.push_back((thread_seconds() - t0) * 1e6 / calls);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The request as the host builds it from what WebKit hands over for a page's fetch.
bridge::SchemeRequest small_request(const std::string& key) {
    bridge::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    r.uri = "ipc://localhost/plugin%3Atest%7Cecho";
    r.headers = {{"Content-Type", "application/json"},
                 {"Velka-Callback", "3141592653"},
                 {"Velka-Error", "2718281828"},
                 {"Velka-Invoke-Key", key},
                 {"Origin", kOrigin},
                 {"Referer", std::string(kOrigin) + "/"},
                 {"Accept", "*/*"},
                 {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"}};
    return r;
}

// About 1 MiB of small records, as the payload row of the invoke benchmark sends.
std::string records_payload() {
    std::string text = "{\"records\":[";
    for (int i = 0; text.size() < 1024 * 1024 - 80; ++i) {
        if (i > 0) text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
                "\",\"tags\":[\"a\",\"b\"],\"value\":" + std::to_string(i) + ".5}";
    }
    text += "]}";
    return text;
}

#ifdef ORVIK_HAVE_SIMDJSON
// What adopting simdjson for incoming payloads would cost: its parse, then the Boost.JSON
// value the command tables decode arguments from, in the same arena the bridge uses.
boost::json::value to_boost(simdjson::dom::element e, const boost::json::storage_ptr& sp) {
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::ARRAY: {
            boost::json::array out(sp);
            const simdjson::dom::array items = e.get_array().value_unsafe();
            for (auto item : items) out.push_back(to_boost(item, sp));
            return out;
        }
        case element_type::OBJECT: {
            boost::json::object out(sp);
            const simdjson::dom::object fields = e.get_object().value_unsafe();
            for (auto field : fields) out.emplace(field.key, to_boost(field.value, sp));
            return out;
        }
        case element_type::INT64:
            return boost::json::value(e.get_int64().value_unsafe(), sp);
        case element_type::UINT64:
            return boost::json::value(e.get_uint64().value_unsafe(), sp);
        case element_type::DOUBLE:
            return boost::json::value(e.get_double().value_unsafe(), sp);
        case element_type::STRING:
            return boost::json::value(boost::json::string_view(e.get_string().value_unsafe()), sp);
        case element_type::BOOL:
            return boost::json::value(e.get_bool().value_unsafe(), sp);
        case element_type::NULL_VALUE:
            break;
    }
    return boost::json::value(nullptr, sp);
}
#endif

struct Stage {
    const char* key;
    const char* name;
    double us;
};

}  // namespace

int main(int argc, char** argv) {
    const bool lines = argc > 1 && std::strcmp(argv[1], "--lines") == 0;
    app::AppCore core(*app::build_manifest(std::string(kOrigin) + "/"), app::build_grant_table());
    const auto key = bridge::InvokeKey::generate();
    if (!key) {
        std::fprintf(stderr, "no invoke key: %s\n", key.error().c_str());
        return 1;
    }
    const std::string key_text = key->reveal();
    bridge::BridgeHost host;
    host.window_of = [](std::string_view label) -> std::optional<std::string> {
        if (label == "main") return std::string("main");
        return std::nullopt;
    };
    // Fallback answers are scripts; each one counts as an answer.
    std::size_t scripts = 0;
    host.evaluate = [&scripts](std::string, std::string script) { scripts += script.empty() ? 0 : 1; };
    core.bridge = bridge::Bridge::create(core, *key, std::move(host));
    testsupport::register_test_commands(core);
    auto& bridge = *core.bridge;

    // The host hands the body over as a reader; each call gets its own copy, as WebKit's
    // stream would give it.
    const bridge::SchemeRequest small = small_request(key_text);
    const std::string small_body = "{}";
    bridge::SchemeRequest large = small;
    large.uri = "ipc://localhost/plugin%3Atest%7Csink";
    const std::string large_body = records_payload();
    auto with_body = [](const bridge::SchemeRequest& prototype, const std::string& body) {
        bridge::SchemeRequest r = prototype;
        r.read_body = bridge::body_from(body);
        return r;
    };

    // Every answer lands here; a step that is not answered at once would show as a miss.
    // The host makes one responder per request (it answers once), and so does this.
    std::size_t answered = 0, bytes = 0;
    auto respond_scheme = [&] {
        return bridge::SchemeResponder([&](bridge::SchemeResponse r) {
            ++answered;
            bytes += r.body.size();
        });
    };

    std::vector<Stage> stages;
    const int n = 20000;
    stages.push_back({"copy_request", "copying the request (part of every row below)", per_call_us(n, [&] {
                          bridge::SchemeRequest r = with_body(small, small_body);
                          bytes += r.headers.size();
                      })});
    stages.push_back({"decode_small", "decoding a small call (URL, headers, \"{}\")", per_call_us(n, [&] {
                          auto call = bridge::decode_ipc_request(small, small_body);
                          if (!call) std::abort();
                      })});
    {
        auto decoded = *bridge::decode_ipc_request(small, small_body);
        stages.push_back({"dispatch_small", "dispatch and answer of plugin:test|echo", per_call_us(n, [&] {
                              bridge::InvokeRequest call = decoded;
                              bridge.dispatch({"main", "main"}, std::move(call),
                                              bridge::Responder([&](bridge::InvokeResponse a) {
                                                  ++answered;
                                                  bytes += a.body.size();
                                              }));
                          })});
    }
    stages.push_back({"answer_small", "writing the HTTP answer of \"{}\"", per_call_us(n, [&] {
                          auto out = bridge::ipc_answer(bridge::InvokeResponse::ok_json("{}"));
                          bytes += out.body.size();
                      })});
    const std::size_t before_handler = answered;
    stages.push_back({"handler_small", "whole scheme handler, small call", per_call_us(n, [&] {
                          bridge.on_scheme_request(with_body(small, small_body), respond_scheme());
                      })});
    const bool all_answered = answered - before_handler == static_cast<std::size_t>(n) * kRepetitions;

    // The same small call as the page's client sends it by script message once the scheme
    // has failed, and as a page posts one by hand (which leaves answers to the channel).
    auto message_of = [&](bool blocked) {
        bridge::ScriptMessage m;
        m.webview_label = "main";
        m.text = std::string(R"({"__VELKA_INVOKE_KEY__":")") + key_text +
                 R"(","cmd":"plugin:test|echo","callback":3141592653,"error":2718281828,"payload":{},)" +
                 R"("options":{"customProtocolIpcBlocked":)" + (blocked ? "true" : "false") + "}}";
        m.size = m.text->size();
        m.page_url = std::string(kOrigin) + "/";
        m.page_load = "0123456789abcdef0123456789abcdef";
        return m;
    };
    const bridge::ScriptMessage client_message = message_of(true);
    const bridge::ScriptMessage hand_message = message_of(false);
    const std::size_t before_messages = scripts;
    stages.push_back({"message_small", "whole script-message handler, small call (page client)",
                      per_call_us(n, [&] { bridge.on_message(client_message); })});
    stages.push_back({"message_small_hand", "whole script-message handler, small call (by hand)",
                      per_call_us(n, [&] { bridge.on_message(hand_message); })});
    const bool all_messages_answered = scripts - before_messages == static_cast<std::size_t>(2 * n) * kRepetitions;

    // The same small call as the bridge's world posts it to the reply channel: one text, decoded
    // into the scheme request it stands for and answered by one tagged text.
    const std::string reply_text = std::string("0123456789abcdef0123456789abcdef\n") + kOrigin + "\n" + key_text +
                                   "\n3141592653\n2718281828\nplugin%3Atest%7Cecho\n\n{}";
    std::size_t replies = 0;
    stages.push_back({"reply_decode_small", "decoding a small call posted for a reply", per_call_us(n, [&] {
                          auto call = bridge::decode_reply_call(reply_text, "main");
                          if (!call) std::abort();
                      })});
    stages.push_back({"reply_small", "whole reply handler, small call", per_call_us(n, [&] {
                          bridge.on_reply_call("main", reply_text, bridge::ReplyResponder([&](std::string answer) {
                                                   replies += answer.starts_with('j') ? 1 : 0;
                                                   bytes += answer.size();
                                               }));
                      })});
    const bool all_replied = replies == static_cast<std::size_t>(n) * kRepetitions;

    const int m = 20;
    stages.push_back({"parse_1mib", "JSON parse of a 1 MiB payload (payload arena)", per_call_us(m, [&] {
                          auto v = bridge::parse_json(large_body);
                          if (!v) std::abort();
                      })});
    stages.push_back({"parse_1mib_plain", "JSON parse of a 1 MiB payload (default storage)", per_call_us(m, [&] {
                          boost::json::value v = boost::json::parse(large_body);
                          bytes += v.is_object() ? 1 : 0;
                      })});
#ifdef ORVIK_HAVE_SIMDJSON
    {
        simdjson::dom::parser sj;
        const simdjson::padded_string padded(large_body);
        stages.push_back(
            {"parse_1mib_simdjson", "simdjson parse of the 1 MiB payload (its own tree only)", per_call_us(m, [&] {
                 auto doc = sj.parse(padded);
                 if (doc.error()) std::abort();
             })});
        stages.push_back({"parse_1mib_simdjson_value",
                          "simdjson parse and the Boost.JSON value handlers read (payload arena)", per_call_us(m, [&] {
                              // The padded copy is part of it: a request body has no padding.
                              const simdjson::padded_string body(large_body);
                              auto doc = sj.parse(body);
                              if (doc.error()) std::abort();
                              auto arena = bridge::payload_arena(large_body.size());
                              auto v = to_boost(doc.value_unsafe(), boost::json::storage_ptr(arena.get()));
                              bytes += v.is_object() ? 1 : 0;
                          })});
    }
#endif
    stages.push_back({"copy_1mib", "copying the 1 MiB request (part of the rows below)", per_call_us(m, [&] {
                          bridge::SchemeRequest r = with_body(large, large_body);
                          bytes += r.headers.size();
                      })});
    stages.push_back({"decode_1mib", "decoding the 1 MiB request (headers, parse)", per_call_us(m, [&] {
                          auto call = bridge::decode_ipc_request(large, large_body);
                          if (!call) std::abort();
                      })});
    stages.push_back({"handler_1mib", "whole scheme handler, 1 MiB payload to plugin:test|sink", per_call_us(m, [&] {
                          bridge.on_scheme_request(with_body(large, large_body), respond_scheme());
                      })});

    if (lines) {
        for (const auto& s : stages) std::printf("%s %.3f\n", s.key, s.us);
    } else {
        std::printf("Native stages of one ipc call (thread CPU time, median of %d repetitions)\n\n", kRepetitions);
        for (const auto& s : stages) std::printf("%-60s %12.3f us\n", s.name, s.us);
    }
    if (!all_answered) {
        std::fprintf(stderr, "some scheme requests were not answered at once\n");
        return 1;
    }
    if (!all_replied) {
        std::fprintf(stderr, "some calls posted for a reply were not answered at once with a value\n");
        return 1;
    }
    if (!all_messages_answered) {
        std::fprintf(stderr, "some script messages were not answered at once\n");
        return 1;
    }
    return bytes > 0 ? 0 : 1;
}
