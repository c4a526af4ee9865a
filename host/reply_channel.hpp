#pragma once
// The reply channel of a web view: calls that the bridge's world posts to it
// (bridge/reply_transport.hpp) reach the bridge's handler with a responder that settles
// the posting promise.
#include <string>

#include <webkit2/webkit2.h>

#include "bridge/webview_setup.hpp"

namespace orvik::host {

class Desktop;

// Opens the channel in the bridge's world of `manager`, the content manager of the web
// view `webview_label`. Main thread, before the view loads. False when the engine
// refuses it; the bridge's world then finds no channel and uses the scheme.
bool connect_reply_channel(Desktop& desktop, WebKitUserContentManager* manager, const std::string& webview_label,
                           bridge::ReplyHandler handler);

}  // namespace orvik::host
