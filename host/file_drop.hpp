#pragma once
// Files dragged from the desktop onto a web view, reported to the window's observers as
// DragDrop events (model/drag_tracker.hpp). Main thread only.
#include <string>

#include <webkit2/webkit2.h>

namespace orvik::model {
class WindowEventHub;
}

namespace orvik::host {

// Follows the drags over `view` for the rest of its life and reports them for the
// window `window_label`. A drop of files is consumed (the page gets no HTML drop of
// them); any other drop is left to the engine.
void connect_file_drop(WebKitWebView* view, std::string window_label, model::WindowEventHub& hub);

}  // namespace orvik::host
