#pragma once
// The web view's navigation policy. Main thread only.
#include <webkit2/webkit2.h>

namespace orvik::app {
class AppCore;
}

namespace orvik::host {

// Decides the navigation actions of `view` by navigation_allowed (model/navigation_rule.hpp)
// against the registered command groups. New-window actions and responses keep the
// engine's defaults: with no handler for new views nothing opens and window.open answers
// null, and a response the view cannot show becomes a download.
void connect_navigation_policy(WebKitWebView* view, app::AppCore& core);

}  // namespace orvik::host
