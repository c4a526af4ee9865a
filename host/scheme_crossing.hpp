#pragma once
// The crossing between WebKit's custom URI schemes and the bridge's scheme handlers
// (bridge/webview_setup.hpp): the engine's request becomes a SchemeRequest, its answer may
// come from any thread, and the request is finished on the main thread exactly once.
#include <string>

#include <webkit2/webkit2.h>

#include "bridge/webview_setup.hpp"

namespace orvik::host {

class Desktop;

// Makes `handler` the handler of scheme `name` in `context`, marked secure and
// CORS-enabled. Requests carry the label of the web view that `desktop` knows them by.
// Main thread; a context takes a scheme once.
void register_scheme(Desktop& desktop, WebKitWebContext* context, const std::string& name,
                     bridge::SchemeHandler handler);

}  // namespace orvik::host
