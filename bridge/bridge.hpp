#pragma once
// The page bridge of the application: the invoke key, the command groups, the way back
// to pages, and the dispatcher that every page call passes through.
//
//   transport (ipc scheme or script message) -> decode -> dispatch:
//     1. classify the caller URL (local or remote)
//     2. check the invoke key (a mismatch is dropped without an answer)
//     3. look up the grants (one lookup under the grant mutex)
//     4. route to the group (under the registry mutex) -> the group answers through the
//        responder, now or later from a worker
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_core.hpp"
#include "bridge/caller_url.hpp"
#include "bridge/channel.hpp"
#include "bridge/diagnostic_limit.hpp"
#include "bridge/group_registry.hpp"
#include "bridge/in_flight.hpp"
#include "bridge/invoke.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/webview_setup.hpp"

namespace orvik::bridge {

// What the bridge needs from the desktop host; portable code stays free of GTK.
struct BridgeHost {
    // Runs a script in a web view's main frame, from any thread.
    ScriptSink evaluate;
    // The label of the window holding web view `label`; none when there is no such web view.
    // Called on the main thread.
    std::function<std::optional<std::string>(std::string_view webview_label)> window_of;
    // Receives the wrong-key diagnostic line; standard error when empty.
    std::function<void(std::string_view line)> diagnostic;
};

// Which web view (and its window) a call came from.
struct CallSite {
    std::string webview_label;
    std::string window_label;
};

class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    static std::shared_ptr<Bridge> create(app::AppCore& core, InvokeKey key, BridgeHost host);

    GroupRegistry& groups() { return groups_; }
    [[nodiscard]] const std::shared_ptr<PageLink>& link() const { return link_; }

    // Every decoded call goes through here, on the main thread. It is answered exactly
    // once through `respond`, unless its invoke key is wrong (then never).
    void dispatch(const CallSite& site, InvokeRequest request, const Responder& respond);

    // The ipc scheme handler and the fallback message handler. A scheme request's headers
    // are decoded and its key compared before its body is read; neither transport holds
    // more than kMaxCallBytes of one call, nor more of one web view's unanswered calls
    // than the InFlight budget.
    void on_scheme_request(SchemeRequest request, const SchemeResponder& respond);
    void on_message(ScriptMessage message);
    // A call posted for a reply is the scheme request it stands for, answered by reply.
    void on_reply_call(std::string webview_label, std::string text, const ReplyResponder& reply);

    // The page scripts of one web view.
    [[nodiscard]] std::vector<UserScript> scripts_for(const app::WindowSpec& spec, const std::string& window_label,
                                                      const std::string& webview_label) const;
    // Everything the bridge attaches to a new web view: its scripts, the ipc scheme and
    // the ipc message handler.
    WebViewSetup webview_setup(const app::WindowSpec& spec);

    Bridge(app::AppCore& core, InvokeKey key, BridgeHost host);

private:
    // False (after the one diagnostic line) when `candidate` is not the process key.
    bool key_matches(std::string_view candidate);
    void report_wrong_key();

    app::AppCore& core_;
    const InvokeKey key_;
    BridgeHost host_;
    std::optional<CallerUrl> web_origin_;
    std::string invoke_script_;     // the page's half of the transport
    std::string transport_script_;  // the bridge world's half, which holds the key
    GroupRegistry groups_;
    std::shared_ptr<PageLink> link_;
    std::shared_ptr<InFlight> in_flight_;
    DiagnosticLimit wrong_key_lines_;
};

}  // namespace orvik::bridge
