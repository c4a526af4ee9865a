#include "bridge/callback_script.hpp"

#include <fmt/format.h>

#include "bridge/json_text.hpp"

namespace orvik::bridge {
namespace {

constexpr std::string_view kRunCallbackOpen = "window.__VELKA_INTERNALS__.runCallback(";

void append_open(std::string& out, CallbackId id) {
    out.append(kRunCallbackOpen);
    fmt::format_to(std::back_inserter(out), "{}, ", id);
}

}  // namespace

std::expected<std::string, std::string> callback_script(CallbackId id, std::string_view json_text) {
    if (auto valid = check_json(json_text); !valid) {
        return std::unexpected(valid.error());
    }
    std::string out;
    const bool container = is_json_container(json_text);
    // Large containers parse faster through JSON.parse; any container that may name a
    // "__proto__" member must go through it to reach the page unchanged.
    if (container && (json_text.size() > kParseWrapperThreshold || may_name_proto(json_text))) {
        // The JSON.parse form: written straight into the script to avoid another copy.
        out.reserve(kRunCallbackOpen.size() + 16 + json_text.size() + json_text.size() / 16 + 16);
        append_open(out, id);
        const std::size_t value_start = out.size();
        out.append("JSON.parse('");
        append_single_quote_escaped(out, json_text);
        out.append("')");
        if (out.size() - value_start < kParseWrapperCeiling) {
            out.push_back(')');
            return out;
        }
        out.clear();
    }
    out.reserve(kRunCallbackOpen.size() + 16 + json_text.size());
    append_open(out, id);
    out.append(json_text);
    out.push_back(')');
    return out;
}

std::string callback_script_expression(CallbackId id, std::string_view expression) {
    std::string out;
    out.reserve(kRunCallbackOpen.size() + 16 + expression.size());
    append_open(out, id);
    out.append(expression);
    out.push_back(')');
    return out;
}

}  // namespace orvik::bridge
