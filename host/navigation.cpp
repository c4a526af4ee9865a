/*
 * Answers the web view's navigation actions itself, from the bridge's command groups, and leaves
 * the other policy decisions to the engine.
 */
#include "host/navigation.hpp"

#include "app/app_core.hpp"
#include "app/log.hpp"
#include "bridge/bridge.hpp"
#include "model/navigation_rule.hpp"

namespace orvik::host {
namespace {

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;  // the engine's default
    }
    auto* core = static_cast<app::AppCore*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // A request without an address, or one made while there is no bridge, is let through. A
    // refused one therefore has a non-null address, which the log line below relies on.
    const bool allowed =
        uri == nullptr || core->bridge == nullptr || model::navigation_allowed(uri, core->bridge->groups());
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        log::debug("navigation to {} refused", uri);
        webkit_policy_decision_ignore(decision);
    }
    // The decision has been answered either way, so TRUE keeps the default handler from answering
    // it again.
    return TRUE;
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view, app::AppCore& core) {
    // The handler keeps a plain pointer to `core`, which must outlive the view's signals.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
}

}  // namespace orvik::host
