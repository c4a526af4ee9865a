#pragma once
// The built-in "velka://" events: what a window change reported by the host becomes on
// the event bus. Portable; the host's signal handlers make the HostWindowEvents and the
// application-wide window event handler passes them here, on the main thread.
#include <string_view>

#include "api/event/event_bus.hpp"
#include "model/window_event.hpp"

namespace orvik::api::event {

namespace builtin {
inline constexpr std::string_view kResize = "velka://resize";
inline constexpr std::string_view kMove = "velka://move";
inline constexpr std::string_view kCloseRequested = "velka://close-requested";
inline constexpr std::string_view kDestroyed = "velka://destroyed";
inline constexpr std::string_view kFocus = "velka://focus";
inline constexpr std::string_view kBlur = "velka://blur";
// The host of this desktop reports neither a scale change nor a theme change to the
// windows' observers, so these two are never raised here.
inline constexpr std::string_view kScaleChange = "velka://scale-change";
inline constexpr std::string_view kThemeChanged = "velka://theme-changed";
inline constexpr std::string_view kDragEnter = "velka://drag-enter";
inline constexpr std::string_view kDragOver = "velka://drag-over";
inline constexpr std::string_view kDragDrop = "velka://drag-drop";
inline constexpr std::string_view kDragLeave = "velka://drag-leave";
inline constexpr std::string_view kWindowCreated = "velka://window-created";
inline constexpr std::string_view kWebviewCreated = "velka://webview-created";
}  // namespace builtin

// Raises the page event for `event` of window `window_label`. A close request is held
// back (vetoed) when a page listens to it for this window itself; either way the
// listeners hear of it. Errors in delivering built-in events are ignored.
void raise_window_event(EventBus& bus, std::string_view window_label, const model::HostWindowEvent& event);

// "velka://window-created" and "velka://webview-created", with {"label": …}.
void raise_window_created(EventBus& bus, std::string_view window_label);
void raise_webview_created(EventBus& bus, std::string_view webview_label);

}  // namespace orvik::api::event
