// Command argument decoding from page payloads: every declared type under every
// payload shape. Invariants: a decoded value is what the payload held (integers in
// range and equal, strings equal); every failure is an "invalid args" text that goes
// to the page as valid UTF-8 JSON and reads back unchanged; channel ids survive their
// string form.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/path/path_group.hpp"
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

// Checks the failure side only: a value that decodes is dropped here, and integer_agrees and the
// string check in the entry point compare values for their types. A refusal must name the key it
// was asked for, so an error about "b" while reading "a" fails.
template <typename T>
void decode_all(const Args& args, std::string_view key) {
    auto got = args.get<T>(key);
    if (!got) {
        FUZZ_CHECK(got.error().starts_with(fmt::format("invalid args `{}` for command `", key)), "odd argument error",
                   got.error());
        // The error takes the form a page would get, a JSON body, and is parsed back. Comparing
        // the parsed string with the original catches quoting or escaping that alters a key or a
        // piece of the payload quoted in the text.
        auto body = InvokeResponse::error(got.error()).body;
        auto back = fuzz::require_page_json(body);
        FUZZ_CHECK(back.is_string() && back.get_string() == got.error(), "argument error changed on the way", body);
    }
}

// Compares a decoded integer with the number in the payload, in the payload's own 64-bit kind.
// With {"a": 300}, std::uint8_t has to refuse; a decoder that wrapped it to 44 would fail here, as
// 44 is not 300.
template <typename T>
void integer_agrees(const Args& args, const boost::json::value& payload, std::string_view key) {
    auto got = args.get<T>(key);
    if (!got || !payload.is_object()) return;
    // at() throws when the key is absent, so this relies on a successful decode of a plain integer
    // meaning the key is there. An optional T would break that.
    const auto& v = payload.get_object().at(key);
    // A number held as a double is neither kind, so decoding one as an integer fails the check
    // below.
    if (v.is_int64())
        FUZZ_CHECK(static_cast<std::int64_t>(*got) == v.get_int64(), "integer changed");
    else
        FUZZ_CHECK(v.is_uint64() && static_cast<std::uint64_t>(*got) == v.get_uint64(), "integer changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    CommandCall call;
    call.command = "probe";
    call.webview_label = "main";
    call.link = std::make_shared<PageLink>();
    call.link->evaluate = [](std::string, std::string) {};
    auto parsed = parse_json(text);
    // Text that is not JSON becomes a raw byte payload, so one input format reaches both payload
    // shapes.
    if (parsed)
        call.payload.data = std::move(*parsed);
    else
        call.payload.data = Bytes(text);
    const Args args(call);
    // A null value for byte payloads: it is not an object, so integer_agrees returns early.
    const boost::json::value empty;
    const auto& payload = call.payload.is_json() ? call.payload.json() : empty;

    for (std::string_view key : {"a", "b", "path", "directory", "x"}) {
        decode_all<std::string>(args, key);
        decode_all<bool>(args, key);
        decode_all<double>(args, key);
        decode_all<std::uint8_t>(args, key);
        decode_all<std::int16_t>(args, key);
        decode_all<std::uint32_t>(args, key);
        decode_all<std::int64_t>(args, key);
        decode_all<std::uint64_t>(args, key);
        decode_all<std::optional<std::string>>(args, key);
        decode_all<std::vector<std::string>>(args, key);
        decode_all<std::optional<std::vector<std::uint32_t>>>(args, key);
        decode_all<api::path::StandardDir>(args, key);
        decode_all<PageChannel>(args, key);
        decode_all<std::optional<PageChannel>>(args, key);
        integer_agrees<std::uint8_t>(args, payload, key);
        integer_agrees<std::int16_t>(args, payload, key);
        integer_agrees<std::uint32_t>(args, payload, key);
        integer_agrees<std::int64_t>(args, payload, key);
        if (auto s = args.get<std::string>(key)) {
            FUZZ_CHECK(payload.get_object().at(key).get_string() == *s, "string changed");
            // Ids are compared, not spellings, so the text may differ from the form rebuilt from
            // the prefix and number.
            if (auto id = PageChannel::parse_id(*s)) {
                auto again = PageChannel::parse_id(fmt::format("{}{}", PageChannel::kPrefix, *id));
                FUZZ_CHECK(again && *again == *id, "channel id changed in its string form", *s);
            }
        }
    }
    return 0;
}
