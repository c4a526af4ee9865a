#pragma once
// The payload of image `new` read from its JSON text in one pass, for a payload that came
// as text (bridge::JsonText): the pixels go straight into bytes, one per number, where a
// value tree would take sixteen or more per number and a copy besides.
//
// What is read stands in for the whole payload: `reduced` holds the members the command
// decodes ("rgba", "width", "height", the last of each name, as a parsed payload keeps
// them) with everything that decoding does not look at left out, so decoding `reduced`
// answers exactly as decoding the whole payload would. An "rgba" that is an array of
// numbers 0-255 becomes [] there and its bytes are in `rgba`; otherwise `reduced` keeps the
// first element that is no byte (or the member, when it is no array), and containers are
// kept as empty ones of their kind (no decoding error names their content).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace orvik::api::image {

struct ImagePayloadText {
    boost::json::value reduced;
    std::optional<std::vector<std::uint8_t>> rgba;
};

// The error text of bridge::parse_json when `text` is no JSON value.
std::expected<ImagePayloadText, std::string> read_image_payload(std::string_view text);

}  // namespace orvik::api::image
