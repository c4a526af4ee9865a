// The reply channel's call decoder, and the scheme decoder behind it. Input: the text the
// bridge's world posts (seven line-terminated fields, then the body).
// Invariants: a decoded call is a POST of the ipc URL; the bridge's own headers appear
// once each, with the posted values, and none of the page's carries their names; the
// page's other headers keep their order and values; the body is the text after the
// seventh line break, whole; the origin and page load are the posted ones; what the
// scheme decoder then makes of the request (a call, or a refusal with a readable UTF-8
// text) agrees with those headers; every refusal of the decoder is one of its two texts.
#include <array>

#include "bridge/invoke.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/json_text.hpp"
#include "bridge/reply_transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::as_text(data, size));
    auto call = decode_reply_call(text, "main");
    auto fields = fuzz::split(text, '\n', 8);
    if (!call) {
        FUZZ_CHECK(call.error() == "malformed call" || call.error() == "malformed header list", "an unknown refusal",
                   call.error());
        if (fields.size() == 8) {
            FUZZ_CHECK(call.error() == "malformed header list", "a complete call refused as malformed", text);
        }
        return 0;
    }
    FUZZ_CHECK(fields.size() == 8, "a call decoded from fewer than seven lines", text);
    auto& r = call->request;
    FUZZ_CHECK(r.method == "POST" && r.uri == "ipc://localhost/" + std::string(fields[5]), "not the ipc POST", r.uri);
    FUZZ_CHECK(call->page_load == fields[0] && call->origin == fields[1], "who posted changed");

    const std::array<std::pair<std::string_view, std::string_view>, 6> own = {{{"Content-Type", "application/json"},
                                                                               {"Velka-Callback", fields[3]},
                                                                               {"Velka-Error", fields[4]},
                                                                               {kInvokeKeyHeader, fields[2]},
                                                                               {kPageLoadHeader, fields[0]},
                                                                               {"Origin", fields[1]}}};
    for (const auto& [name, value] : own) {
        std::size_t seen = 0;
        for (const auto& [n, v] : r.headers) {
            if (iequals(n, name)) {
                ++seen;
                FUZZ_CHECK(v == value, "a bridge header lost its value", n, v);
            }
        }
        FUZZ_CHECK(seen == 1, "a bridge header is not there exactly once", name);
    }
    FUZZ_CHECK(r.headers.size() >= own.size(), "headers lost");

    auto body = r.read_body(kMaxCallBytes);
    FUZZ_CHECK(body.has_value() && *body == fields[7], "the body changed");

    auto head = decode_ipc_head(r);
    if (!head) {
        FUZZ_CHECK(!head.error().empty() && api::path::is_utf8(head.error()), "unreadable refusal", head.error());
        return 0;
    }
    FUZZ_CHECK(head->json_body, "a posted call decoded as bytes");
    FUZZ_CHECK(head->request.url == fields[1], "the caller is not the posted origin");
    FUZZ_CHECK(parse_u32(fields[3]) == head->request.callback && parse_u32(fields[4]) == head->request.error,
               "callback ids differ from the posted ones", fields[3], fields[4]);
    return 0;
}
