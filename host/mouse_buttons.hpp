#pragma once
// The mouse's back and forward buttons over a web view (model/mouse_button_script.hpp).
// Main thread only.
#include <webkit2/webkit2.h>

namespace orvik::host {

// Handles buttons 8 and 9 over `view` for the rest of its life; other buttons go on to
// the engine as before.
void connect_history_buttons(WebKitWebView* view);

}  // namespace orvik::host
