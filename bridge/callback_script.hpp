#pragma once
// The script form of an answer: "window.__VELKA_INTERNALS__.runCallback(<id>, <value>)",
// and the guard that keeps a script made for one page load out of every later document.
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

// Scripts for a page load run only in the document that has it: "if (<this document's
// page load> === '<page_load>') {" + script + "}". The page load is a property the
// bootstrap script defined before any page script ran (read-only, not configurable), so a
// later document cannot claim an earlier one's. An empty page load adds nothing: the
// script runs in whatever document is current. `page_load` must satisfy is_page_load or
// be empty.
void open_page_guard(std::string& out, std::string_view page_load);
void close_page_guard(std::string& out, std::string_view page_load);
std::string for_page_load(std::string_view page_load, std::string_view script);

// The script that runs callback `id` with the JSON value `json_text`, for `page_load`.
// Fails when the text is not one JSON value, so nothing but data is ever written into
// the page.
std::expected<std::string, std::string> callback_script(CallbackId id, std::string_view json_text,
                                                        std::string_view page_load = {});

// The script that runs callback `id` with an expression built by the bridge itself
// (a wrapped channel message, an end marker), which is not JSON.
std::string callback_script_expression(CallbackId id, std::string_view expression, std::string_view page_load = {});

}  // namespace orvik::bridge
