// The fallback transport's message parser. Invariants: a parsed message written back
// as a message object, the way a page writes it, parses to the same call (decode ->
// encode -> decode; a number beyond a double's range comes back as null, as
// JSON.stringify writes it); a refusal is reported by a console.error script that
// parses, with the parser's message intact.
#include <fmt/format.h>

#include "bridge/json_text.hpp"
#include "bridge/message_transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/js_oracle.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

constexpr std::string_view kPage = "https://app.example.test/page";

std::string encode(const FallbackMessage& m, const boost::json::value& payload) {
    boost::json::object headers;
    for (const auto& [name, value] : m.request.headers.items()) headers[name] = value;
    boost::json::object options{{"headers", std::move(headers)},
                                {"customProtocolIpcBlocked", m.custom_protocol_ipc_blocked}};
    boost::json::object message{{"cmd", m.request.cmd},          {"callback", m.request.callback},
                                {"error", m.request.error},      {"payload", payload},
                                {"options", std::move(options)}, {"__VELKA_INVOKE_KEY__", m.request.invoke_key}};
    return boost::json::serialize(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto parsed = parse_fallback_message(text, std::string(kPage));
    if (!parsed) {
        const auto& message = parsed.error();
        FUZZ_CHECK(!message.empty(), "empty parse error");
        FUZZ_CHECK(api::path::is_utf8(message), "parse error is not UTF-8", message);
        auto script = console_error_script(message);
        if (auto error = fuzz::syntax_error(script))
            FUZZ_CHECK(false, "console.error script does not parse", *error, script);
        auto shown = fuzz::evaluate_to_json(script.substr(std::string_view("console.error").size()));
        FUZZ_CHECK(shown == boost::json::serialize(boost::json::string(message)), "console message changed", shown,
                   message);
        return 0;
    }
    const auto& m = *parsed;
    FUZZ_CHECK(m.request.payload.is_json(), "fallback payload must be JSON");
    FUZZ_CHECK(m.request.url == kPage, "caller URL is not the page's");
    // Headers that got through are valid; a second round keeps the call as it is.
    // (Duplicate header names cannot be written back as one object, so such calls
    // compare by their first value, which is what lookups see.)
    const auto payload_text = page_json_text(m.request.payload.json());
    auto payload = parse_json(payload_text);
    FUZZ_CHECK(payload.has_value(), "payload written as a page writes it does not parse", payload_text);
    auto encoded = encode(m, payload->value());
    auto again = parse_fallback_message(encoded, std::string(kPage));
    FUZZ_CHECK(again.has_value(), "re-encoded message does not parse", encoded, again ? "" : again.error());
    FUZZ_CHECK(again->request.cmd == m.request.cmd && again->request.callback == m.request.callback &&
                   again->request.error == m.request.error && again->request.invoke_key == m.request.invoke_key &&
                   again->custom_protocol_ipc_blocked == m.custom_protocol_ipc_blocked,
               "call changed on a second round", encoded);
    FUZZ_CHECK(page_json_text(again->request.payload.json()) == page_json_text(m.request.payload.json()),
               "payload changed on a second round", encoded);
    for (const auto& [name, value] : m.request.headers.items()) {
        FUZZ_CHECK(again->request.headers.get(name).has_value(), "header lost", name);
    }
    return 0;
}
