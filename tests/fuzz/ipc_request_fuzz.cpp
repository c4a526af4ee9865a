// The ipc scheme's request decoder: the headers first, then the body. Input: the URL on
// the first line, then "Name: value" header lines, an empty line and the body (a POST,
// as the page sends it).
// Invariants: a decoded call has a UTF-8 command that survives the page's encoding and
// our decoding again; its callback ids are the headers' numbers; its page load is the
// header's when that is one, else none; a JSON payload serialises to text that parses
// back to the same text; a request refused on its headers is refused the same whatever
// its body; the two steps decode as the one-call form does; every failure is a readable
// UTF-8 message; an answer the bridge writes for the call is valid UTF-8 JSON.
#include <fmt/format.h>

#include "bridge/ipc_scheme.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

bridge::SchemeRequest read_request(std::string_view text, std::string& body) {
    bridge::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    body = fuzz::read_request_head(text, r);
    r.read_body = bridge::body_from(body);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body;
    auto request = read_request(fuzz::as_text(data, size), body);
    // The decoder takes the request's headers; keep what the checks compare with.
    const Headers headers(request.headers);
    auto copy = request;
    auto head = decode_ipc_head(request);
    if (!head) {
        auto other_body = decode_ipc_request(copy, "{ not json");
        FUZZ_CHECK(!other_body && other_body.error() == head.error(), "a refusal on the headers depends on the body",
                   head.error());
    }
    std::expected<InvokeRequest, std::string> decoded =
        head ? decode_ipc_body(*head, body) : std::unexpected(head.error());
    auto one_call = decode_ipc_request(std::move(copy), body);
    FUZZ_CHECK(one_call.has_value() == decoded.has_value(), "the two steps and the one call disagree");
    if (!decoded) {
        FUZZ_CHECK(one_call.error() == decoded.error(), "the two steps and the one call fail differently");
        FUZZ_CHECK(!decoded.error().empty(), "empty decoding error");
        FUZZ_CHECK(api::path::is_utf8(decoded.error()), "decoding error is not UTF-8", decoded.error());
        auto answer = ipc_plain(500, decoded.error());
        FUZZ_CHECK(answer.status == 500 && answer.body == decoded.error(), "500 answer lost its text");
        return 0;
    }
    const auto& call = *decoded;
    FUZZ_CHECK(api::path::is_utf8(call.cmd), "command is not UTF-8", call.cmd);
    auto again = command_from_ipc_url("ipc://localhost/" + fuzz::encode_uri_component(call.cmd));
    FUZZ_CHECK(again == call.cmd, "command changes when the page encodes it again", call.cmd, again);
    FUZZ_CHECK(parse_u32(*headers.get("Velka-Callback")) == call.callback, "callback id differs from its header");
    FUZZ_CHECK(parse_u32(*headers.get("Velka-Error")) == call.error, "error id differs from its header");
    FUZZ_CHECK(call.headers.items() == headers.items(), "request headers lost");
    FUZZ_CHECK(one_call->cmd == call.cmd && one_call->callback == call.callback && one_call->error == call.error &&
                   one_call->page_load == call.page_load,
               "the two steps and the one call decode differently");
    if (auto load = headers.get(kPageLoadHeader); load && is_page_load(*load)) {
        FUZZ_CHECK(call.page_load == *load, "the page load differs from its header", *load);
    } else {
        FUZZ_CHECK(call.page_load.empty(), "a page load the headers do not name", call.page_load);
    }
    if (call.payload.is_json()) {
        // Written as a page writes JSON (a number beyond a double's range as null).
        auto text = page_json_text(call.payload.json());
        auto reparsed = parse_json(text);
        FUZZ_CHECK(reparsed.has_value(), "serialised payload does not parse", text);
        FUZZ_CHECK(page_json_text(reparsed->value()) == text, "payload changes on a second round", text);
        auto answer = ipc_answer(InvokeResponse::ok_json(text));
        FUZZ_CHECK(answer.body == text, "ok answer changed the JSON");
    } else {
        FUZZ_CHECK(call.payload.bytes() == body, "bytes payload differs from the body");
    }
    // Refusals name the command; the answer must still be JSON a page can read.
    auto refusal = ipc_answer(InvokeResponse::error(fmt::format("Command {} not allowed by ACL", call.cmd)));
    auto value = fuzz::require_page_json(refusal.body);
    FUZZ_CHECK(value.is_string() && value.get_string().subview().find(call.cmd) != std::string_view::npos,
               "refusal lost the command", refusal.body);
    return 0;
}
