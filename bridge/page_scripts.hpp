#pragma once
// The scripts placed in every page before its own scripts run (main frame only), built
// from the templates under assets/scripts/.
//
// Two kinds of placeholder fill a template: "__TEMPLATE_<name>__" takes a JSON value,
// written as JSON.parse('<escaped compact JSON>'); "__RAW_<name>__" takes script text as
// it is. Every occurrence is replaced, one name after another in the order given.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "bridge/invoke_key.hpp"
#include "bridge/webview_setup.hpp"

namespace orvik::bridge {

struct Placeholder {
    struct Raw {
        std::string text;
    };
    std::string_view name;
    std::variant<boost::json::value, Raw> value;

    static Placeholder json(std::string_view name, boost::json::value v) { return {name, std::move(v)}; }
    static Placeholder raw(std::string_view name, std::string text) { return {name, Raw{std::move(text)}}; }
};

std::string render_template(std::string_view text, const std::vector<Placeholder>& placeholders);

// The transport, in two halves rendered once per process: the page's (it defines
// __VELKA_INTERNALS__.postMessage and never sees the key) and the one for the bridge's own
// world (kBridgeWorld), which holds the key and alone makes requests and posts messages.
// The number that the hand-over between the page's half of the transport and the
// bridge's world marks its comment with (assets/scripts/open_port.js): drawn once per
// process, the same in every script that opens a port.
const std::string& port_nonce();
std::string render_invoke_script();
std::string render_transport_script(const InvokeKey& key);

// The page's window.ipc, placed before every other script.
std::string render_ipc_object_script();

// The drag-region script: the window group's page script, which the bridge renders and
// places itself (a window group must not return one of its own).
std::string render_drag_region_script();

struct BridgeScriptInputs {
    std::string window_label;
    std::string webview_label;
    const std::string* invoke_script = nullptr;     // render_invoke_script's result
    const std::string* transport_script = nullptr;  // render_transport_script's result
    bool lock_prototypes = false;
    bool expose_global_api = false;
    bool zoom_hotkeys = false;
    bool use_https_scheme = false;
    // (group name, script body) of every registered group, in registration order.
    std::vector<std::pair<std::string, std::string>> group_scripts;
    std::vector<std::string> extra_scripts;  // the web view's own (none in this program)
};

// The ordered list: window.ipc, bootstrap, invoke (and the transport in the bridge's
// world), metadata, bridge bundle, group scripts, then the zoom hotkeys when enabled.
std::vector<UserScript> build_bridge_scripts(const BridgeScriptInputs& inputs);

}  // namespace orvik::bridge
