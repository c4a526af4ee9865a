// Template rendering and the scripts placed in every page. Input: a JSON value, a NUL
// byte, then two labels separated by a NUL byte (made UTF-8). Invariants: a "__TEMPLATE_" placeholder
// evaluates in the engine to the very value it was given; every script of the list
// parses, whatever the labels hold.
#include <set>
#include <string>

#include <boost/json.hpp>

#include "bridge/json_text.hpp"
#include "bridge/page_scripts.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/js_oracle.hpp"

using namespace orvik;
using namespace orvik::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 3);
    if (auto value = parse_json(parts[0])) {
        auto rendered = render_template("(__TEMPLATE_v__)", {Placeholder::json("v", value->value())});
        auto got = fuzz::evaluate_to_json(rendered);
        auto want = fuzz::engine_view_of_json(boost::json::serialize(value->value()));
        FUZZ_CHECK(got == want, "template value changed", got, want, parts[0]);
        // A raw placeholder is copied as it is; a later name replaces what an earlier one
        // put in, but never what it put in itself.
        auto raw = render_template("__RAW_a__|__RAW_b__",
                                   {Placeholder::raw("a", "__RAW_b__"), Placeholder::raw("b", std::string(parts[0]))});
        FUZZ_CHECK(raw == std::string(parts[0]) + "|" + std::string(parts[0]),
                   "raw replacement is not plain substitution", raw);
    }

    static const std::string invoke_script = render_invoke_script();
    static const std::string transport_script = [] {
        std::array<std::uint8_t, 16> bytes{};
        return render_transport_script(*InvokeKey::from_bytes(bytes));
    }();
    BridgeScriptInputs inputs;
    // Labels come from JSON (the configuration, window commands), so they are UTF-8.
    inputs.window_label = parts.size() > 1 ? api::path::repair_utf8(parts[1]) : "main";
    inputs.webview_label = parts.size() > 2 ? api::path::repair_utf8(parts[2]) : "main";
    inputs.invoke_script = &invoke_script;
    inputs.transport_script = &transport_script;
    inputs.zoom_hotkeys = size % 2 == 1;
    // Most scripts of the list are the same for every input; the engine keeps what it
    // compiled for each text it is given, so judging them again would only grow it (past
    // the fuzzer's memory limit within minutes). Each text that parsed is judged once.
    static std::set<std::string> parsed;
    for (const auto& script : build_bridge_scripts(inputs)) {
        if (parsed.contains(script.source)) continue;
        if (auto error = fuzz::syntax_error(script.source)) {
            FUZZ_CHECK(false, "page script does not parse", *error, inputs.window_label, inputs.webview_label);
        }
        // Only the fixed scripts are worth remembering: the ones holding the labels
        // differ with every input.
        if (script.source.find(inputs.window_label) == std::string::npos &&
            script.source.find(inputs.webview_label) == std::string::npos) {
            parsed.insert(script.source);
        }
    }
    return 0;
}
