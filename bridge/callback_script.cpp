/*
 * Builds the JavaScript text that hands a value to a page callback, optionally wrapped in a guard
 * for one page load. JSON text is checked and then written either as a literal or inside
 * JSON.parse; expressions made by the bridge are written as they are. Each builder opens the
 * guard, opens the call, adds the value, then closes both in reverse order.
 */
#include "bridge/callback_script.hpp"

#include <fmt/format.h>

#include "bridge/json_text.hpp"

namespace orvik::bridge {
namespace {

constexpr std::string_view kRunCallbackOpen = "window.__VELKA_INTERNALS__.runCallback(";
constexpr std::string_view kGuardOpen = "if (window.__VELKA_INTERNALS__.__VELKA_PAGE_LOAD__ === '";
constexpr std::string_view kGuardMiddle = "') {\n";
// A line break first: a script that ends in a line comment must not swallow the brace.
constexpr std::string_view kGuardClose = "\n}";
// Used for reserving, with 32 bytes of room for the page load; a longer value merely makes the
// string grow.
constexpr std::size_t kGuardSize = kGuardOpen.size() + 32 + kGuardMiddle.size() + kGuardClose.size();

// Leaves the parenthesis open: id 7 gives "runCallback(7, ", and the caller must add the value and
// the closing bracket.
void append_open(std::string& out, CallbackId id) {
    out.append(kRunCallbackOpen);
    fmt::format_to(std::back_inserter(out), "{}, ", id);
}

}  // namespace

void open_page_guard(std::string& out, std::string_view page_load) {
    if (page_load.empty()) {
        return;
    }
    out.append(kGuardOpen);
    out.append(page_load);
    out.append(kGuardMiddle);
}

// Must get the same page_load as open_page_guard, or the braces do not balance.
void close_page_guard(std::string& out, std::string_view page_load) {
    if (!page_load.empty()) {
        out.append(kGuardClose);
    }
}

std::string for_page_load(std::string_view page_load, std::string_view script) {
    std::string out;
    out.reserve(script.size() + kGuardSize);
    open_page_guard(out, page_load);
    out.append(script);
    close_page_guard(out, page_load);
    return out;
}

std::expected<std::string, std::string> callback_script(CallbackId id, std::string_view json_text,
                                                        std::string_view page_load) {
    // The text becomes part of a script, so it is checked before any of it is written.
    if (auto valid = check_json(json_text); !valid) {
        return std::unexpected(valid.error());
    }
    std::string out;
    // Looks at the first character alone, so text with leading whitespace takes the plain form.
    const bool container = !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
    // Exactly 10240 bytes stay plain; 10241 bytes starting with a brace or bracket are wrapped.
    if (json_text.size() > kParseWrapperThreshold && container) {
        // The JSON.parse form: written straight into the script to avoid another copy.
        out.reserve(kGuardSize + kRunCallbackOpen.size() + 16 + json_text.size() + json_text.size() / 16 + 16);
        open_page_guard(out, page_load);
        append_open(out, id);
        const std::size_t value_start = out.size();
        out.append("JSON.parse('");
        append_single_quote_escaped(out, json_text);
        out.append("')");
        // Measures the wrapped value without guard and call, since escaping may have lengthened
        // it.
        if (out.size() - value_start < kParseWrapperCeiling) {
            out.push_back(')');
            close_page_guard(out, page_load);
            return out;
        }
        // Drops the half-built script, guard included, so the plain form starts afresh.
        out.clear();
    }
    out.reserve(kGuardSize + kRunCallbackOpen.size() + 16 + json_text.size());
    open_page_guard(out, page_load);
    append_open(out, id);
    out.append(json_text);
    out.push_back(')');
    close_page_guard(out, page_load);
    return out;
}

// No check is made here, so page or command text must not be passed in unchecked.
std::string callback_script_expression(CallbackId id, std::string_view expression, std::string_view page_load) {
    std::string out;
    out.reserve(kGuardSize + kRunCallbackOpen.size() + 16 + expression.size());
    open_page_guard(out, page_load);
    append_open(out, id);
    out.append(expression);
    out.push_back(')');
    close_page_guard(out, page_load);
    return out;
}

}  // namespace orvik::bridge
