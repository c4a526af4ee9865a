#pragma once
// A JavaScript engine as the judge of script text the bridge writes into pages: does it
// parse, and what value does it hand to the page's callback. One engine context per
// fuzzer process, reused for every input.
#include <optional>
#include <string>
#include <string_view>

namespace orvik::fuzz {

// Empty when `script` parses as a program; otherwise the engine's syntax error.
std::optional<std::string> syntax_error(std::string_view script);

// Runs `script` with a stand-in for window.__VELKA_INTERNALS__.runCallback and returns
// what the last call received as "<id>:<JSON.stringify(value)>". Values that JSON
// cannot show (ArrayBuffer, { message, index } wrappers) are turned into plain data
// first: an ArrayBuffer becomes {"buffer":[bytes]}. Returns "<no call>" when the script
// did not call it, "<exception: ...>" when it threw.
std::string delivered(std::string_view script);

// JSON.stringify(JSON.parse(text)) as the engine computes it: what a page would see if
// the text reached it through JSON.parse. "<exception: ...>" when the engine rejects it.
std::string engine_view_of_json(std::string_view text);

// The engine's JSON.parse of `text` turned back into JSON text by JSON.stringify, with
// `text` coming from evaluating `expression`.
std::string evaluate_to_json(std::string_view expression);

}  // namespace orvik::fuzz
