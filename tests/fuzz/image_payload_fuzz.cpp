// An image's payload read from its text in one pass (api/image/image_payload): for every
// JSON text, decoding what the reader keeps answers exactly as decoding the whole parsed
// payload does (the same refusal, or the same pixels and size), and a text that is no
// JSON is refused with the parser's own error.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/image/image_payload.hpp"
#include "bridge/command_table.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

using Decoded = std::expected<std::tuple<std::vector<std::uint8_t>, std::uint32_t, std::uint32_t>, std::string>;

Decoded decode(JsonPayload payload) {
    CommandCall call;
    call.command = "new";
    call.payload.data = std::move(payload);
    return detail::decode_all(
        call, args(arg<std::vector<std::uint8_t>>("rgba"), arg<std::uint32_t>("width"), arg<std::uint32_t>("height")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto read = api::image::read_image_payload(text);
    auto parsed = parse_json(text);
    if (!parsed) {
        FUZZ_CHECK(!read && read.error() == parsed.error(), "a text that is no JSON read otherwise", std::string(text));
        return 0;
    }
    FUZZ_CHECK(read, "a JSON text refused", std::string(text));
    const auto whole = decode(std::move(*parsed));
    const auto reduced = decode(JsonPayload(std::move(read->reduced)));
    FUZZ_CHECK(whole.has_value() == reduced.has_value(), "decoded otherwise", std::string(text));
    if (!whole) {
        FUZZ_CHECK(whole.error() == reduced.error(), "another refusal", whole.error(), reduced.error());
        return 0;
    }
    FUZZ_CHECK(read->rgba && *read->rgba == std::get<0>(*whole), "other pixels", std::string(text));
    FUZZ_CHECK(std::get<1>(*whole) == std::get<1>(*reduced) && std::get<2>(*whole) == std::get<2>(*reduced),
               "another size", std::string(text));
    return 0;
}
