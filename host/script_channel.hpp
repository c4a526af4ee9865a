#pragma once
// The script-message channel "ipc" of a web view: the texts that the bridge's world posts
// to it (bridge/script_message.hpp) reach the bridge's handler as ScriptMessages.
#include <cstddef>
#include <string>

#include <webkit2/webkit2.h>

#include "bridge/webview_setup.hpp"

namespace orvik::host {

class Desktop;

// Opens the channel in the bridge's world of `manager`, the content manager of the web
// view `webview_label`: its messages go to `handler`, texts longer than `max_size` (as
// the page measures them) without their text. Main thread, before the view loads.
void connect_script_channel(Desktop& desktop, WebKitUserContentManager* manager, const std::string& webview_label,
                            bridge::ScriptMessageHandler handler, std::size_t max_size);

}  // namespace orvik::host
