#pragma once
// The script form of an answer: "window.__VELKA_INTERNALS__.runCallback(<id>, <value>)".
#include <expected>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace orvik::bridge {

// Values longer than this that are objects or arrays are written as JSON.parse('…'),
// which the page engine evaluates far faster than the same object literal.
inline constexpr std::size_t kParseWrapperThreshold = 10240;
// A JSON.parse form must stay shorter than this, or the plain text is used.
inline constexpr std::size_t kParseWrapperCeiling = 1073741822;

// The script that runs callback `id` with the JSON value `json_text`. Fails when the
// text is not one JSON value, so nothing but data is ever written into the page.
std::expected<std::string, std::string> callback_script(CallbackId id, std::string_view json_text);

// The script that runs callback `id` with an expression built by the bridge itself
// (a wrapped channel message, an end marker), which is not JSON.
std::string callback_script_expression(CallbackId id, std::string_view expression);

}  // namespace orvik::bridge
