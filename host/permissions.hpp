#pragma once
// The pages' permission requests, answered by the rules of model/permission_policy.hpp:
// the web application's notifications after the user's yes in a prompt of the window,
// remembered in the data directory; everything else refused, and said once in the
// diagnostics for each kind. A notification clicked on the desktop brings the window up.
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace orvik::host {

class Desktop;

// Answers the permission requests of `view`, whose remembered answers live in
// `data_directory` (empty: an ephemeral context, nothing remembered).
void connect_permissions(Desktop& desktop, WebKitWebView* view, std::string webview_label, std::string data_directory);

// Gives every new web process of `context` the remembered answer, so that a page reads
// it from its first script (Notification.permission) without asking.
void connect_notification_permissions(WebKitWebContext* context, std::string data_directory,
                                      std::optional<std::string> web_origin);

}  // namespace orvik::host
