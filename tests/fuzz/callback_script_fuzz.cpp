// Answers written into a page as script: whatever JSON text a command answers with, the
// script the bridge builds must parse and hand the callback the very value the text
// means (as the engine's own JSON.parse reads it). The same holds for the JSON.parse
// form used for large answers, for page-made channel messages and for bytes.
#include <fmt/format.h>

#include "bridge/callback_script.hpp"
#include "bridge/channel.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/js_oracle.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

void require_delivers(std::string_view script, CallbackId id, const std::string& expected, std::string_view text) {
    if (auto error = fuzz::syntax_error(script)) {
        FUZZ_CHECK(false, "script does not parse", *error, script);
    }
    auto got = fuzz::delivered(script);
    FUZZ_CHECK(got == fmt::format("{}:{}", id, expected), "callback got another value", got, expected, text);
}

// Every script sent on a channel parses and, run in a page, ends in the callback or in
// the fetch of a parked body.
void require_channel_scripts(const std::vector<std::string>& scripts, std::string_view text) {
    for (const auto& script : scripts) {
        if (auto error = fuzz::syntax_error(script)) {
            FUZZ_CHECK(false, "channel script does not parse", *error, script, text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const CallbackId id = static_cast<CallbackId>(size * 2654435761u);

    auto script = callback_script(id, text);
    const bool is_json = check_json(text).has_value();
    FUZZ_CHECK(script.has_value() == is_json, "callback_script and check_json disagree", text);

    if (is_json) {
        const auto expected = fuzz::engine_view_of_json(text);
        FUZZ_CHECK(!expected.starts_with("<exception"), "the engine rejects JSON the bridge accepts", expected, text);
        require_delivers(*script, id, expected, text);

        // The same value inside a container big enough for the JSON.parse form.
        std::string big = fmt::format("[{},\"{}\"]", text, std::string(kParseWrapperThreshold, 'x'));
        auto wrapped = callback_script(id, big);
        FUZZ_CHECK(wrapped.has_value(), "a wrapped valid value fails", text);
        FUZZ_CHECK(wrapped->find("JSON.parse('") != std::string::npos, "large container not wrapped");
        require_delivers(*wrapped, id, fuzz::engine_view_of_json(big), text);

        // The expression the templates use for JSON values.
        auto parsed = fuzz::evaluate_to_json(json_parse_expression(text));
        FUZZ_CHECK(parsed == expected, "JSON.parse form changes the value", parsed, expected, text);

        // A page-made channel message: { message, index }.
        auto link = std::make_shared<PageLink>();
        std::vector<std::string> scripts;
        link->evaluate = [&](std::string, std::string s) { scripts.push_back(std::move(s)); };
        auto sent = send_on_channel(*link, {"main", true, ""}, id, {ChannelBody::Kind::Json, std::string(text)}, 7);
        FUZZ_CHECK(sent.has_value(), "channel refused valid JSON", text);
        require_channel_scripts(scripts, text);
        if (text.size() < kDirectJsonLimit && !scripts.empty()) {
            auto got = fuzz::delivered(scripts.back());
            auto want = fmt::format("{}:{{\"message\":{},\"index\":7}}", id, expected);
            FUZZ_CHECK(got == want, "channel message changed", got, want, text);
        }
    }

    // Bytes go as a byte array, directly or parked.
    auto link = std::make_shared<PageLink>();
    std::vector<std::string> scripts;
    link->evaluate = [&](std::string, std::string s) { scripts.push_back(std::move(s)); };
    auto sent =
        send_on_channel(*link, {"main", true, ""}, id, {ChannelBody::Kind::Raw, std::string(text)}, std::nullopt);
    FUZZ_CHECK(sent.has_value(), "bytes refused");
    require_channel_scripts(scripts, text);
    if (text.size() < kDirectBytesLimit) {
        FUZZ_CHECK(scripts.size() == 1, "small bytes not sent directly");
        auto got = fuzz::delivered(scripts.back());
        auto want = fmt::format("{}:{{\"buffer\":{}}}", id, byte_array(text));
        FUZZ_CHECK(got == want, "bytes changed on the way", got, want);
    } else {
        FUZZ_CHECK(link->queue.size() == 1, "large bytes not parked");
    }
    return 0;
}
