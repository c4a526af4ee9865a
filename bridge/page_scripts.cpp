/*
 * Renders the scripts that set up the bridge in a page and puts them in the order they are to run.
 * Each template holds named placeholders, which render_template fills either with raw script or
 * with a JSON.parse expression. build_bridge_scripts takes the invoke and transport scripts
 * ready-made from its input, renders the others itself and returns one list. Scripts that contain
 * the port-opening code share one random value per process, so that they agree on it.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/reply_transport.hpp"

#include <array>
#include <random>

#include <fmt/format.h>

#include "assets/page_scripts.inc"
#include "bridge/channel.hpp"
#include "bridge/json_text.hpp"

namespace orvik::bridge {
namespace {

constexpr std::string_view kOsName = "linux";

// Replaces each occurrence in one pass from left to right. Inserted text is not searched again, so
// a replacement that contains the token cannot loop. The token must not be empty, as the search
// would then never advance.
void replace_all(std::string& text, std::string_view token, std::string_view with) {
    std::size_t at = text.find(token);
    if (at == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size() + with.size());
    std::size_t from = 0;
    while (at != std::string::npos) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + token.size();
        at = text.find(token, from);
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Gives the body a function scope of its own, so its declarations do not become globals. The
// closing part follows on the same line, so a body must not end in a // comment. Doubled braces
// are fmt's way of writing one.
std::string wrap_group_script(std::string_view body) {
    return fmt::format("(function () {{ {} }})();", body);
}

// The registration order of the built-in groups; scripts follow it.
constexpr std::array<std::string_view, 9> kGroupOrder = {"path",      "event", "window", "webview",    "app",
                                                         "resources", "image", "menu",   kChannelGroup};

// The position in kGroupOrder, e.g. 2 for "window". An unknown name ranks after all the known
// ones.
std::size_t group_rank(std::string_view name) {
    for (std::size_t i = 0; i < kGroupOrder.size(); ++i) {
        if (kGroupOrder[i] == name) return i;
    }
    return kGroupOrder.size();
}

// A label as a JavaScript string literal. Placeholders are replaced one name after
// another, so a window label holding the text of the web view label's placeholder would
// have the second label pasted into the first literal and break the script. An
// underscore never appears in a JSON escape sequence, so writing each as "\u005f" keeps
// every placeholder name out of the literal without changing the string it denotes.
std::string label_literal(std::string_view label) {
    const std::string json = boost::json::serialize(boost::json::string(label));
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '_') {
            out += "\\u005f";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Placeholders are filled in list order, each over the text as it stands by then. A pasted script
// may therefore hold placeholders itself, provided they come later in the list; by the same rule,
// a value that happens to contain a later placeholder's token is rewritten too. A JSON value such
// as the string linux becomes JSON.parse('"linux"'). Names that do not occur in the text are
// ignored.
std::string render_template(std::string_view text, const std::vector<Placeholder>& placeholders) {
    std::string out(text);
    for (const auto& placeholder : placeholders) {
        if (const auto* raw = std::get_if<Placeholder::Raw>(&placeholder.value)) {
            replace_all(out, fmt::format("__RAW_{}__", placeholder.name), raw->text);
        } else {
            const auto& json = std::get<boost::json::value>(placeholder.value);
            replace_all(out, fmt::format("__TEMPLATE_{}__", placeholder.name),
                        json_parse_expression(boost::json::serialize(json)));
        }
    }
    return out;
}

// Made on the first call and the same until the process ends; the initialisation of a static local
// runs once even when threads race. Four 32-bit numbers, each padded to eight hex digits, always
// give 32 characters.
const std::string& port_nonce() {
    static const std::string nonce = [] {
        std::random_device random;
        std::string text;
        for (int i = 0; i < 4; ++i) fmt::format_to(std::back_inserter(text), "{:08x}", random());
        return text;
    }();
    return nonce;
}

std::string render_invoke_script() {
    return render_template(
        orvik_scripts::invoke,
        {
            Placeholder::raw("process_ipc_message_fn", std::string(orvik_scripts::process_ipc_message_fn)),
            Placeholder::json("os_name", boost::json::string(kOsName)),
            Placeholder::json("fetch_channel_data_command", boost::json::string(kFetchCommand)),
            Placeholder::raw("open_port", std::string(orvik_scripts::open_port)),
            Placeholder::json("port_nonce", boost::json::string(port_nonce())),
        });
}

// The result contains the invoke key in clear text, so it must not reach the page's own scripts.
// build_bridge_scripts places it in the kBridgeWorld world for that reason.
std::string render_transport_script(const InvokeKey& key) {
    return render_template(orvik_scripts::transport,
                           {
                               Placeholder::json("invoke_key", boost::json::string(key.reveal())),
                               Placeholder::json("max_call_bytes", kMaxCallBytes),
                               Placeholder::json("call_too_large", boost::json::string(kCallTooLarge)),
                               Placeholder::json("reply_channel", boost::json::string(kReplyChannel)),
                               Placeholder::json("reply_not_answered", boost::json::string(kReplyNotAnswered)),
                               Placeholder::json("fetch_channel_data_command", boost::json::string(kFetchCommand)),
                               Placeholder::raw("open_port", std::string(orvik_scripts::open_port)),
                               Placeholder::json("port_nonce", boost::json::string(port_nonce())),
                           });
}

std::string render_ipc_object_script() {
    return render_template(orvik_scripts::ipc_object,
                           {Placeholder::raw("open_port", std::string(orvik_scripts::open_port)),
                            Placeholder::json("port_nonce", boost::json::string(port_nonce()))});
}

std::string render_drag_region_script() {
    return render_template(orvik_scripts::drag_region, {Placeholder::json("os_name", boost::json::string(kOsName))});
}

std::vector<UserScript> build_bridge_scripts(const BridgeScriptInputs& in) {
    std::vector<UserScript> scripts;
    // Leaves the world field empty; the transport script, which needs a named world, is therefore
    // pushed without this helper.
    auto add = [&](std::string text) { scripts.push_back(UserScript{std::move(text), true, {}}); };

    add(render_ipc_object_script());
    add(std::string(orvik_scripts::bootstrap));
    // A null pointer gives an empty script here, not a shorter list.
    add(in.invoke_script != nullptr ? *in.invoke_script : std::string());
    // In the bridge's own world; where it runs among the page's scripts does not matter,
    // as the two halves find each other at document start either way.
    scripts.push_back(UserScript{in.transport_script != nullptr ? *in.transport_script : std::string(), true,
                                 std::string(kBridgeWorld)});
    add(render_template(orvik_scripts::metadata, {
                                                     Placeholder::raw("window_label", label_literal(in.window_label)),
                                                     Placeholder::raw("webview_label", label_literal(in.webview_label)),
                                                 }));

    boost::json::object pattern;
    pattern["pattern"] = "brownfield";
    // These three parts are rendered before the bundle, so their own placeholders are already
    // filled when they are pasted into it as raw script.
    const std::string pattern_script =
        render_template(orvik_scripts::pattern, {Placeholder::json("pattern", std::move(pattern))});
    const std::string ipc_script =
        render_template(orvik_scripts::ipc, {Placeholder::json("isolation_origin", boost::json::string(""))});
    const std::string core_script = render_template(
        orvik_scripts::core,
        {
            Placeholder::json("os_name", boost::json::string(kOsName)),
            Placeholder::json("protocol_scheme", boost::json::string(in.use_https_scheme ? "https" : "http")),
            Placeholder::json("invoke_key", boost::json::string("")),
        });
    add(render_template(
        orvik_scripts::bundle,
        {
            Placeholder::raw("pattern_script", pattern_script),
            Placeholder::raw("ipc_script", ipc_script),
            Placeholder::raw("core_script", core_script),
            Placeholder::raw("event_initialization_script", std::string(orvik_scripts::event_initialization)),
            Placeholder::raw("freeze_prototype", in.lock_prototypes ? "Object.freeze(Object.prototype)" : ""),
        }));

    // Group scripts in registration order; the drag-region script sits in the window
    // group's place whether or not that group is registered yet.
    bool drag_placed = false;
    const auto window_rank = group_rank("window");
    // Nothing is sorted here, so the input must already be in rank order. With path, event and
    // webview (ranks 0, 1 and 3), the drag-region script goes in just before webview. A group with
    // an empty body still triggers that placement but adds no script of its own.
    for (const auto& [name, body] : in.group_scripts) {
        if (!drag_placed && group_rank(name) >= window_rank) {
            add(wrap_group_script(render_drag_region_script()));
            drag_placed = true;
        }
        if (!body.empty()) {
            add(wrap_group_script(body));
        }
    }
    // Reached when each group ranks before window, or when there are no groups at all.
    if (!drag_placed) {
        add(wrap_group_script(render_drag_region_script()));
    }

    // Global API scripts would follow when exposeGlobalApi is set; this program has none.
    for (const auto& extra : in.extra_scripts) {
        add(extra);
    }
    if (in.zoom_hotkeys) {
        add(render_template(orvik_scripts::zoom_hotkeys, {Placeholder::json("os_name", boost::json::string(kOsName))}));
    }
    return scripts;
}

}  // namespace orvik::bridge
