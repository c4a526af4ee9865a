#pragma once
// Test-only window observer for the end-to-end tests of window events and the theme.
// With ORVIK_TEST_EVENT_LOG=<file> it appends one line per observation to that file:
//   "Moved <x> <y>", "Resized <w> <h>", "CloseRequested", "Destroyed", "Focused <0|1>"
//       every HostWindowEvent of the `main` window, as its observers receive it
//   "DragEnter <x> <y> <path>|<path>…", "DragOver <x> <y>", "DragDrop <x> <y> <paths>",
//   "DragLeave"                    the DragDrop reports, by kind
//   "prefer-dark <0|1>"            each change of GTK's dark-theme preference
//   "web-context prefer-dark <0|1>" the preference when the web context is made, that
//                                  is before the web view exists
//   "web-context system-scrollbars <0|1>" whether that context draws scroll bars in the
//                                  system's appearance
//   "window-theme <dark|light|unknown>" the theme the new window recorded
//   "webview-closed <label>"       the web view's widget is gone (one idle turn later)
//   "exit"                         the exit handlers ran
// With ORVIK_TEST_VETO_CLOSE=1 the observer vetoes every close request of `main`.
#include <string>

namespace orvik::app {
class AppCore;
}

namespace orvik::testsupport::window_probe {

void setup(app::AppCore& core);
void on_web_context(void* web_context);
void on_webview_created(const std::string& webview_label);

}  // namespace orvik::testsupport::window_probe
