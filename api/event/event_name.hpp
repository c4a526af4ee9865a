#pragma once
// The rule for event names, a pure function of its input (no locale, no state).
//
// A name is valid when every character, read as UTF-8, is one of
//   - a character with the Unicode Alphabetic property,
//   - a number of category Nd, Nl or No (so superscript digits count),
//   - '-', '/', ':' or '_'.
// The empty name is valid. Bytes that are not well-formed UTF-8 make the name invalid.
#include <string_view>

namespace orvik::api::event {

inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_valid_event_name(std::string_view name);

}  // namespace orvik::api::event
